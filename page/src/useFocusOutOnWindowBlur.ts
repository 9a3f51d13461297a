import { useEffect } from 'react';

/**
 * Makes the window losing the focus a focus loss of the focused field, in every engine.
 *
 * When another window takes the focus, Chromium sends the focused element `blur` and `focusout`, then the
 * window its `blur`. WebKitGTK sends the element only `blur` (which does not bubble) and no `focusout`, and
 * React's `onBlur` listens to `focusout`: typed composer text and an open row edit would stay uncommitted.
 * So when the window's `blur` comes and no `focusout` has left the focused element since it took the focus,
 * that element is sent its `focusout` here, and the field's own blur handler commits as after any other blur.
 * The element keeps the focus, as it does in Chromium, and gets it back with the window.
 */
export function useFocusOutOnWindowBlur(): void {
  useEffect(() => {
    let focusOutSent = false;
    const onFocusOut = () => {
      focusOutSent = true;
    };
    // An element taking the focus; WebKitGTK gives it back with the window through `focus` alone, no `focusin`.
    const onFocus = (event: FocusEvent) => {
      if (event.target instanceof Node) focusOutSent = false;
    };
    // Only the window's own blur: an element's does not bubble.
    const onBlur = () => {
      if (focusOutSent) return;
      const focused = document.activeElement;
      if (!(focused instanceof HTMLElement) || focused === document.body) return;
      focusOutSent = true;
      focused.dispatchEvent(new FocusEvent('focusout', { bubbles: true, composed: true, relatedTarget: null }));
    };
    window.addEventListener('focusout', onFocusOut, true);
    window.addEventListener('focusin', onFocus, true);
    window.addEventListener('focus', onFocus, true);
    window.addEventListener('blur', onBlur);
    return () => {
      window.removeEventListener('focusout', onFocusOut, true);
      window.removeEventListener('focusin', onFocus, true);
      window.removeEventListener('focus', onFocus, true);
      window.removeEventListener('blur', onBlur);
    };
  }, []);
}
