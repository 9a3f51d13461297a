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

/** The stored text; null when nothing is stored (an empty file gives the empty text). */
export async function readSaved(): Promise<string | null> {
  if (!inNativeShell()) return localStorage.getItem(STORAGE_KEY);
  const reply = await invoke('load_state');
  if (reply === null || typeof reply === 'string') return reply;
  throw new Error(`load_state answered ${typeof reply} instead of text`);
}

export async function writeSaved(text: string): Promise<void> {
  if (!inNativeShell()) {
    localStorage.setItem(STORAGE_KEY, text);
    return;
  }
  await invoke('save_state', { contents: text });
}

async function quarantineFile(): Promise<string> {
  const path = await invoke('quarantine_state');
  if (typeof path !== 'string') throw new Error('the set-aside copy was not reported');
  return path;
}

/** Sets an unreadable stored text aside and completes with where the copy now lies. */
export async function quarantineSaved(text: string): Promise<string> {
  if (inNativeShell()) return quarantineFile();
  const key = `${STORAGE_KEY}.corrupt.${new Date().toISOString()}`;
  localStorage.setItem(key, text);
  return `browser storage, under "${key}"`;
}

/**
 * Sets aside the stored list that the start-up load left unread in place, without its text; completes
 * with where the copy now lies, or null when nothing is stored any more.
 */
export async function setAsideStored(): Promise<string | null> {
  if (!inNativeShell()) {
    const text = localStorage.getItem(STORAGE_KEY);
    return text === null ? null : quarantineSaved(text);
  }
  try {
    return await quarantineFile();
  } catch (err) {
    // A list removed meanwhile leaves nothing to keep; with one still there, the failure stands.
    const gone = await readSaved().then(
      (text) => text === null,
      () => false,
    );
    if (gone) return null;
    throw err;
  }
}

/**
 * Inside the shell, moves a list saved in browser storage into the saved-list file; completes with
 * the moved text, or null when there was none. The key goes only after the file holds the text.
 */
export async function migrateBrowserSave(): Promise<string | null> {
  if (!inNativeShell()) return null;
  let text: string | null;
  try {
    text = localStorage.getItem(STORAGE_KEY);
  } catch (err) {
    throw new BrowserSaveMoveError(err, null);
  }
  if (text === null || text === '') return null;
  try {
    await writeSaved(text);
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
}
