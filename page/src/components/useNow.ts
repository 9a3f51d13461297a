import { useEffect, useState } from 'react';
import { CLOCK_TICK_MS } from '../model';

/**
 * The page's clock: runs `tick` on every window focus, on every visibility change (either way) and
 * every CLOCK_TICK_MS; returns the function that stops it. Each caller's interval counts from its
 * own start.
 */
export function onClockTick(tick: () => void): () => void {
  window.addEventListener('focus', tick);
  document.addEventListener('visibilitychange', tick);
  const interval = window.setInterval(tick, CLOCK_TICK_MS);
  return () => {
    window.removeEventListener('focus', tick);
    document.removeEventListener('visibilitychange', tick);
    window.clearInterval(interval);
  };
}

/** The current time, set again at every tick of the clock. */
export function useNow(): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => onClockTick(() => setNow(Date.now())), []);
  return now;
}
