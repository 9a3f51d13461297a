import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  appReducer,
  ARCHIVE_MAX,
  initialAppState,
  ITEM_TEXT_MAX,
  needsRollOver,
  TILLET_CAPACITY,
  type AppState,
} from '../model';
import { installFakeShell } from '../test/fakeShell';
import { seedRandom } from '../test/random';
import { loadInitialState, SAMPLE_ITEMS, SAVED_TEXT_MAX } from './loadInitialState';
import { pageStorage, savedText, STORAGE_KEY } from './storage';

const NOW = new Date('2026-05-14T08:00:00.000Z');
const CORRUPT_KEY = `${STORAGE_KEY}.corrupt.${NOW.toISOString()}`;
const AT_ONCE = { atHydration: true, unreadReason: null };

beforeEach(() => {
  vi.useFakeTimers({ now: NOW, toFake: ['Date'] });
  seedRandom(3);
});
afterEach(() => {
  vi.useRealTimers();
});

const tillet = { id: '1234', startedAt: '2026-05-13T07:00:00.000Z', celebrated: false, items: [] as unknown[] };
const item = {
  id: 'k1',
  text: 'water the plants',
  done: false,
  createdAt: '2026-05-12T07:00:00.000Z',
  completedAt: null,
};
const valid = (extra: object = {}) =>
  JSON.stringify({
    version: 1,
    tillet: { ...tillet, items: [item] },
    celebrating: false,
    archive: [],
    past: [],
    folded: false,
    ...extra,
  });

function expectFresh(state: AppState) {
  expect(state).toEqual({ ...initialAppState(), tillet: { ...state.tillet, items: [] } });
  expect(state.tillet.startedAt).toBe(NOW.toISOString());
}

describe('savedText', () => {
  it('writes the state compactly in key order, with the memory-only parts emptied', () => {
    seedRandom(1);
    const fresh = initialAppState();
    expect(savedText(fresh)).toBe(
      `{"version":1,"tillet":{"id":"${fresh.tillet.id}","startedAt":"${NOW.toISOString()}","celebrated":false,"items":[]},"celebrating":false,"archive":[],"past":[],"folded":false}`,
    );
    const busy = {
      ...appReducer(fresh, { type: 'add', text: 'é "quoted" \\ \ud800 tab\there' }),
      celebrating: true,
      extra: { a: 1 },
    };
    const text = savedText(busy);
    expect(text).toContain('"text":"é \\"quoted\\" \\\\ \\ud800 tab\\there"');
    expect(text).toMatch(/"celebrating":false,"archive":\[\],"past":\[\],"folded":false,"extra":\{"a":1\}\}$/);
    expect(busy.past).toHaveLength(1);
  });
});

describe('start-up load in a plain browser', () => {
  it('a first run adds the samples with one createdAt; one undo removes them', async () => {
    const { state, notice, saving } = await loadInitialState();
    expect({ notice, saving }).toEqual({ notice: null, saving: AT_ONCE });
    expect(state.tillet.items.map((i) => i.text)).toEqual([...SAMPLE_ITEMS]);
    expect(new Set(state.tillet.items.map((i) => i.createdAt))).toEqual(new Set([NOW.toISOString()]));
    expect(appReducer(state, { type: 'undo' }).tillet.items).toEqual([]);
  });

  it('an empty stored text is a first run too', async () => {
    localStorage.setItem(STORAGE_KEY, '');
    expect((await loadInitialState()).state.tillet.items).toHaveLength(3);
  });

  const unreadable = [
    { label: 'spaces only', text: '   ', reason: "it wasn't valid JSON" },
    { label: 'cut off', text: valid().slice(0, 40), reason: "it wasn't valid JSON" },
    { label: 'the JSON null', text: 'null', reason: 'unexpected format (version undefined)' },
    { label: 'a list', text: '[1]', reason: 'unexpected format (version undefined)' },
    { label: 'version 2', text: valid({ version: 2 }), reason: 'unexpected format (version 2)' },
    { label: 'version as the text "1"', text: valid({ version: '1' }), reason: 'unexpected format (version 1)' },
    { label: 'no tillet', text: '{"version":1}', reason: 'unexpected format (version 1)' },
    { label: 'items 0', text: valid({ tillet: { ...tillet, items: 0 } }), reason: 'unexpected format (version 1)' },
    {
      label: 'items the empty text',
      text: valid({ tillet: { ...tillet, items: '' } }),
      reason: 'unexpected format (version 1)',
    },
    // The right version, but records the page could not show.
    { label: 'items a text', text: valid({ tillet: { ...tillet, items: 'milk' } }), reason: 'unexpected contents' },
    {
      label: 'items not items',
      text: valid({ tillet: { ...tillet, items: [1, { text: 'x' }] } }),
      reason: 'unexpected contents',
    },
    { label: 'archive not a list', text: valid({ archive: {} }), reason: 'unexpected contents' },
    // Valid JSON, but too deep for the page to write back: left in the state, it would stop every save and
    // blank the page.
    {
      label: 'a value nested 50,000 deep',
      text: `${valid().slice(0, -1)},"deep":${'['.repeat(50000)}${']'.repeat(50000)}}`,
      reason: 'unexpected contents',
    },
    // What the user wrote is never guessed at.
    {
      label: 'an item text that is not a text',
      text: valid({ tillet: { ...tillet, items: [item, { ...item, id: 'k2', text: 42 }] } }),
      reason: 'unexpected contents',
    },
    {
      label: 'an item without a text',
      text: valid({ tillet: { ...tillet, items: [{ ...item, text: undefined }] } }),
      reason: 'unexpected contents',
    },
    { label: 'a tillet that is a list', text: valid({ tillet: [item] }), reason: 'unexpected format (version 1)' },
  ];

  it.each(unreadable)('$label is set aside under a time-stamped key', async ({ text, reason }) => {
    localStorage.setItem(STORAGE_KEY, text);
    const { state, notice, saving } = await loadInitialState();
    expect(notice).toBe(
      `Couldn't read your saved list (${reason}). The old copy is kept at browser storage, under "${CORRUPT_KEY}".`,
    );
    expect(localStorage.getItem(CORRUPT_KEY)).toBe(text);
    expect(localStorage.getItem(STORAGE_KEY)).toBe(text);
    expect(saving).toEqual(AT_ONCE);
    expectFresh(state);
  });

  it.each([
    {
      label: 'items an empty list',
      text: valid({ tillet: { ...tillet, items: [] } }),
      check: (s: AppState) => expect(s.tillet.items).toEqual([]),
    },
    {
      label: 'a tray, further keys, a running celebration and a history',
      text: JSON.stringify({
        tray: { x: 1 },
        folded: true,
        version: 1,
        tillet: { ...tillet, items: [{ ...item, note: 2 }] },
        celebrating: true,
        past: [tillet],
        zeta: 'z',
        toString: 't',
      }),
      check: (s: AppState) => {
        expect(Object.keys(s)).toEqual([
          'version',
          'tillet',
          'celebrating',
          'archive',
          'past',
          'folded',
          'zeta',
          'toString',
        ]);
        expect(s).toMatchObject({ celebrating: false, past: [], archive: [], folded: true, zeta: 'z' });
        expect(savedText(s)).toBe(
          `{"version":1,"tillet":${JSON.stringify({ ...tillet, items: [{ ...item, note: 2 }] })},"celebrating":false,"archive":[],"past":[],"folded":true,"zeta":"z","toString":"t"}`,
        );
      },
    },
    {
      label: 'a long archive and an over-full tillet',
      text: valid({
        archive: Array.from({ length: 70 }, () => tillet),
        tillet: { ...tillet, items: Array.from({ length: 12 }, () => item) },
      }),
      check: (s: AppState) => {
        expect(s.archive).toHaveLength(70);
        expect(s.tillet.items).toHaveLength(12);
      },
    },
    {
      label: 'a value nested 2,000 deep',
      text: `${valid().slice(0, -1)},"deep":${'['.repeat(2000)}${']'.repeat(2000)}}`,
      check: (s: AppState) => expect(savedText(s)).toContain(`"deep":${'['.repeat(2000)}]`),
    },
  ])('accepts $label', async ({ text, check }) => {
    localStorage.setItem(STORAGE_KEY, text);
    const { state, notice, saving } = await loadInitialState();
    expect({ notice, saving }).toEqual({ notice: null, saving: AT_ONCE });
    check(state);
  });

  it('gives the later repeats of an item id fresh ids, so that a tick ticks one item', async () => {
    const copies = [item, { ...item, text: 'copied', note: 1 }, { ...item, id: 'k2' }, { ...item, text: 'again' }];
    localStorage.setItem(STORAGE_KEY, valid({ tillet: { ...tillet, items: copies } }));
    const { state, notice } = await loadInitialState();
    expect(notice).toBeNull();
    const ids = state.tillet.items.map((i) => i.id);
    expect([ids[0], ids[2]]).toEqual(['k1', 'k2']);
    expect(new Set(ids).size).toBe(4);
    expect(state.tillet.items).toEqual(copies.map((c, i) => ({ ...c, id: ids[i] })));
    expect(Object.keys(state.tillet.items[1] ?? {})).toEqual(Object.keys(copies[1] ?? {}));

    const ticked = appReducer(state, { type: 'toggle', id: 'k1' });
    expect(ticked.tillet.items.map((i) => i.done)).toEqual([true, false, false, false]);
    const removed = appReducer(state, { type: 'remove', id: 'k1' });
    expect(removed.tillet.items.map((i) => i.text)).toEqual(['copied', 'water the plants', 'again']);
    expect((JSON.parse(savedText(state)) as AppState).tillet.items.map((i) => i.id)).toEqual(ids);
  });

  describe('values the page cannot show or compute with are mended in place', () => {
    const NOW_ISO = NOW.toISOString();
    const NEW_ID = expect.stringMatching(/^[0-9a-z]{1,8}$/);
    type Parts = { top?: object; tillet?: object; item?: object };
    const storedState = ({ top, tillet: t, item: i }: Parts) => ({
      ...(JSON.parse(valid()) as object),
      tillet: {
        ...tillet,
        ...t,
        items: [
          { ...item, ...i },
          { ...item, id: 'k2' },
        ],
      },
      ...top,
    });
    const stored = (parts: Parts) => JSON.stringify(storedState(parts));
    // `undefined` leaves the key out of the stored text.
    const mends: { label: string; given: Parts; mended: Parts }[] = [
      {
        label: 'startedAt not a date',
        given: { tillet: { startedAt: 'yesterday-ish' } },
        mended: { tillet: { startedAt: NOW_ISO } },
      },
      {
        label: 'startedAt beyond the years a date can hold',
        given: { tillet: { startedAt: '+999999-01-01T00:00:00Z' } },
        mended: { tillet: { startedAt: NOW_ISO } },
      },
      {
        label: 'startedAt in the year 10000',
        given: { tillet: { startedAt: '+010000-01-01T00:00:00.000Z' } },
        mended: { tillet: { startedAt: NOW_ISO } },
      },
      {
        label: 'startedAt before the year 0',
        given: { tillet: { startedAt: '-000001-06-01T00:00:00.000Z' } },
        mended: { tillet: { startedAt: NOW_ISO } },
      },
      {
        label: 'startedAt a number',
        given: { tillet: { startedAt: 1778745600000 } },
        mended: { tillet: { startedAt: NOW_ISO } },
      },
      {
        label: 'no startedAt',
        given: { tillet: { startedAt: undefined } },
        mended: { tillet: { startedAt: NOW_ISO } },
      },
      {
        label: 'createdAt not a date',
        given: { item: { createdAt: 'soon' } },
        mended: { item: { createdAt: tillet.startedAt } },
      },
      {
        label: 'createdAt null',
        given: { item: { createdAt: null } },
        mended: { item: { createdAt: tillet.startedAt } },
      },
      {
        label: 'createdAt and startedAt both unusable',
        given: { tillet: { startedAt: '' }, item: { createdAt: undefined } },
        mended: { tillet: { startedAt: NOW_ISO }, item: { createdAt: NOW_ISO } },
      },
      {
        label: 'completedAt not a date, not done',
        given: { item: { completedAt: 'never' } },
        mended: { item: { completedAt: null } },
      },
      {
        label: 'completedAt not a date, done',
        given: { item: { done: true, completedAt: {} } },
        mended: { item: { done: true, completedAt: NOW_ISO } },
      },
      { label: 'no completedAt', given: { item: { completedAt: undefined } }, mended: { item: { completedAt: null } } },
      { label: 'folded the text "false"', given: { top: { folded: 'false' } }, mended: { top: { folded: false } } },
      { label: 'folded the text "true"', given: { top: { folded: 'true' } }, mended: { top: { folded: false } } },
      { label: 'folded 1', given: { top: { folded: 1 } }, mended: { top: { folded: false } } },
      {
        label: 'celebrated the text "false"',
        given: { tillet: { celebrated: 'false' } },
        mended: { tillet: { celebrated: false } },
      },
      {
        label: 'no celebrated',
        given: { tillet: { celebrated: undefined } },
        mended: { tillet: { celebrated: false } },
      },
      { label: 'done the text "true"', given: { item: { done: 'true' } }, mended: { item: { done: false } } },
      { label: 'done null', given: { item: { done: null } }, mended: { item: { done: false } } },
      { label: 'an id that is a number', given: { item: { id: 7 } }, mended: { item: { id: NEW_ID } } },
      { label: 'no id', given: { item: { id: undefined } }, mended: { item: { id: NEW_ID } } },
    ];

    it.each(mends)('$label', async ({ given, mended }) => {
      const text = stored(given);
      localStorage.setItem(STORAGE_KEY, text);
      const { state, notice, saving } = await loadInitialState();
      expect({ notice, saving }).toEqual({ notice: null, saving: AT_ONCE });
      expect(JSON.parse(savedText(state))).toEqual(
        storedState({
          top: { ...given.top, ...mended.top },
          tillet: { ...given.tillet, ...mended.tillet },
          item: { ...given.item, ...mended.item },
        }),
      );
      expect(state.tillet.items[0]?.id).not.toBe('k2');
      // A mended key keeps its place; one that was missing comes last.
      const given0 = JSON.parse(text) as AppState;
      for (const [was, now] of [
        [given0.tillet, state.tillet],
        [given0.tillet.items[0], state.tillet.items[0]],
      ]) {
        const keys = Object.keys(was ?? {});
        expect(Object.keys(now ?? {}).slice(0, keys.length)).toEqual(keys);
      }
    });

    it('a mended startedAt shows today and rolls over on a later day like any other', async () => {
      localStorage.setItem(STORAGE_KEY, stored({ tillet: { startedAt: 'yesterday-ish' } }));
      const { state } = await loadInitialState();
      expect(needsRollOver(state.tillet, NOW)).toBe(false);
      const tomorrow = new Date(NOW.getTime() + 86400000);
      expect(needsRollOver(state.tillet, tomorrow)).toBe(true);
      vi.setSystemTime(tomorrow);
      const rolled = appReducer(state, { type: 'rollOver' });
      expect(rolled.archive).toEqual([state.tillet]);
      expect(rolled.tillet.items.map((i) => i.text)).toEqual(['water the plants', 'water the plants']);
    });

    it('usable values, key orders and further keys are written back exactly as they came', async () => {
      const text =
        '{"folded":true,"version":1,"tillet":{"items":[{"note":"x","completedAt":"2026-05-12T09:00:00Z","createdAt":"2026-05-12","done":false,"text":"a","id":""}],"celebrated":true,"startedAt":"0000-01-01T00:00:00.000Z","id":5},"archive":[{"odd":1}],"extra":null}';
      localStorage.setItem(STORAGE_KEY, text);
      const { state, notice } = await loadInitialState();
      expect(notice).toBeNull();
      expect(savedText(state)).toBe(
        '{"version":1,"tillet":{"items":[{"note":"x","completedAt":"2026-05-12T09:00:00Z","createdAt":"2026-05-12","done":false,"text":"a","id":""}],"celebrated":true,"startedAt":"0000-01-01T00:00:00.000Z","id":5},"celebrating":false,"archive":[{"odd":1}],"past":[],"folded":true,"extra":null}',
      );
    });
  });

  it('a blocked storage read leaves everything in place', async () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new DOMException('The operation is insecure.', 'SecurityError');
    });
    const { state, notice, saving } = await loadInitialState();
    expect(notice).toBe("Couldn't open your saved list: The operation is insecure.. Nothing has been changed on disk.");
    expect(saving).toEqual({ atHydration: false, unreadReason: 'The operation is insecure.' });
    expectFresh(state);
  });

  it('a failed set-aside leaves the text untouched', async () => {
    localStorage.setItem(STORAGE_KEY, '{');
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('quota exceeded', 'QuotaExceededError');
    });
    const { notice, saving } = await loadInitialState();
    expect(notice).toBe(
      "Couldn't read your saved list (it wasn't valid JSON), and couldn't set it aside either (quota exceeded). It has been left untouched.",
    );
    expect(saving).toEqual({ atHydration: false, unreadReason: "it wasn't valid JSON" });
  });
});

describe('lists written by other editors and by hand', () => {
  const BOM = '\uFEFF';
  const PLACE = '/home/u/.local/share/quillet/tillet.corrupt.1778745600000.json';
  // `valid()` with its tillet's items given twice: a hand merge of two lists.
  const merged = valid().replace(
    '"items":[',
    `"items":[${JSON.stringify({ ...item, id: 'k0', text: 'first' })}],"items":[`,
  );

  it.each([
    { label: 'a list', text: BOM + valid(), items: [item] },
    { label: 'an empty file', text: BOM, items: SAMPLE_ITEMS.map((text) => expect.objectContaining({ text })) },
  ])('a byte-order mark before $label is read past', async ({ text, items }) => {
    const shell = installFakeShell({ load_state: () => text });
    const { state, notice, saving } = await loadInitialState();
    expect({ notice, saving }).toEqual({ notice: null, saving: AT_ONCE });
    expect(state.tillet.items).toEqual(items);
    expect(savedText(state).startsWith('{')).toBe(true);
    expect(shell.calls.map((c) => c.cmd)).toEqual(['load_state']);
  });

  it('an unreadable list with a byte-order mark is kept with its mark', async () => {
    localStorage.setItem(STORAGE_KEY, `${BOM}{"version":2}`);
    const { notice } = await loadInitialState();
    expect(notice).toMatch(/^Couldn't read your saved list \(unexpected format \(version 2\)\)/);
    expect(localStorage.getItem(CORRUPT_KEY)).toBe(`${BOM}{"version":2}`);
  });

  it('only one byte-order mark is read past', async () => {
    localStorage.setItem(STORAGE_KEY, BOM + BOM + valid());
    expect((await loadInitialState()).notice).toMatch(/^Couldn't read your saved list \(it wasn't valid JSON\)/);
  });

  it.each([
    {
      label: 'a tillet\'s "items"',
      text: merged,
      key: 'items',
      check: (s: AppState) => expect(s.tillet.items).toEqual([item]),
    },
    {
      label: 'an item\'s "text"',
      text: valid().replace('"text":', '"text":"first","text":'),
      key: 'text',
      check: (s: AppState) => expect(s.tillet.items).toEqual([item]),
    },
    {
      label: 'a top-level "archive" written with an escape',
      text: valid().replace('"archive":[]', '"archive":[{"id":"1"}],"\\u0061rchive":[]'),
      key: 'archive',
      check: (s: AppState) => expect(s.archive).toEqual([]),
    },
  ])(
    'a list that gives $label twice is shown as read once the file is kept aside whole',
    async ({ text, key, check }) => {
      expect(JSON.parse(text)).toBeTruthy();
      const shell = installFakeShell({ load_state: () => text, quarantine_state: () => PLACE });
      const { state, notice, saving } = await loadInitialState();
      expect(notice).toBe(
        `Your saved list gives "${key}" twice in one record, and only the last is shown. The list as it was is kept at ${PLACE}.`,
      );
      expect(saving).toEqual(AT_ONCE);
      check(state);
      expect(shell.calls.map((c) => c.cmd)).toEqual(['load_state', 'quarantine_state']);
    },
  );

  it('a list with a repeated key in a plain browser is copied whole under the set-aside key', async () => {
    localStorage.setItem(STORAGE_KEY, merged);
    const { notice } = await loadInitialState();
    expect(notice).toBe(
      `Your saved list gives "items" twice in one record, and only the last is shown. The list as it was is kept at browser storage, under "${CORRUPT_KEY}".`,
    );
    expect(localStorage.getItem(CORRUPT_KEY)).toBe(merged);
  });

  it('a list with a repeated key that cannot be set aside is left untouched', async () => {
    installFakeShell({
      load_state: () => merged,
      quarantine_state: () => {
        throw 'Read-only file system (os error 30)';
      },
    });
    const { state, notice, saving } = await loadInitialState();
    expect(notice).toBe(
      `Couldn't read your saved list ("items" is given twice in one record), and couldn't set it aside either (Read-only file system (os error 30)). It has been left untouched.`,
    );
    expect(saving).toEqual({ atHydration: false, unreadReason: '"items" is given twice in one record' });
    expectFresh(state);
  });

  // The longest list the program itself can write: every tillet full of done items whose texts are as long as
  // they can be, in characters that the saved text writes as six-character escapes.
  function largestWritten(): AppState {
    let state = initialAppState();
    const text = String.fromCharCode(1).repeat(ITEM_TEXT_MAX);
    for (let n = 0; n <= ARCHIVE_MAX; n += 1) {
      if (n > 0) state = appReducer(state, { type: 'newTillet' });
      for (let i = 0; i < TILLET_CAPACITY; i += 1) state = appReducer(state, { type: 'add', text });
      for (const { id } of state.tillet.items) state = appReducer(state, { type: 'toggle', id });
    }
    return state;
  }

  it('the bound stays well above the longest list the program writes, which loads as written', async () => {
    const largest = largestWritten();
    expect(largest.archive).toHaveLength(ARCHIVE_MAX);
    expect(largest.archive.every((t) => t.items.length === TILLET_CAPACITY && t.items.every((i) => i.done))).toBe(true);
    const text = savedText(largest);
    expect(text.length).toBeGreaterThan(700_000);
    expect(text.length * 2.5).toBeLessThan(SAVED_TEXT_MAX);
    installFakeShell({ load_state: () => text });
    const { state, notice } = await loadInitialState();
    expect(notice).toBeNull();
    expect(savedText(state)).toBe(text);
  });

  const withItemText = (length: number, letter = 'w') => {
    const text = valid({ tillet: { ...tillet, items: [{ ...item, text: '' }] } });
    return text.replace('"text":""', `"text":"${letter.repeat(length - text.length)}"`);
  };

  it('a list at the bound, in letters of three bytes each, is saved in one message the shell takes', async () => {
    const atBound = withItemText(SAVED_TEXT_MAX, '字');
    const shell = installFakeShell({ load_state: () => atBound, save_state: () => null });
    const { state, notice } = await loadInitialState();
    expect(notice).toBeNull();
    await pageStorage.writeSaved(savedText(state));
    const [sent] = shell.callsOf('save_state');
    expect(sent?.contents).toBe(atBound);
    // What the shell's bridge object posts, against the native side's limit on one message.
    const message = JSON.stringify({ cmd: 'save_state', args: sent });
    expect(new TextEncoder().encode(message).length).toBeLessThan(32 * 1024 * 1024);
  });

  it('a list up to the bound is read, and one character more is set aside', async () => {
    const atBound = withItemText(SAVED_TEXT_MAX);
    expect(atBound.length).toBe(SAVED_TEXT_MAX);
    installFakeShell({ load_state: () => BOM + atBound });
    const read = await loadInitialState();
    expect(read.notice).toBeNull();
    expect(read.state.tillet.items[0]?.text).toHaveLength(SAVED_TEXT_MAX - valid().length + item.text.length);

    const shell = installFakeShell({
      load_state: () => withItemText(SAVED_TEXT_MAX + 1),
      quarantine_state: () => PLACE,
    });
    const { state, notice, saving } = await loadInitialState();
    expect(notice).toBe(
      `Couldn't read your saved list (it was longer than 11,000,000 characters). The old copy is kept at ${PLACE}.`,
    );
    expect(saving).toEqual(AT_ONCE);
    expectFresh(state);
    expect(shell.calls.map((c) => c.cmd)).toEqual(['load_state', 'quarantine_state']);
  });

  it('a list of one item of fifty million characters is set aside without being parsed', async () => {
    const huge = withItemText(50_000_000);
    const parse = vi.spyOn(JSON, 'parse');
    installFakeShell({ load_state: () => huge, quarantine_state: () => PLACE });
    const { state, notice } = await loadInitialState();
    // The bridge parses its reply, the JSON string that carries the text; the text itself is never parsed.
    const parsedHuge = parse.mock.calls.some(([t]) => typeof t === 'string' && t.startsWith('{"version"'));
    parse.mockRestore();
    expect(notice).toMatch(/^Couldn't read your saved list \(it was longer than 11,000,000 characters\)/);
    expectFresh(state);
    expect(parsedHuge).toBe(false);
  });
});

describe('start-up load inside the shell', () => {
  it('no saved file and no browser save: a first run, nothing written during the load', async () => {
    const shell = installFakeShell({ load_state: () => null });
    const { state, notice } = await loadInitialState();
    expect(notice).toBeNull();
    expect(state.tillet.items).toHaveLength(3);
    expect(shell.calls.map((c) => c.cmd)).toEqual(['load_state']);
  });

  it('an empty saved file is a first run and browser storage is not consulted', async () => {
    localStorage.setItem(STORAGE_KEY, valid());
    const shell = installFakeShell({ load_state: () => '' });
    expect((await loadInitialState()).state.tillet.items).toHaveLength(3);
    expect(shell.calls.map((c) => c.cmd)).toEqual(['load_state']);
    expect(localStorage.getItem(STORAGE_KEY)).toBe(valid());
  });

  it('loads the saved file', async () => {
    installFakeShell({ load_state: () => valid() });
    const { state, notice } = await loadInitialState();
    expect(notice).toBeNull();
    expect(state.tillet.items).toEqual([item]);
  });

  it('a failed read shows its error text and leaves the file alone', async () => {
    const shell = installFakeShell({
      load_state: () => {
        throw 'Permission denied (os error 13)';
      },
    });
    const { notice, saving } = await loadInitialState();
    expect(notice).toBe(
      "Couldn't open your saved list: Permission denied (os error 13). Nothing has been changed on disk.",
    );
    expect(saving).toEqual({ atHydration: false, unreadReason: 'Permission denied (os error 13)' });
    expect(shell.calls.map((c) => c.cmd)).toEqual(['load_state']);
  });

  it('moves a browser save into the file once, then loads it', async () => {
    localStorage.setItem(STORAGE_KEY, valid());
    const shell = installFakeShell({ load_state: () => null, save_state: () => null });
    const { state, notice } = await loadInitialState();
    expect(notice).toBeNull();
    expect(state.tillet.items).toEqual([item]);
    expect(shell.callsOf('save_state')).toEqual([{ contents: valid() }]);
    expect(localStorage.getItem(STORAGE_KEY)).toBeNull();
  });

  it('a moved browser save that proves unreadable sets the new file aside', async () => {
    localStorage.setItem(STORAGE_KEY, '{"version":2}');
    const shell = installFakeShell({
      load_state: () => null,
      save_state: () => null,
      quarantine_state: () => '/home/u/.local/share/quillet/tillet.corrupt.1778745600000.json',
    });
    const { notice } = await loadInitialState();
    expect(notice).toBe(
      "Couldn't read your saved list (unexpected format (version 2)). The old copy is kept at /home/u/.local/share/quillet/tillet.corrupt.1778745600000.json.",
    );
    expect(shell.calls.map((c) => c.cmd)).toEqual(['load_state', 'save_state', 'quarantine_state']);
    expect(shell.callsOf('quarantine_state')).toEqual([{}]);
  });

  it('a failed set-aside of the file leaves it untouched', async () => {
    installFakeShell({
      load_state: () => 'garbage',
      quarantine_state: () => {
        throw 'Read-only file system (os error 30)';
      },
    });
    const { notice, saving } = await loadInitialState();
    expect(notice).toBe(
      "Couldn't read your saved list (it wasn't valid JSON), and couldn't set it aside either (Read-only file system (os error 30)). It has been left untouched.",
    );
    expect(saving).toEqual({ atHydration: false, unreadReason: "it wasn't valid JSON" });
  });

  const NO_SPACE = 'No space left on device (os error 28)';
  it.each([
    {
      label: 'a readable list is shown',
      stored: valid(),
      notice: `Couldn't move your saved list out of browser storage: ${NO_SPACE}. It is still kept there.`,
      items: [item],
    },
    {
      label: 'an unreadable list is left there untouched',
      stored: '{"version":2}',
      notice: `Couldn't read your saved list (unexpected format (version 2)), and couldn't set it aside either (${NO_SPACE}). It has been left untouched.`,
      items: [],
    },
  ])('a move whose write fails keeps the browser copy, and $label', async ({ stored, notice: expected, items }) => {
    localStorage.setItem(STORAGE_KEY, stored);
    const shell = installFakeShell({
      load_state: () => null,
      save_state: () => {
        throw NO_SPACE;
      },
    });
    const { state, notice, saving } = await loadInitialState();
    expect(notice).toBe(expected);
    expect(state.tillet.items).toEqual(items);
    expect(saving).toEqual({ atHydration: false, unreadReason: null });
    expect(localStorage.getItem(STORAGE_KEY)).toBe(stored);
    expect(shell.calls.map((c) => c.cmd)).toEqual(['load_state', 'save_state']);
  });

  it('a browser copy that cannot be read gives a fresh state and says why', async () => {
    installFakeShell({ load_state: () => null });
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new DOMException('The operation is insecure.', 'SecurityError');
    });
    const { state, notice, saving } = await loadInitialState();
    expect(notice).toBe(
      "Couldn't move your saved list out of browser storage: The operation is insecure.. It is still kept there.",
    );
    expect(saving).toEqual({ atHydration: false, unreadReason: null });
    expectFresh(state);
  });

  it('a moved browser save whose key will not go is still loaded from the file', async () => {
    localStorage.setItem(STORAGE_KEY, valid());
    const shell = installFakeShell({ load_state: () => null, save_state: () => null });
    const remove = vi.spyOn(Storage.prototype, 'removeItem').mockImplementation(() => {
      throw new Error('SecurityError');
    });
    const { state, notice, saving } = await loadInitialState();
    remove.mockRestore();
    expect(notice).toBeNull();
    expect(saving).toEqual(AT_ONCE);
    expect(state.tillet.items).toEqual([item]);
    expect(shell.callsOf('save_state')).toEqual([{ contents: valid() }]);
  });

  it('a set-aside that reports no path counts as failed and leaves the file untouched', async () => {
    installFakeShell({ load_state: () => 'garbage', quarantine_state: () => null });
    const { notice, saving } = await loadInitialState();
    expect(notice).toMatch(
      /^Couldn't read your saved list \(it wasn't valid JSON\), and couldn't set it aside either \(.+\)\. It has been left untouched\.$/,
    );
    expect(saving).toEqual({ atHydration: false, unreadReason: "it wasn't valid JSON" });
  });

  it('an unloadable command module fails the read', async () => {
    installFakeShell();
    vi.resetModules();
    vi.doMock('@shell/bridge/core', () => {
      throw new Error('Failed to fetch dynamically imported module');
    });
    const { loadInitialState: load } = await import('./loadInitialState');
    const { notice, saving } = await load();
    expect(notice).toMatch(/^Couldn't open your saved list: .+\. Nothing has been changed on disk\.$/);
    expect(saving).toMatchObject({ atHydration: false, unreadReason: expect.any(String) });
    vi.doUnmock('@shell/bridge/core');
  });
});
