export const ITEM_TEXT_MAX = 200;
export const ADD_LINES_MAX = 50;
export const TILLET_CAPACITY = 9;
export const AGE_FULL_DAYS = 14;
export const UNDO_DEPTH = 50;
export const ARCHIVE_MAX = 60;
/** Period of the paper's clock and of the roll-over check. */
export const CLOCK_TICK_MS = 600000;

export interface Item {
  id: string;
  text: string;
  done: boolean;
  createdAt: string;
  completedAt: string | null;
}

export interface Tillet {
  id: string;
  startedAt: string;
  celebrated: boolean;
  items: Item[];
}

export interface AppState {
  version: 1;
  tillet: Tillet;
  celebrating: boolean;
  archive: Tillet[];
  past: Tillet[];
  folded: boolean;
}

export type Mood = 'empty' | 'sad' | 'ok' | 'happy';

export type Action =
  | { type: 'load'; state: AppState }
  | { type: 'celebrationDone' }
  | { type: 'fold' }
  | { type: 'rollOver' }
  | { type: 'newTillet' }
  | { type: 'throwAway' }
  | { type: 'undo' }
  | { type: 'add'; text: string }
  | { type: 'toggle'; id: string }
  | { type: 'edit'; id: string; text: string }
  | { type: 'move'; id: string; to: number }
  | { type: 'remove'; id: string };

/** A point in time: a Date, milliseconds since 1970, or a text the page's date parser reads. */
export type TimeInput = Date | number | string;

const DAY_MS = 86400000;

function toDate(time: TimeInput): Date {
  return time instanceof Date ? time : new Date(time);
}

function localMidnightAsUtc(date: Date): number {
  return Date.UTC(date.getFullYear(), date.getMonth(), date.getDate());
}

/** Whole local calendar days since the item was added; 0 when `createdAt` does not parse. */
export function itemAgeDays(item: Pick<Item, 'createdAt'>, now: TimeInput = new Date()): number {
  if (typeof item.createdAt !== 'string') return 0;
  const created = toDate(item.createdAt);
  if (Number.isNaN(created.getTime())) return 0;
  const days = Math.round((localMidnightAsUtc(toDate(now)) - localMidnightAsUtc(created)) / DAY_MS);
  return Math.max(0, days);
}

export function ageIntensity(days: number): number {
  const s = Math.min(1, Math.max(0, days) / AGE_FULL_DAYS);
  return s ** 0.7;
}

export function isSameLocalDay(a: TimeInput, b: TimeInput): boolean {
  const x = toDate(a);
  const y = toDate(b);
  return x.getFullYear() === y.getFullYear() && x.getMonth() === y.getMonth() && x.getDate() === y.getDate();
}

export function needsRollOver(tillet: Tillet, now: TimeInput = new Date()): boolean {
  if (moodOf(tillet.items) === 'happy') return false;
  const started = toDate(tillet.startedAt);
  if (Number.isNaN(started.getTime())) return false;
  return !isSameLocalDay(started, now);
}

/** 32-bit FNV-1a over the id's UTF-16 code units, scaled to thousandths in [0, 1). */
export function idHash01(id: string): number {
  let hash = 2166136261;
  for (let i = 0; i < id.length; i++) {
    hash ^= id.charCodeAt(i);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return (hash % 1000) / 1000;
}

export function countDone(items: readonly Item[]): number {
  return items.filter((item) => item.done === true).length;
}

export function moodOf(items: readonly Item[]): Mood {
  if (items.length === 0) return 'empty';
  const done = countDone(items);
  if (done === 0) return 'sad';
  return done === items.length ? 'happy' : 'ok';
}

export function tilletSummary(items: readonly Item[]): string {
  if (items.length === 0) return 'Empty tillet, no items';
  const done = countDone(items);
  const noun = items.length === 1 ? 'item' : 'items';
  return `${items.length} ${noun}, ${done} completed, ${items.length - done} remaining`;
}

export function readoutText(items: readonly Item[]): string {
  if (items.length === 0) return 'nothing on the list';
  const left = items.length - countDone(items);
  return left === 0 ? 'all done!' : `${left} left`;
}

export function newItemId(): string {
  return Math.random().toString(36).slice(2, 10);
}

export function newTilletNumber(): string {
  return String(1000 + Math.floor(Math.random() * 9000));
}

function nowIso(): string {
  return new Date().toISOString();
}

/** A new tillet started now, carrying the first nine of `carry` as fresh, undone items. */
export function makeTillet(carry: readonly Item[] = []): Tillet {
  const id = newTilletNumber();
  const startedAt = nowIso();
  const items = carry
    .slice(0, TILLET_CAPACITY)
    .map((item) => ({ ...item, id: newItemId(), done: false, completedAt: null }));
  return { id, startedAt, celebrated: false, items };
}

export function initialAppState(): AppState {
  return { version: 1, tillet: makeTillet(), celebrating: false, archive: [], past: [], folded: false };
}

function cleanText(text: string): string {
  return text.trim().slice(0, ITEM_TEXT_MAX);
}

/** The item texts in an entry or paste: one per line (LF or CRLF), trimmed and cut, blanks dropped. */
export function splitItemLines(text: string): string[] {
  return text
    .split(/\r?\n/)
    .map(cleanText)
    .filter((line) => line.length > 0)
    .slice(0, ADD_LINES_MAX);
}

function withItems(tillet: Tillet, items: Item[]): Tillet {
  return { ...tillet, items };
}

export function tilletReducer(tillet: Tillet, action: Action): Tillet {
  const items = tillet.items;
  switch (action.type) {
    case 'add': {
      const lines = splitItemLines(action.text);
      const room = TILLET_CAPACITY - items.length;
      if (lines.length === 0 || room <= 0) return tillet;
      const createdAt = nowIso();
      const added = lines
        .slice(0, room)
        .map((text): Item => ({ id: newItemId(), text, done: false, createdAt, completedAt: null }));
      return withItems(tillet, [...items, ...added]);
    }
    case 'toggle': {
      if (!items.some((item) => item.id === action.id)) return tillet;
      const now = nowIso();
      return withItems(
        tillet,
        items.map((item) =>
          item.id === action.id ? { ...item, done: !item.done, completedAt: item.done ? null : now } : item,
        ),
      );
    }
    case 'edit': {
      const text = cleanText(action.text);
      const matching = items.filter((item) => item.id === action.id);
      if (matching.length === 0) return tillet;
      if (text === '')
        return withItems(
          tillet,
          items.filter((item) => item.id !== action.id),
        );
      if (matching.every((item) => item.text === text)) return tillet;
      return withItems(
        tillet,
        items.map((item) => (item.id === action.id ? { ...item, text } : item)),
      );
    }
    case 'move': {
      const from = items.findIndex((item) => item.id === action.id);
      if (from < 0) return tillet;
      const to = Math.min(Math.max(action.to, 0), items.length - 1);
      if (from === to) return tillet;
      const next = items.slice();
      const [moved] = next.splice(from, 1);
      if (moved === undefined) return tillet;
      next.splice(to, 0, moved);
      return withItems(tillet, next);
    }
    case 'remove': {
      const kept = items.filter((item) => item.id !== action.id);
      return kept.length === items.length ? tillet : withItems(tillet, kept);
    }
    default:
      return tillet;
  }
}

function replaceTillet(state: AppState): AppState {
  const old = state.tillet;
  return {
    ...state,
    tillet: makeTillet(old.items.filter((item) => !item.done)),
    archive: [...state.archive, old].slice(-ARCHIVE_MAX),
    celebrating: false,
  };
}

export function appReducer(state: AppState, action: Action): AppState {
  switch (action.type) {
    case 'load':
      return action.state;
    case 'celebrationDone':
      return { ...state, celebrating: false };
    case 'fold':
      return { ...state, folded: !state.folded };
    case 'rollOver':
      return needsRollOver(state.tillet) ? replaceTillet(state) : state;
    case 'newTillet':
    case 'throwAway':
      return replaceTillet(state);
    case 'undo': {
      const snapshot = state.past[state.past.length - 1];
      if (snapshot === undefined) return state;
      return { ...state, tillet: snapshot, past: state.past.slice(0, -1), celebrating: false };
    }
    default: {
      const before = state.tillet;
      const after = tilletReducer(before, action);
      if (after === before) return state;
      const celebrate =
        action.type === 'toggle' &&
        moodOf(before.items) !== 'happy' &&
        moodOf(after.items) === 'happy' &&
        !before.celebrated;
      return {
        ...state,
        tillet: { ...after, celebrated: after.celebrated || celebrate },
        celebrating: celebrate,
        past: [...state.past, before].slice(-UNDO_DEPTH),
      };
    }
  }
}
