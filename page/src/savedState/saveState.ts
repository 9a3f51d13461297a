import type { AppState } from '../model';
import { errorText } from './errorText';
import { savedText } from './savedText';
import { writeSaved } from './storage';

export const SAVE_FAILED = "Couldn't save — your list is only in this window. ";

/** Starts one save of the state; completes with true, or shows the failure and completes with false. */
export function saveState(state: AppState, onNotice: (text: string) => void): Promise<boolean> {
  return writeSaved(savedText(state)).then(
    () => true,
    (err: unknown) => {
      onNotice(SAVE_FAILED + errorText(err));
      return false;
    },
  );
}
