import { newItemId, type AppState } from '../model';

type Fields = Record<string, unknown>;

export const isRecord = (value: unknown): value is Fields =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

/** A text that the page's date parser reads as a time it can show and write back as an ISO time. */
function isShowableDate(value: unknown): value is string {
  if (typeof value !== 'string') return false;
  const year = new Date(value).getUTCFullYear();
  return year >= 0 && year <= 9999;
}

/** The record with `key` holding `value`: in its own place when the record has the key, else last. */
function withField(record: Fields, key: string, value: unknown): Fields {
  return Object.hasOwn(record, key) && Object.is(record[key], value) ? record : { ...record, [key]: value };
}

function holdsWhatTheUserWrote(state: Fields): boolean {
  const tillet = state.tillet;
  return (
    isRecord(tillet) &&
    Array.isArray(tillet.items) &&
    tillet.items.every((item) => isRecord(item) && typeof item.text === 'string') &&
    Array.isArray(state.archive)
  );
}

function mendItem(item: Fields, startedAt: string, now: string): Fields {
  let mended = withField(item, 'done', item.done === true);
  if (!isShowableDate(mended.createdAt)) mended = withField(mended, 'createdAt', startedAt);
  if (mended.completedAt !== null && !isShowableDate(mended.completedAt))
    mended = withField(mended, 'completedAt', mended.done === true ? now : null);
  return mended;
}

// Every item action finds its items by id, so a repeat would act on several items at once.
function withUsableIds(items: Fields[]): Fields[] {
  const taken = new Set(items.map((item) => item.id).filter((id) => typeof id === 'string'));
  const used = new Set<string>();
  return items.map((item) => {
    if (typeof item.id === 'string' && !used.has(item.id)) {
      used.add(item.id);
      return item;
    }
    let id = newItemId();
    while (taken.has(id)) id = newItemId();
    taken.add(id);
    used.add(id);
    return withField(item, 'id', id);
  });
}

function mendTillet(tillet: Fields, now: string): Fields {
  let mended = isShowableDate(tillet.startedAt) ? tillet : withField(tillet, 'startedAt', now);
  mended = withField(mended, 'celebrated', mended.celebrated === true);
  const startedAt = mended.startedAt as string;
  const loaded = mended.items as Fields[];
  const items = withUsableIds(loaded.map((item) => mendItem(item, startedAt, now)));
  return items.every((item, i) => item === loaded[i]) ? mended : withField(mended, 'items', items);
}

/**
 * The one rule for a loaded state, applied before the page uses it. What the user wrote, the item texts, is never
 * guessed at: when the tillet is not a record, `items` or `archive` is not a list, or an item is not a record with
 * a text, the result is null and the whole text is set aside. Everything else the page computes with is its own
 * bookkeeping, and a value of it that is missing or unusable is mended to what the page itself would have written:
 * - a date must be a text that parses to a time in the years 0 to 9999: a `startedAt` that is not becomes `now`,
 *   so the tillet shows today and rolls over as any other; a `createdAt` becomes the tillet's `startedAt`; a
 *   `completedAt` that is not null either becomes `now` when the item is done, null when not;
 * - a flag (`folded`, `celebrated`, `done`) is true only when it is the value true;
 * - an item id must be a text that no item before it uses, else the item gets a new id from `newItemId`.
 * A mended value keeps its key's place, a missing key comes last, and every other key and value, usable ones
 * included, stays exactly as loaded. The archive's tillets are written back but never read, so they stay as they
 * are.
 */
export function mendLoadedState(state: Fields, now: string): AppState | null {
  if (!holdsWhatTheUserWrote(state)) return null;
  const mended = withField(state, 'folded', state.folded === true);
  return withField(mended, 'tillet', mendTillet(state.tillet as Fields, now)) as unknown as AppState;
}
