import { appReducer, initialAppState, type AppState } from '../model';
import { isRecord, mendLoadedState } from './mendLoadedState';
import { firstRepeatedKey } from './repeatedKey';
import { BrowserSaveMoveError, errorText, pageStorage, savedText, type SavedListStorage } from './storage';

export const SAMPLE_ITEMS = ['book the dentist', 'return the parcel', 'email the landlord'] as const;

const openFailedNotice = (error: string) =>
  `Couldn't open your saved list: ${error}. Nothing has been changed on disk.`;

export const setAsideNotice = (reason: string, place: string) =>
  `Couldn't read your saved list (${reason}). The old copy is kept at ${place}.`;

const setAsideFailedNotice = (reason: string, error: string) =>
  `Couldn't read your saved list (${reason}), and couldn't set it aside either (${error}). It has been left untouched.`;

const repeatedKeyNotice = (key: string, place: string) =>
  `Your saved list gives ${JSON.stringify(key)} twice in one record, and only the last is shown. The list as it was is kept at ${place}.`;

const repeatedKeyReason = (key: string) => `${JSON.stringify(key)} is given twice in one record`;

/**
 * The longest stored text the page reads, in UTF-16 code units as the text's `length` counts them: the longest
 * whose save always fits the shell's 32 MiB message, even at three bytes a character. The program itself writes at
 * most 729,700 (the tillet and sixty archived ones, each with nine items of 200 characters that the text writes as
 * six-character escapes). Long texts below it show, take input and save; the engine's layout of one unbroken word
 * grows with its length (some seconds at millions of characters, minutes and gigabytes at tens of millions), so
 * a longer text is not parsed at all.
 */
export const SAVED_TEXT_MAX = 11_000_000;

const tooLargeReason = `it was longer than ${SAVED_TEXT_MAX.toLocaleString('en-US')} characters`;

const BYTE_ORDER_MARK = '\uFEFF';

/** The text without one leading byte-order mark, as editors that write one save it. */
const withoutByteOrderMark = (text: string) => (text.startsWith(BYTE_ORDER_MARK) ? text.slice(1) : text);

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

/** A readable text; `repeatedKey` is a key given twice in one record, whose first value the state lacks. */
type Parsed = { ok: true; state: AppState; repeatedKey: string | null } | { ok: false; reason: string };

/**
 * Parses and checks a stored text (without its byte-order mark). Any failure on the way (a parser or a check
 * running out of stack included) makes it unreadable, so that it is set aside and the page starts afresh instead
 * of ending up blank.
 */
function parseSaved(text: string): Parsed {
  if (text.length > SAVED_TEXT_MAX) return { ok: false, reason: tooLargeReason };
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return { ok: false, reason: "it wasn't valid JSON" };
  }
  try {
    const checked = checkParsed(parsed);
    return checked.ok ? { ...checked, repeatedKey: firstRepeatedKey(text) } : checked;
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

function checkParsed(parsed: unknown): { ok: true; state: AppState } | { ok: false; reason: string } {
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

/**
 * Sets the stored text aside and then gives what `kept` makes of the copy's place; when that fails, a fresh state
 * that leaves the stored list untouched until a later save can set it aside.
 */
async function setAsideFirst(
  storage: SavedListStorage,
  text: string,
  reason: string,
  kept: (place: string) => InitialLoad,
): Promise<InitialLoad> {
  let place: string;
  try {
    place = await storage.quarantineSaved(text);
  } catch (err) {
    return fresh(setAsideFailedNotice(reason, errorText(err)), leftUnread(reason));
  }
  return kept(place);
}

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
      const moved = parseSaved(withoutByteOrderMark(err.text));
      if (moved.ok) return { state: moved.state, notice, saving: KEEP_BROWSER_COPY };
      return fresh(setAsideFailedNotice(moved.reason, errorText(err)), KEEP_BROWSER_COPY);
    }
  }
  const body = text === null ? '' : withoutByteOrderMark(text);
  if (text === null || body === '') return { state: firstRun(), notice: null, saving: SAVE_AT_ONCE };

  const parsed = parseSaved(body);
  if (!parsed.ok) {
    const { reason } = parsed;
    return setAsideFirst(storage, text, reason, (place) => fresh(setAsideNotice(reason, place), SAVE_AT_ONCE));
  }
  const { state, repeatedKey } = parsed;
  if (repeatedKey === null) return { state, notice: null, saving: SAVE_AT_ONCE };
  // Shown as read, once the file as it was, with the value the state lacks, is kept aside.
  return setAsideFirst(storage, text, repeatedKeyReason(repeatedKey), (place) => ({
    state,
    notice: repeatedKeyNotice(repeatedKey, place),
    saving: SAVE_AT_ONCE,
  }));
}
