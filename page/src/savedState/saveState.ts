import type { AppState } from '../model';
import { errorText } from './errorText';
import { SAVE_FAILED, setAsideNotice } from './notices';
import { savedText } from './savedText';
import { setAsideStored, writeSaved } from './storage';

/** Starts one save of the state; completes with true, or shows the failure and completes with false. */
export type Save = (state: AppState) => Promise<boolean>;

/**
 * Makes the page's saves. While the stored list is left unread in place (`unreadReason` says why), a
 * save first sets it aside and writes only once that succeeded; a failed set-aside fails the save, and
 * the next save tries again.
 */
export function makeSaver(unreadReason: string | null, onNotice: (text: string) => void): Save {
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
