import { inNativeShell, loadCommandCaller } from '../shellBridge';
import { errorText } from './errorText';

export const STORAGE_KEY = 'tillet.state.v1';

/** Failure of moving a browser-storage save into the saved-list file; the browser copy is kept. */
export class BrowserSaveMoveError extends Error {
  constructor(cause: unknown) {
    super(errorText(cause), { cause });
    this.name = 'BrowserSaveMoveError';
  }
}

async function call(cmd: string, args?: Record<string, unknown>): Promise<unknown> {
  const caller = await loadCommandCaller();
  return caller(cmd, args);
}

/** The stored text; null when nothing is stored (an empty file gives the empty text). */
export async function readSaved(): Promise<string | null> {
  if (!inNativeShell()) return localStorage.getItem(STORAGE_KEY);
  const reply = await call('load_state');
  if (reply === null || typeof reply === 'string') return reply;
  throw new Error(`load_state answered ${typeof reply} instead of text`);
}

export async function writeSaved(text: string): Promise<void> {
  if (!inNativeShell()) {
    localStorage.setItem(STORAGE_KEY, text);
    return;
  }
  await call('save_state', { contents: text });
}

/** Sets an unreadable stored text aside and completes with where the copy now lies. */
export async function quarantineSaved(text: string): Promise<string> {
  if (inNativeShell()) return String(await call('quarantine_state'));
  const key = `${STORAGE_KEY}.corrupt.${new Date().toISOString()}`;
  localStorage.setItem(key, text);
  return `browser storage, under "${key}"`;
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
    if (text === null || text === '') return null;
    await writeSaved(text);
    localStorage.removeItem(STORAGE_KEY);
  } catch (err) {
    throw new BrowserSaveMoveError(err);
  }
  return text;
}
