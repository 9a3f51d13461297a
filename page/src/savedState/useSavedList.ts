import { useCallback, useEffect, useLayoutEffect, useRef, useState, type Dispatch, type RefObject } from 'react';
import type { Action, AppState } from '../model';
import { loadInitialState, setAsideNotice, type InitialLoad, type SavingStart } from './loadInitialState';
import { errorText, pageStorage, savedText, type SavedListStorage } from './storage';

export const SAVE_FAILED = "Couldn't save — your list is only in this window. ";

/** Starts one save of the state; completes with true, or shows the failure and completes with false. */
type Save = (state: AppState) => Promise<boolean>;

/**
 * Makes the page's saves. While the stored list is left unread in place (`unreadReason` says why), a
 * save first sets it aside and writes only once that succeeded; a failed set-aside fails the save, and
 * the next save tries again.
 */
function makeSaver(storage: SavedListStorage, unreadReason: string | null, onNotice: (text: string) => void): Save {
  const outcome = (written: Promise<string | null>) =>
    written.then(
      (notice) => {
        if (notice !== null) onNotice(notice);
        return true;
      },
      (err: unknown) => {
        onNotice(SAVE_FAILED + errorText(err));
        return false;
      },
    );
  // A state that cannot be written as text (a value nested past the engine's stack limit) fails its save
  // like a failed write, instead of throwing in the render that saves it and taking the page down.
  const withText = (state: AppState, write: (text: string) => Promise<string | null>) => {
    let text: string;
    try {
      text = savedText(state);
    } catch (err) {
      return outcome(Promise.reject(err));
    }
    return outcome(write(text));
  };
  if (unreadReason === null) return (state) => withText(state, (text) => storage.writeSaved(text));

  // Pending or done, every save chains on the same set-aside, so that their writes keep their order.
  let quarantine: Promise<void> | null = null;
  const quarantineFirst = (): Promise<void> => {
    if (quarantine) return quarantine;
    const attempt: Promise<void> = storage.quarantineStored().then(
      (place) => {
        if (place !== null) onNotice(setAsideNotice(unreadReason, place));
      },
      (err: unknown) => {
        if (quarantine === attempt) quarantine = null;
        throw err;
      },
    );
    return (quarantine = attempt);
  };
  return (state) => withText(state, (text) => quarantineFirst().then(() => storage.writeSaved(text)));
}

/** Runs the start-up load once for the component's life and hands its result over while mounted. */
function useStartupLoad(storage: SavedListStorage, onLoaded: (result: InitialLoad) => void): void {
  const load = useRef<Promise<InitialLoad> | null>(null);
  const handOver = useRef(onLoaded);
  useEffect(() => {
    handOver.current = onLoaded;
  });
  useEffect(() => {
    // Strict mode mounts twice; both mounts share the one load.
    load.current ??= loadInitialState(storage);
    let mounted = true;
    void load.current.then((result) => {
      if (mounted) handOver.current(result);
    });
    return () => {
      mounted = false;
    };
    // Once for the component's life: the storage is the one of the first render.
  }, []);
}

/**
 * Saves every state object the page renders once hydrated, the hydrated state itself included unless
 * `start` says otherwise. Holds the latest save's outcome, at first a completed true.
 */
function useSaving(
  storage: SavedListStorage,
  state: AppState,
  start: SavingStart | null,
  onNotice: (text: string) => void,
): { pendingSave: RefObject<Promise<boolean>>; saveAgain: () => Promise<boolean> } {
  const pendingSave = useRef<Promise<boolean>>(Promise.resolve(true));
  const lastSeen = useRef<AppState | null>(null);
  const save = useRef<Save | null>(null);
  const notice = useRef(onNotice);

  // A layout effect, so that a change flushed synchronously (the quit's blur) has started its save
  // before the flush returns.
  useLayoutEffect(() => {
    notice.current = onNotice;
    if (start === null || lastSeen.current === state) return;
    const atHydration = lastSeen.current === null;
    lastSeen.current = state;
    save.current ??= makeSaver(storage, start.unreadReason, (text) => notice.current(text));
    if (atHydration && !start.atHydration) return;
    pendingSave.current = save.current(state);
  });

  const saveAgain = useCallback(() => {
    if (save.current === null || lastSeen.current === null) return pendingSave.current;
    pendingSave.current = save.current(lastSeen.current);
    return pendingSave.current;
  }, []);

  return { pendingSave, saveAgain };
}

export interface SavedList {
  /** The start-up load has been put in place; until then nothing is saved. */
  hydrated: boolean;
  /** The latest save's outcome, held across renders without causing one; at first a completed true. */
  pendingSave: RefObject<Promise<boolean>>;
  /**
   * Saves the latest state again, as the latest save (for a quit whose latest save failed): completes as a save
   * does, a failure showing its notice again. Before hydration it gives the latest outcome unchanged.
   */
  saveAgain: () => Promise<boolean>;
}

/**
 * Keeps the page's list in storage: loads it once when the component mounts, puts the result in place
 * (the action `load`, its notice through `onNotice`, then `hydrated`, in one render), and from then on
 * saves every new state object the component renders. Failures reach `onNotice`.
 */
export function useSavedList(
  state: AppState,
  dispatch: Dispatch<Action>,
  onNotice: (text: string) => void,
  storage: SavedListStorage = pageStorage,
): SavedList {
  const [start, setStart] = useState<SavingStart | null>(null);
  useStartupLoad(storage, (result) => {
    dispatch({ type: 'load', state: result.state });
    if (result.notice) onNotice(result.notice);
    setStart(result.saving);
  });
  const { pendingSave, saveAgain } = useSaving(storage, state, start, onNotice);
  return { hydrated: start !== null, pendingSave, saveAgain };
}
