import { useEffect, type Dispatch } from 'react';
import { CLOCK_TICK_MS, needsRollOver, type Action, type Tillet } from './model';

/** Once hydrated, starts a new tillet when the shown one is from an earlier day and not all done. */
export function useRollOverCheck(hydrated: boolean, tillet: Tillet, dispatch: Dispatch<Action>): void {
  useEffect(() => {
    if (!hydrated) return;
    const check = () => {
      if (needsRollOver(tillet)) dispatch({ type: 'rollOver' });
    };
    check();
    window.addEventListener('focus', check);
    document.addEventListener('visibilitychange', check);
    const tick = setInterval(check, CLOCK_TICK_MS);
    return () => {
      window.removeEventListener('focus', check);
      document.removeEventListener('visibilitychange', check);
      clearInterval(tick);
    };
  }, [hydrated, tillet, dispatch]);
}
