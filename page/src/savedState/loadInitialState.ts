import { appReducer, initialAppState, type AppState } from '../model';
import { isRecord, mendLoadedState } from './mendLoadedState';
import { BrowserSaveMoveError, errorText, pageStorage, savedText, type SavedListStorage } from './storage';

export const SAMPLE_ITEMS = ['book the dentist', 'return the parcel', 'email the landlord'] as const;

const openFailedNotice = (error: string) =>
  `Couldn't open your saved list: ${error}. Nothing has been changed on disk.`;

export const setAsideNotice = (reason: string, place: string) =>
  `Couldn't read your saved list (${reason}). The old copy is kept at ${place}.`;

const setAsideFailedNotice = (reason: string, error: string) =>
  `Couldn't read your saved list (${reason}), and couldn't set it aside either (${error}). It has been left untouched.`;

const moveFailedNotice = (error: string) =>
  `Couldn't move your saved list out of browser storage: ${error}. It is still kept there.`;

/** How saving starts after the load. */
export interface SavingStart {
  /** False when the load left what is stored where it was: hydration must not write over it. */
  atHydration: boolean;
  /** Why the stored list was left unread in place, or null. While it is, a save first sets it aside. */
  unreadReason: string | null;
}

export interface InitialLoad {
  state: AppState;
  notice: string | null;
  saving: SavingStart;
}

const SAVE_AT_ONCE: SavingStart = { atHydration: true, unreadReason: null };
// No file holds the list yet and the browser copy keeps its key, so the next save that succeeds moves it.
const KEEP_BROWSER_COPY: SavingStart = { atHydration: false, unreadReason: null };

type Parsed = { ok: true; state: AppState } | { ok: false; reason: string };

/**
 * Parses and checks a stored text. Any failure on the way (a parser or a check running out of stack included)
 * makes it unreadable, so that it is set aside and the page starts afresh instead of ending up blank.
 */
function parseSaved(text: string): Parsed {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return { ok: false, reason: "it wasn't valid JSON" };
  }
  try {
    return checkParsed(parsed);
  } catch {
    return UNEXPECTED_CONTENTS;
  }
}

const UNEXPECTED_CONTENTS = { ok: false, reason: 'unexpected contents' } as const;

// Whether the page can write the state back: a value nested too deep for the engine's JSON writer would make
// every save throw.
function writable(state: AppState): boolean {
  try {
    savedText(state);
    return true;
  } catch {
    return false;
  }
}

function checkParsed(parsed: unknown): Parsed {
  const version = isRecord(parsed) ? parsed.version : undefined;
  const tillet = isRecord(parsed) ? parsed.tillet : undefined;
  const items = typeof tillet === 'object' && tillet !== null ? (tillet as Record<string, unknown>).items : undefined;
  const unexpected = { ok: false, reason: `unexpected format (version ${String(version)})` } as const;
  if (!isRecord(parsed) || version !== 1 || !items) return unexpected;

  const fresh = initialAppState() as unknown as Record<string, unknown>;
  const loaded = Object.entries(parsed).filter(([key]) => key !== 'tray');
  const loadedKeys = new Set(loaded.map(([key]) => key));
  const entries = [
    ...Object.keys(fresh).map((key): [string, unknown] => [key, loadedKeys.has(key) ? parsed[key] : fresh[key]]),
    ...loaded.filter(([key]) => !Object.hasOwn(fresh, key)),
  ];
  const state = mendLoadedState(
    { ...Object.fromEntries(entries), celebrating: false, past: [] },
    new Date().toISOString(),
  );
  if (state === null || !writable(state)) return UNEXPECTED_CONTENTS;
  return { ok: true, state };
}

function firstRun(): AppState {
  return appReducer(initialAppState(), { type: 'add', text: SAMPLE_ITEMS.join('\n') });
}

function fresh(notice: string, saving: SavingStart): InitialLoad {
  return { state: initialAppState(), notice, saving };
}

const leftUnread = (reason: string): SavingStart => ({ atHydration: false, unreadReason: reason });

/** Turns what is stored into the page's first state and, where needed, a notice. Never fails. */
export async function loadInitialState(storage: SavedListStorage = pageStorage): Promise<InitialLoad> {
  let text: string | null;
  try {
    text = await storage.readSaved();
  } catch (err) {
    return fresh(openFailedNotice(errorText(err)), leftUnread(errorText(err)));
  }
  if (text === null) {
    try {
      text = await storage.migrateBrowserSave();
    } catch (err) {
      const notice = moveFailedNotice(errorText(err));
      if (!(err instanceof BrowserSaveMoveError) || err.text === null) return fresh(notice, KEEP_BROWSER_COPY);
      const moved = parseSaved(err.text);
      if (moved.ok) return { state: moved.state, notice, saving: KEEP_BROWSER_COPY };
      return fresh(setAsideFailedNotice(moved.reason, errorText(err)), KEEP_BROWSER_COPY);
    }
  }
  if (text === null || text === '') return { state: firstRun(), notice: null, saving: SAVE_AT_ONCE };

  const parsed = parseSaved(text);
  if (parsed.ok) return { state: parsed.state, notice: null, saving: SAVE_AT_ONCE };
  try {
    const place = await storage.quarantineSaved(text);
    return fresh(setAsideNotice(parsed.reason, place), SAVE_AT_ONCE);
  } catch (err) {
    return fresh(setAsideFailedNotice(parsed.reason, errorText(err)), leftUnread(parsed.reason));
  }
}
