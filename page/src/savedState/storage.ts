import type { AppState } from '../model';
import { inNativeShell, invoke } from '../shellBridge';

export const STORAGE_KEY = 'tillet.state.v1';

/** The saved-list text: compact JSON in the state's key order, without the memory-only parts. */
export function savedText(state: AppState): string {
  return JSON.stringify({ ...state, celebrating: false, past: [] });
}

/** The text a failure shows: an error's message, or the failure value itself written as text. */
export function errorText(failure: unknown): string {
  if (failure instanceof Error) return failure.message;
  if (typeof DOMException !== 'undefined' && failure instanceof DOMException) return failure.message;
  return String(failure);
}

/** The notice for a saved list that was changed outside the window and kept at `place` before a save replaced it. */
export const changedOutsideNotice = (place: string) =>
  `Your saved list was changed outside this window. That copy is kept at ${place}.`;

/** Failure of moving a browser-storage save into the saved-list file; the browser copy is kept. */
export class BrowserSaveMoveError extends Error {
  /** The browser copy's text when reading it worked and only writing it to the file failed; else null. */
  readonly text: string | null;

  constructor(cause: unknown, text: string | null) {
    super(errorText(cause), { cause });
    this.name = 'BrowserSaveMoveError';
    this.text = text;
  }
}

/**
 * Where the saved-list text lives: the saved-list file inside the shell (`nativeStorage`), browser storage in a
 * plain browser (`browserStorage`). Every operation completes later and fails with the underlying error.
 */
export interface SavedListStorage {
  /** The stored text; null when nothing is stored (an empty file gives the empty text). */
  readSaved(): Promise<string | null>;
  /**
   * Replaces the stored text whole; completes with a notice for the user when the stored list had been changed
   * by someone else and was kept aside first, else with null.
   */
  writeSaved(text: string): Promise<string | null>;
  /** Sets an unreadable stored text aside and completes with where the copy now lies. */
  quarantineSaved(text: string): Promise<string>;
  /**
   * Sets aside the stored list that the start-up load left unread in place, without its text; completes
   * with where the copy now lies, or null when nothing is stored any more.
   */
  quarantineStored(): Promise<string | null>;
  /**
   * Inside the shell, moves a list saved in browser storage into the saved-list file; completes with
   * the moved text, or null when there was none. The key goes only after the file holds the text.
   */
  migrateBrowserSave(): Promise<string | null>;
}

/** Browser local storage under `STORAGE_KEY`; set-aside copies under time-stamped keys beside it. */
export const browserStorage: SavedListStorage = {
  async readSaved() {
    return localStorage.getItem(STORAGE_KEY);
  },
  async writeSaved(text) {
    localStorage.setItem(STORAGE_KEY, text);
    return null;
  },
  async quarantineSaved(text) {
    const key = `${STORAGE_KEY}.corrupt.${new Date().toISOString()}`;
    localStorage.setItem(key, text);
    return `browser storage, under "${key}"`;
  },
  async quarantineStored() {
    const text = localStorage.getItem(STORAGE_KEY);
    return text === null ? null : browserStorage.quarantineSaved(text);
  },
  async migrateBrowserSave() {
    return null;
  },
};

async function quarantineFile(): Promise<string> {
  const path = await invoke('quarantine_state');
  if (typeof path !== 'string') throw new Error('the set-aside copy was not reported');
  return path;
}

/** The saved-list file, through the native commands `load_state`, `save_state` and `quarantine_state`. */
export const nativeStorage: SavedListStorage = {
  async readSaved() {
    const reply = await invoke('load_state');
    if (reply === null || typeof reply === 'string') return reply;
    throw new Error(`load_state answered ${typeof reply} instead of text`);
  },
  // The reply is null, or where a list changed outside the window was set aside before it was replaced.
  async writeSaved(text) {
    const setAside = await invoke('save_state', { contents: text });
    return typeof setAside === 'string' ? changedOutsideNotice(setAside) : null;
  },
  // The text is not sent: the native side moves the file itself aside.
  quarantineSaved: () => quarantineFile(),
  async quarantineStored() {
    try {
      return await quarantineFile();
    } catch (err) {
      // A list removed meanwhile leaves nothing to keep; with one still there, the failure stands.
      const gone = await nativeStorage.readSaved().then(
        (text) => text === null,
        () => false,
      );
      if (gone) return null;
      throw err;
    }
  },
  async migrateBrowserSave() {
    let text: string | null;
    try {
      text = localStorage.getItem(STORAGE_KEY);
    } catch (err) {
      throw new BrowserSaveMoveError(err, null);
    }
    if (text === null || text === '') return null;
    try {
      await nativeStorage.writeSaved(text);
    } catch (err) {
      throw new BrowserSaveMoveError(err, text);
    }
    // The file holds the list now and is what later starts read; a key that will not go is harmless.
    try {
      localStorage.removeItem(STORAGE_KEY);
    } catch {
      // Left behind.
    }
    return text;
  },
};

const here = (): SavedListStorage => (inNativeShell() ? nativeStorage : browserStorage);

/** The storage of where the page runs, chosen afresh at every call by the presence of the shell's bridge object. */
export const pageStorage: SavedListStorage = {
  readSaved: () => here().readSaved(),
  writeSaved: (text) => here().writeSaved(text),
  quarantineSaved: (text) => here().quarantineSaved(text),
  quarantineStored: () => here().quarantineStored(),
  migrateBrowserSave: () => here().migrateBrowserSave(),
};
