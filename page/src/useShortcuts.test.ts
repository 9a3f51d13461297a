import { renderHook } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { useShortcuts } from './useShortcuts';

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
