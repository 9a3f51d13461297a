import { useEffect, useState } from 'react';
import { CLOCK_TICK_MS } from '../model';

/** The current time, set again on window focus, on visibility changes and every CLOCK_TICK_MS. */
export function useNow(): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const tick = () => setNow(Date.now());
    window.addEventListener('focus', tick);
    document.addEventListener('visibilitychange', tick);
    const interval = window.setInterval(tick, CLOCK_TICK_MS);
    return () => {
      window.removeEventListener('focus', tick);
      document.removeEventListener('visibilitychange', tick);
      window.clearInterval(interval);
    };
  }, []);
  return now;
}
