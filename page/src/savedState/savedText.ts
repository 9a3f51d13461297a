import type { AppState } from '../model';

/** The saved-list text: compact JSON in the state's key order, without the memory-only parts. */
export function savedText(state: AppState): string {
  return JSON.stringify({ ...state, celebrating: false, past: [] });
}
