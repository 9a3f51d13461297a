import { useLayoutEffect, useRef, type RefObject } from 'react';
import type { AppState } from '../model';
import type { SavingStart } from './loadInitialState';
import { makeSaver, type Save } from './saveState';

/**
 * Saves every state object the page renders once hydrated, the hydrated state itself included unless
 * `start` says otherwise. Holds the latest save's outcome, at first a completed true.
 */
export function useSaving(
  state: AppState,
  hydrated: boolean,
  start: SavingStart,
  onNotice: (text: string) => void,
): RefObject<Promise<boolean>> {
  const pendingSave = useRef<Promise<boolean>>(Promise.resolve(true));
  const lastSeen = useRef<AppState | null>(null);
  const save = useRef<Save | null>(null);
  const notice = useRef(onNotice);

  // A layout effect, so that a change flushed synchronously (the quit's blur) has started its save
  // before the flush returns.
  useLayoutEffect(() => {
    notice.current = onNotice;
    if (!hydrated || lastSeen.current === state) return;
    const atHydration = lastSeen.current === null;
    lastSeen.current = state;
    save.current ??= makeSaver(start.unreadReason, (text) => notice.current(text));
    if (atHydration && !start.atHydration) return;
    pendingSave.current = save.current(state);
  });

  return pendingSave;
}
