import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  ageIntensity,
  appReducer,
  initialAppState,
  idHash01,
  itemAgeDays,
  makeTillet,
  moodOf,
  needsRollOver,
  newItemId,
  newTilletNumber,
  readoutText,
  splitItemLines,
  tilletReducer,
  tilletSummary,
  type Action,
  type AppState,
  type Item,
  type Tillet,
} from './model';
import { seedRandom } from './test/random';

// Local time (Europe/Berlin, set for the test run): 2026-05-14 10:00.
const NOW = new Date(2026, 4, 14, 10, 0, 0);

beforeEach(() => {
  vi.useFakeTimers({ now: NOW, toFake: ['Date'] });
  seedRandom(7);
});
afterEach(() => {
  vi.useRealTimers();
});

function item(id: string, done = false, extra: Partial<Item> = {}): Item {
  return {
    id,
    text: `item ${id}`,
    done,
    createdAt: '2026-05-10T08:00:00.000Z',
    completedAt: done ? '2026-05-11T08:00:00.000Z' : null,
    ...extra,
  };
}

function tillet(items: Item[], extra: Partial<Tillet> = {}): Tillet {
  return { id: '4242', startedAt: NOW.toISOString(), celebrated: false, items, ...extra };
}

function state(t: Tillet, extra: Partial<AppState> = {}): AppState {
  return { version: 1, tillet: t, celebrating: false, archive: [], past: [], folded: false, ...extra };
}

function run(start: AppState, actions: Action[]): AppState {
  return actions.reduce(appReducer, start);
}

function deepFrozen<T>(value: T): T {
  if (typeof value === 'object' && value !== null) {
    Object.values(value).forEach(deepFrozen);
    Object.freeze(value);
  }
  return value;
}

const texts = (s: AppState) => s.tillet.items.map((i) => i.text);

describe('small functions', () => {
  it.each([
    { id: 'abc', want: 0.331 },
    { id: '', want: 0.261 },
  ])('idHash01("$id") is $want', ({ id, want }) => {
    expect(idHash01(id)).toBe(want);
  });

  it('idHash01 folds whole UTF-16 code units in and stays in thousandths', () => {
    for (const id of ['é', '😀', 'zz9', newItemId()]) {
      const h = idHash01(id);
      expect(h).toBeGreaterThanOrEqual(0);
      expect(h).toBeLessThan(1);
      expect(Math.round(h * 1000) / 1000).toBe(h);
    }
    // One step per code unit: a non-ASCII unit is not split into bytes.
    let hash = 2166136261;
    hash = Math.imul(hash ^ 0xe9, 16777619) >>> 0;
    expect(idHash01('é')).toBe((hash % 1000) / 1000);
  });

  it.each([
    { days: 0, want: 0 },
    { days: -3, want: 0 },
    { days: 1, want: 0.158 },
    { days: 7, want: 0.616 },
    { days: 14, want: 1 },
    { days: 40, want: 1 },
  ])('ageIntensity($days) is about $want', ({ days, want }) => {
    expect(ageIntensity(days)).toBeCloseTo(want, 3);
    if (want === 1 || want === 0) expect(ageIntensity(days)).toBe(want);
  });

  it.each([
    {
      label: 'yesterday 23:59 measured today 00:01',
      created: new Date(2026, 4, 13, 23, 59),
      now: new Date(2026, 4, 14, 0, 1),
      want: 1,
    },
    {
      label: 'earlier the same day',
      created: new Date(2026, 4, 14, 0, 0),
      now: new Date(2026, 4, 14, 23, 59),
      want: 0,
    },
    { label: 'in the future', created: new Date(2026, 4, 20), now: NOW, want: 0 },
    {
      label: 'across the spring daylight-saving change',
      created: new Date(2026, 2, 28, 12),
      now: new Date(2026, 2, 30, 1),
      want: 2,
    },
    {
      label: 'across the autumn daylight-saving change',
      created: new Date(2026, 9, 24, 23, 30),
      now: new Date(2026, 9, 26, 0, 30),
      want: 2,
    },
  ])('itemAgeDays: $label gives $want', ({ created, now, want }) => {
    expect(itemAgeDays({ createdAt: created.toISOString() }, now)).toBe(want);
  });

  it('itemAgeDays is 0 for an unparseable createdAt and uses the clock when no time is given', () => {
    expect(itemAgeDays({ createdAt: 'soon' }, NOW)).toBe(0);
    expect(itemAgeDays({ createdAt: null as unknown as string }, NOW)).toBe(0);
    expect(itemAgeDays({ createdAt: new Date(2026, 4, 11, 22).toISOString() })).toBe(3);
  });

  it.each([
    { label: 'no items', items: [], mood: 'empty', summary: 'Empty tillet, no items', readout: 'nothing on the list' },
    {
      label: 'one open item',
      items: [item('a')],
      mood: 'sad',
      summary: '1 item, 0 completed, 1 remaining',
      readout: '1 left',
    },
    {
      label: 'three, two done',
      items: [item('a', true), item('b', true), item('c')],
      mood: 'ok',
      summary: '3 items, 2 completed, 1 remaining',
      readout: '1 left',
    },
    {
      label: 'five, two done',
      items: [item('a', true), item('b'), item('c', true), item('d'), item('e')],
      mood: 'ok',
      summary: '5 items, 2 completed, 3 remaining',
      readout: '3 left',
    },
    {
      label: 'all done',
      items: [item('a', true), item('b', true)],
      mood: 'happy',
      summary: '2 items, 2 completed, 0 remaining',
      readout: 'all done!',
    },
  ])('mood, summary and readout: $label', ({ items, mood, summary, readout }) => {
    expect(moodOf(items)).toBe(mood);
    expect(tilletSummary(items)).toBe(summary);
    expect(readoutText(items)).toBe(readout);
  });

  it('makes ids of the documented shapes', () => {
    for (let i = 0; i < 200; i++) {
      expect(newItemId()).toMatch(/^[0-9a-z]{1,8}$/);
      const n = Number(newTilletNumber());
      expect(Number.isInteger(n) && n >= 1000 && n <= 9999).toBe(true);
    }
    vi.spyOn(Math, 'random').mockReturnValueOnce(0).mockReturnValueOnce(0.99999999);
    expect(newTilletNumber()).toBe('1000');
    expect(newTilletNumber()).toBe('9999');
  });

  it('initialAppState has exactly the fresh keys in order, with an empty tillet started now', () => {
    const s = initialAppState();
    expect(Object.keys(s)).toEqual(['version', 'tillet', 'celebrating', 'archive', 'past', 'folded']);
    expect(Object.keys(s.tillet)).toEqual(['id', 'startedAt', 'celebrated', 'items']);
    expect(s).toMatchObject({ version: 1, celebrating: false, archive: [], past: [], folded: false });
    expect(s.tillet).toMatchObject({ startedAt: NOW.toISOString(), celebrated: false, items: [] });
    expect(s.tillet.id).toMatch(/^\d{4}$/);
  });

  it.each([
    { label: 'LF and CRLF split', text: 'a\nb\r\nc', want: ['a', 'b', 'c'] },
    { label: 'a lone carriage return does not split', text: 'milk\rbread', want: ['milk\rbread'.trim()] },
    { label: 'blank lines and white space drop', text: ' \n\t x \n\u00a0\n\u2028\n', want: ['x'] },
    {
      label: 'cut comes after the trim and keeps a trailing space',
      text: `  ${'a'.repeat(199)} ${'b'.repeat(5)}  `,
      want: [`${'a'.repeat(199)} `],
    },
    {
      label: 'only the first 50 non-empty lines',
      text: Array.from({ length: 60 }, (_, i) => `l${i}\n`).join('\n'),
      want: Array.from({ length: 50 }, (_, i) => `l${i}`),
    },
  ])('splitItemLines: $label', ({ text, want }) => {
    expect(splitItemLines(text)).toEqual(want);
  });
});

describe('item actions', () => {
  it('add appends the lines that fit, sharing one createdAt, with keys in order', () => {
    const start = state(tillet(['a', 'b', 'c', 'd', 'e', 'f', 'g'].map((id) => item(id))));
    const next = appReducer(deepFrozen(start), { type: 'add', text: 'one\ntwo\nthree\nfour\nfive' });
    expect(texts(next).slice(7)).toEqual(['one', 'two']);
    const added = next.tillet.items.slice(7);
    for (const it of added) {
      expect(Object.keys(it)).toEqual(['id', 'text', 'done', 'createdAt', 'completedAt']);
      expect(it).toMatchObject({ done: false, createdAt: NOW.toISOString(), completedAt: null });
    }
    expect(next.past).toEqual([start.tillet]);
  });

  it.each([
    { label: 'blank lines only', items: [] as Item[], text: ' \n\r\n\t' },
    { label: 'a full tillet', items: Array.from({ length: 9 }, (_, i) => item(`i${i}`)), text: 'more' },
    { label: 'an over-full loaded tillet', items: Array.from({ length: 12 }, (_, i) => item(`i${i}`)), text: 'more' },
  ])('add to $label leaves the very same state', ({ items, text }) => {
    const start = deepFrozen(state(tillet(items)));
    expect(appReducer(start, { type: 'add', text })).toBe(start);
  });

  it('sixty lines: the first 50 are taken, then the room applies', () => {
    const text = Array.from({ length: 60 }, (_, i) => `n${i}`).join('\n');
    expect(texts(appReducer(state(tillet([])), { type: 'add', text }))).toEqual(
      Array.from({ length: 9 }, (_, i) => `n${i}`),
    );
  });

  it('toggling twice leaves done false and completedAt null with two history entries', () => {
    const start = state(tillet([item('a'), item('b')]));
    const once = appReducer(deepFrozen(start), { type: 'toggle', id: 'a' });
    expect(once.tillet.items[0]).toMatchObject({ done: true, completedAt: NOW.toISOString() });
    expect(once.tillet.items[1]).toBe(start.tillet.items[1]);
    const twice = appReducer(once, { type: 'toggle', id: 'a' });
    expect(twice.tillet.items[0]).toMatchObject({ done: false, completedAt: null });
    expect(twice.past).toHaveLength(2);
  });

  it('the celebration: once per tillet, again only after undo takes back the tick', () => {
    let s = state(tillet([item('a', true), item('b')]));
    s = appReducer(s, { type: 'toggle', id: 'b' });
    expect(s).toMatchObject({ celebrating: true, tillet: { celebrated: true } });

    const untick = appReducer(appReducer(s, { type: 'toggle', id: 'b' }), { type: 'toggle', id: 'b' });
    expect(untick).toMatchObject({ celebrating: false, tillet: { celebrated: true } });

    const undone = appReducer(s, { type: 'undo' });
    expect(undone).toMatchObject({ celebrating: false, tillet: { celebrated: false } });
    expect(appReducer(undone, { type: 'toggle', id: 'b' })).toMatchObject({
      celebrating: true,
      tillet: { celebrated: true },
    });
  });

  it('the celebration needs a toggle: an edit or remove that leaves all done does not celebrate', () => {
    const s = state(tillet([item('a', true), item('b')]));
    expect(appReducer(s, { type: 'remove', id: 'b' })).toMatchObject({
      celebrating: false,
      tillet: { celebrated: false },
    });
  });

  it('adding while the celebration runs ends it and keeps celebrated', () => {
    const s = appReducer(state(tillet([item('a')])), { type: 'toggle', id: 'a' });
    expect(s.celebrating).toBe(true);
    expect(appReducer(s, { type: 'add', text: 'next' })).toMatchObject({
      celebrating: false,
      tillet: { celebrated: true },
    });
  });

  it.each([
    { label: 'to -1 places it first', id: 'c', to: -1, want: ['c', 'a', 'b', 'd'] },
    { label: 'to the item count places it last', id: 'a', to: 4, want: ['b', 'c', 'd', 'a'] },
    { label: 'down by one', id: 'a', to: 1, want: ['b', 'a', 'c', 'd'] },
    { label: 'up by two', id: 'd', to: 1, want: ['a', 'd', 'b', 'c'] },
  ])('move $label', ({ id, to, want }) => {
    const s = appReducer(deepFrozen(state(tillet(['a', 'b', 'c', 'd'].map((x) => item(x))))), { type: 'move', id, to });
    expect(s.tillet.items.map((i) => i.id)).toEqual(want);
  });

  it.each<{ label: string; action: Action }>([
    { label: 'move to its own index', action: { type: 'move', id: 'b', to: 1 } },
    { label: 'move of an unknown id', action: { type: 'move', id: 'zz', to: 0 } },
    { label: 'toggle of an unknown id', action: { type: 'toggle', id: 'zz' } },
    { label: 'edit of an unknown id', action: { type: 'edit', id: 'zz', text: 'x' } },
    { label: 'edit to the same text after trimming', action: { type: 'edit', id: 'a', text: '  item a ' } },
    { label: 'remove of an unknown id', action: { type: 'remove', id: 'zz' } },
    { label: 'undo with an empty history', action: { type: 'undo' } },
    { label: 'an unknown action type', action: { type: 'shuffle' } as unknown as Action },
  ])('$label leaves the very same state', ({ action }) => {
    const start = deepFrozen(state(tillet([item('a'), item('b')]), { celebrating: true }));
    expect(appReducer(start, action)).toBe(start);
  });

  it.each([
    { label: 'a text of spaces removes the item', text: '   ', want: ['item b'] },
    {
      label: 'a new text is trimmed and cut in place',
      text: `  ${'x'.repeat(205)}`,
      want: ['x'.repeat(200), 'item b'],
    },
  ])('edit: $label', ({ text, want }) => {
    const start = state(tillet([item('a', true), item('b')]));
    const next = appReducer(deepFrozen(start), { type: 'edit', id: 'a', text });
    expect(texts(next)).toEqual(want);
    if (want.length === 2) expect(next.tillet.items[0]).toEqual({ ...start.tillet.items[0], text: want[0] });
  });

  it('remove filters out every item with the id', () => {
    const s = appReducer(state(tillet([item('a'), item('b'), item('a')])), { type: 'remove', id: 'a' });
    expect(s.tillet.items.map((i) => i.id)).toEqual(['b']);
  });

  it('the undo history keeps the last 50 snapshots', () => {
    let s = state(tillet([item('a')]));
    const snapshots: Tillet[] = [];
    for (let i = 0; i < 51; i++) {
      snapshots.push(s.tillet);
      s = appReducer(s, { type: 'toggle', id: 'a' });
    }
    expect(s.past).toHaveLength(50);
    expect(s.past).toEqual(snapshots.slice(1));
    expect(appReducer(s, { type: 'undo' }).tillet).toBe(snapshots[50]);
  });
});

describe('tillet actions', () => {
  it.each(['newTillet', 'throwAway'] as const)('%s carries the undone items and archives the old tillet', (type) => {
    const old = tillet(
      [item('a', true), item('b', false, { text: 'bee', createdAt: '2026-01-02T03:04:05.678Z' }), item('c')],
      { celebrated: true },
    );
    const start = deepFrozen(state(old, { celebrating: true, past: [tillet([])], folded: true }));
    const next = appReducer(start, { type });
    expect(next.archive).toEqual([old]);
    expect(next.archive[0]).toBe(old);
    expect(next).toMatchObject({ celebrating: false, folded: true, past: start.past });
    expect(next.tillet).toMatchObject({ startedAt: NOW.toISOString(), celebrated: false });
    expect(next.tillet.items).toEqual([
      { ...old.items[1], id: expect.not.stringMatching(/^b$/), done: false, completedAt: null },
      { ...old.items[2], id: expect.not.stringMatching(/^c$/), done: false, completedAt: null },
    ]);
  });

  it('a new tillet carries at most nine items, keeping their other keys', () => {
    const items = Array.from({ length: 12 }, (_, i) =>
      item(`i${i}`, false, { text: `t${i}`, ...({ note: i } as object) }),
    );
    const next = appReducer(state(tillet(items)), { type: 'newTillet' });
    expect(texts(next)).toEqual(Array.from({ length: 9 }, (_, i) => `t${i}`));
    expect(next.tillet.items[3]).toHaveProperty('note', 3);
  });

  it('the archive keeps the last 60 replaced tillets, oldest first', () => {
    let s = state(tillet([]));
    const replaced: Tillet[] = [];
    for (let i = 0; i < 61; i++) {
      replaced.push(s.tillet);
      s = appReducer(s, { type: 'newTillet' });
    }
    expect(s.archive).toHaveLength(60);
    expect(s.archive).toEqual(replaced.slice(1));
  });

  it('undo after a new tillet restores the last item change, which may be the replaced tillet', () => {
    let s = run(state(tillet([])), [{ type: 'add', text: 'x' }, { type: 'newTillet' }]);
    const replaced = s.archive[0];
    s = appReducer(s, { type: 'undo' });
    expect(s.tillet.items).toEqual([]);
    expect(s.archive).toEqual([replaced]);
  });

  const yesterday = new Date(2026, 4, 13, 23, 59).toISOString();
  it.each([
    {
      label: 'an all-done tillet from yesterday stays',
      t: tillet([item('a', true)], { startedAt: yesterday }),
      rolls: false,
    },
    { label: 'an empty tillet from yesterday is replaced', t: tillet([], { startedAt: yesterday }), rolls: true },
    {
      label: 'a half-done tillet from yesterday is replaced',
      t: tillet([item('a', true), item('b')], { startedAt: yesterday }),
      rolls: true,
    },
    {
      label: 'a tillet with an unparseable startedAt stays',
      t: tillet([item('a')], { startedAt: 'someday' }),
      rolls: false,
    },
    {
      label: 'a tillet from earlier today stays',
      t: tillet([item('a')], { startedAt: new Date(2026, 4, 14, 0, 0).toISOString() }),
      rolls: false,
    },
  ])('rollOver: $label', ({ t, rolls }) => {
    const start = deepFrozen(state(t));
    expect(needsRollOver(t)).toBe(rolls);
    const next = appReducer(start, { type: 'rollOver' });
    if (rolls) {
      expect(next.archive).toEqual([t]);
      expect(next.tillet.startedAt).toBe(NOW.toISOString());
    } else {
      expect(next).toBe(start);
    }
  });

  it('needsRollOver judges by the local day of the given time', () => {
    const t = tillet([], { startedAt: new Date(2026, 4, 14, 0, 5).toISOString() });
    expect(needsRollOver(t, new Date(2026, 4, 14, 23, 59))).toBe(false);
    expect(needsRollOver(t, new Date(2026, 4, 15, 0, 0))).toBe(true);
  });
});

describe('state actions', () => {
  it('load gives the loaded state itself; celebrationDone always a new object; fold inverts', () => {
    const loaded = state(tillet([item('a')]), { celebrating: true });
    const start = deepFrozen(state(tillet([])));
    expect(appReducer(start, { type: 'load', state: loaded })).toBe(loaded);
    const done = appReducer(start, { type: 'celebrationDone' });
    expect(done).not.toBe(start);
    expect(done).toEqual(start);
    const celebrating = state(tillet([]), { celebrating: true });
    expect(appReducer(celebrating, { type: 'fold' })).toMatchObject({ folded: true, celebrating: true });
    expect(appReducer(appReducer(start, { type: 'fold' }), { type: 'fold' }).folded).toBe(false);
  });

  it('keeps further keys of a loaded state and of loaded records in their order', () => {
    const loaded = {
      ...state(tillet([{ ...item('a'), note: 'n' } as Item], { ...({ color: 'red' } as object) })),
      extra: 1,
    } as AppState;
    const next = appReducer(deepFrozen(loaded), { type: 'toggle', id: 'a' });
    expect(Object.keys(next)).toEqual(['version', 'tillet', 'celebrating', 'archive', 'past', 'folded', 'extra']);
    expect(Object.keys(next.tillet)).toEqual(['id', 'startedAt', 'celebrated', 'items', 'color']);
    expect(Object.keys(next.tillet.items[0] ?? {})).toEqual(['id', 'text', 'done', 'createdAt', 'completedAt', 'note']);
  });

  it('makeTillet copies carried items without touching them', () => {
    const carried = deepFrozen([item('a', true)]);
    const t = makeTillet(carried);
    expect(t.items[0]).toMatchObject({
      text: 'item a',
      done: false,
      completedAt: null,
      createdAt: carried[0]?.createdAt,
    });
    expect(tilletReducer(t, { type: 'fold' })).toBe(t);
  });
});
