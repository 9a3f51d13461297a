import { useEffect, type Dispatch } from 'react';
import type { Action } from './model';

export function isAppleUserAgent(userAgent: string): boolean {
  return /Mac|iPhone|iPad/.test(userAgent);
}

/** How the page writes its keys in titles and the hints line; `quit` names the system's own key. */
export interface ShortcutLabels {
  undo: string;
  newTillet: string;
  fold: string;
  quit: string;
}

export function shortcutLabelsFor(apple: boolean): ShortcutLabels {
  return apple
    ? { undo: '⌘Z', newTillet: '⌘N', fold: '⌘⇧F', quit: '⌘Q' }
    : { undo: 'Ctrl+Z', newTillet: 'Ctrl+N', fold: 'Ctrl+Shift+F', quit: 'Alt+F4' };
}

export const isApplePlatform: boolean = typeof navigator !== 'undefined' && isAppleUserAgent(navigator.userAgent);

/** Ctrl and Meta both act on every platform; the labels show the platform's own. */
export const SHORTCUT_LABELS: Readonly<ShortcutLabels> = Object.freeze(shortcutLabelsFor(isApplePlatform));

/** The page-wide keys; they act wherever the focus is, text fields included. */
export function useShortcuts(dispatch: Dispatch<Action>, fold: () => void): void {
  useEffect(() => {
    const onKeyDown = (e: KeyboardEvent) => {
      const command = e.ctrlKey || e.metaKey;
      if (command && e.key === 'z') {
        e.preventDefault();
        dispatch({ type: 'undo' });
      }
      if (command && e.key === 'n') {
        e.preventDefault();
        dispatch({ type: 'newTillet' });
      }
      if (command && e.shiftKey && e.key.toLowerCase() === 'f') {
        e.preventDefault();
        fold();
      }
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [dispatch, fold]);
}
