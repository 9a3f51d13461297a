import { useEffect, type Dispatch } from 'react';
import { onClockTick } from './components/useNow';
import { needsRollOver, type Action, type Tillet } from './model';

/**
 * Once hydrated, starts a new tillet when the shown one is from an earlier day and not all done:
 * checks at once and at every tick of the clock, re-armed with every new tillet.
 */
export function useRollOverCheck(hydrated: boolean, tillet: Tillet, dispatch: Dispatch<Action>): void {
  useEffect(() => {
    if (!hydrated) return;
    const check = () => {
      if (needsRollOver(tillet)) dispatch({ type: 'rollOver' });
    };
    check();
    return onClockTick(check);
  }, [hydrated, tillet, dispatch]);
}
