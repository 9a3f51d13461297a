import { useEffect, type Dispatch } from 'react';
import type { Action } from './model';

export const CELEBRATION_MS = 1600;

/** Ends a running celebration after its time, unless something else ended it first. */
export function useCelebrationTimer(celebrating: boolean, dispatch: Dispatch<Action>): void {
  useEffect(() => {
    if (!celebrating) return;
    const timer = setTimeout(() => dispatch({ type: 'celebrationDone' }), CELEBRATION_MS);
    return () => clearTimeout(timer);
  }, [celebrating, dispatch]);
}
