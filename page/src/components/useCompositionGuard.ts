import { useEffect, type RefObject } from 'react';

// Keys that an input method took: the engine reports them without a key of their own.
const isInputMethodKey = (event: KeyboardEvent) =>
  event.key === 'Unidentified' || event.key === 'Process' || event.keyCode === 229;

// Text with no letter and no digit: what a pending compose sequence shows (a bare accent, Compose's dot).
const hasNoLetter = (text: string) => !/[\p{L}\p{N}]/u.test(text);

/**
 * Keeps a composition's text in a field once, and drops a pending compose sequence, when the engine ends the
 * composition itself (the window losing the focus, a click elsewhere), as GTK's own fields do.
 *
 * WebKitGTK then confirms the text being composed, with no key since the composition last changed. An input method
 * that commits its text on the same focus loss (the Korean one does) sends that text again after it, outside any
 * composition: that second insertion is cancelled. A confirmed composition with no letter or digit in it is a
 * pending accent or Compose key, which GTK's fields drop: its insertion is cancelled. Compositions that the input
 * method ends itself (a confirming key) are left alone.
 */
export function useCompositionGuard(field: RefObject<HTMLTextAreaElement | null>, active = true): void {
  useEffect(() => {
    const element = field.current;
    if (!active || !element) return;
    let composing = false;
    let keySinceUpdate = false;
    // The text of a composition the engine confirmed by itself and kept, until anything else happens.
    let keptByEngine: string | null = null;

    const onCompositionStart = () => {
      composing = true;
      keySinceUpdate = false;
      keptByEngine = null;
    };
    const onCompositionUpdate = () => {
      keySinceUpdate = false;
    };
    const onCompositionEnd = () => {
      composing = false;
    };
    const onKeyDown = (event: KeyboardEvent) => {
      keySinceUpdate = true;
      if (!isInputMethodKey(event)) keptByEngine = null;
    };
    const onBeforeInput = (event: InputEvent) => {
      if (event.inputType === 'deleteCompositionText') return;
      const text = event.data ?? '';
      if (event.inputType !== 'insertFromComposition') {
        keptByEngine = null;
      } else if (composing && !keySinceUpdate) {
        if (hasNoLetter(text)) {
          event.preventDefault();
        } else {
          keptByEngine = text;
        }
      } else if (!composing && keptByEngine !== null && text === keptByEngine) {
        keptByEngine = null;
        event.preventDefault();
      } else {
        keptByEngine = null;
      }
    };

    element.addEventListener('compositionstart', onCompositionStart);
    element.addEventListener('compositionupdate', onCompositionUpdate);
    element.addEventListener('compositionend', onCompositionEnd);
    element.addEventListener('keydown', onKeyDown, true);
    element.addEventListener('beforeinput', onBeforeInput);
    return () => {
      element.removeEventListener('compositionstart', onCompositionStart);
      element.removeEventListener('compositionupdate', onCompositionUpdate);
      element.removeEventListener('compositionend', onCompositionEnd);
      element.removeEventListener('keydown', onKeyDown, true);
      element.removeEventListener('beforeinput', onBeforeInput);
    };
  }, [field, active]);
}
