import { useEffect, useRef } from 'react';
import { loadInitialState, type InitialLoad } from './loadInitialState';

/** Runs the start-up load once for the component's life and hands its result over while mounted. */
export function useStartupLoad(onLoaded: (result: InitialLoad) => void): void {
  const load = useRef<Promise<InitialLoad> | null>(null);
  const handOver = useRef(onLoaded);
  useEffect(() => {
    handOver.current = onLoaded;
  });
  useEffect(() => {
    // Strict mode mounts twice; both mounts share the one load.
    load.current ??= loadInitialState();
    let mounted = true;
    void load.current.then((result) => {
      if (mounted) handOver.current(result);
    });
    return () => {
      mounted = false;
    };
  }, []);
}
