import { useLayoutEffect, useRef, type RefObject } from 'react';
import type { AppState } from '../model';
import { setAsideNotice, type SavingStart } from './loadInitialState';
import { errorText, savedText, setAsideStored, writeSaved } from './storage';

export const SAVE_FAILED = "Couldn't save — your list is only in this window. ";

/** Starts one save of the state; completes with true, or shows the failure and completes with false. */
type Save = (state: AppState) => Promise<boolean>;

/**
 * Makes the page's saves. While the stored list is left unread in place (`unreadReason` says why), a
 * save first sets it aside and writes only once that succeeded; a failed set-aside fails the save, and
 * the next save tries again.
 */
function makeSaver(unreadReason: string | null, onNotice: (text: string) => void): Save {
  const outcome = (written: Promise<void>) =>
    written.then(
      () => true,
      (err: unknown) => {
        onNotice(SAVE_FAILED + errorText(err));
        return false;
      },
    );
  if (unreadReason === null) return (state) => outcome(writeSaved(savedText(state)));

  // Pending or done, every save chains on the same set-aside, so that their writes keep their order.
  let setAside: Promise<void> | null = null;
  const setAsideFirst = (): Promise<void> => {
    if (setAside) return setAside;
    const attempt: Promise<void> = setAsideStored().then(
      (place) => {
        if (place !== null) onNotice(setAsideNotice(unreadReason, place));
      },
      (err: unknown) => {
        if (setAside === attempt) setAside = null;
        throw err;
      },
    );
    return (setAside = attempt);
  };
  return (state) => {
    const text = savedText(state);
    return outcome(setAsideFirst().then(() => writeSaved(text)));
  };
}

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
