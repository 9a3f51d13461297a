import { useEffect, type Dispatch } from 'react';
import type { Action } from './model';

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
