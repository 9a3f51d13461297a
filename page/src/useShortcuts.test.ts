import { renderHook } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { isAppleUserAgent, shortcutLabelsFor, useShortcuts } from './useShortcuts';

function press(init: KeyboardEventInit, target: EventTarget = window) {
  const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
  target.dispatchEvent(event);
  return event;
}

describe('useShortcuts', () => {
  it.each([
    { label: 'Ctrl+Z undoes', init: { ctrlKey: true, key: 'z' }, actions: ['undo'], folds: 0 },
    { label: 'Meta+Z undoes', init: { metaKey: true, key: 'z' }, actions: ['undo'], folds: 0 },
    { label: 'Ctrl+N starts a new tillet', init: { ctrlKey: true, key: 'n' }, actions: ['newTillet'], folds: 0 },
    { label: 'Ctrl+Shift+F folds', init: { ctrlKey: true, shiftKey: true, key: 'F' }, actions: [], folds: 1 },
    { label: 'Meta+Shift+F folds', init: { metaKey: true, shiftKey: true, key: 'f' }, actions: [], folds: 1 },
    { label: 'Ctrl+Shift+Z does nothing', init: { ctrlKey: true, shiftKey: true, key: 'Z' }, actions: [], folds: 0 },
    { label: 'Ctrl+Shift+N does nothing', init: { ctrlKey: true, shiftKey: true, key: 'N' }, actions: [], folds: 0 },
    { label: 'Ctrl+F does nothing', init: { ctrlKey: true, key: 'f' }, actions: [], folds: 0 },
    { label: 'a plain z does nothing', init: { key: 'z' }, actions: [], folds: 0 },
  ])('$label', ({ init, actions, folds }) => {
    const dispatch = vi.fn();
    const fold = vi.fn();
    renderHook(() => useShortcuts(dispatch, fold));
    const event = press(init);
    expect(dispatch.mock.calls.map(([a]) => a.type)).toEqual(actions);
    expect(fold).toHaveBeenCalledTimes(folds);
    expect(event.defaultPrevented).toBe(actions.length + folds > 0);
  });

  it('acts inside a text field and on every auto-repeat, and stops at unmount', () => {
    const dispatch = vi.fn();
    const { unmount } = renderHook(() => useShortcuts(dispatch, vi.fn()));
    const field = document.body.appendChild(document.createElement('textarea'));
    press({ ctrlKey: true, key: 'z' }, field);
    press({ ctrlKey: true, key: 'z', repeat: true }, field);
    expect(dispatch).toHaveBeenCalledTimes(2);
    unmount();
    press({ ctrlKey: true, key: 'z' });
    expect(dispatch).toHaveBeenCalledTimes(2);
    field.remove();
  });
});

describe('platform labels', () => {
  it.each([
    { ua: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15', apple: true },
    { ua: 'Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X)', apple: true },
    { ua: 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0)', apple: true },
    { ua: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) Edg/126.0', apple: false },
    { ua: 'Mozilla/5.0 (X11; Linux x86_64) machine', apple: false },
  ])('$ua → apple $apple', ({ ua, apple }) => {
    expect(isAppleUserAgent(ua)).toBe(apple);
    expect(shortcutLabelsFor(isAppleUserAgent(ua))).toEqual(
      apple
        ? { undo: '⌘Z', newTillet: '⌘N', fold: '⌘⇧F', quit: '⌘Q' }
        : { undo: 'Ctrl+Z', newTillet: 'Ctrl+N', fold: 'Ctrl+Shift+F', quit: 'Alt+F4' },
    );
  });

  it('fixes the labels from the user agent when the page loads', async () => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue('Mozilla/5.0 (Macintosh)');
    vi.resetModules();
    const { isApplePlatform, SHORTCUT_LABELS } = await import('./useShortcuts');
    expect(isApplePlatform).toBe(true);
    expect(SHORTCUT_LABELS.fold).toBe('⌘⇧F');
  });
});
