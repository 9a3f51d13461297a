import { act, render } from '@testing-library/react';
import { StrictMode, useReducer, useState, type Dispatch, type RefObject } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { appReducer, initialAppState, type Action, type AppState } from '../model';
import { installFakeShell, type FakeHandler } from '../test/fakeShell';
import { memoryStorage, type MemoryStorage } from '../test/memoryStorage';
import { seedRandom } from '../test/random';
import { savedText, STORAGE_KEY, type SavedListStorage } from './storage';
import { SAVE_FAILED, useSavedList } from './useSavedList';

beforeEach(() => {
  vi.useFakeTimers({ now: new Date('2026-05-14T08:00:00.000Z'), toFake: ['Date'] });
  seedRandom(5);
});
afterEach(() => {
  vi.useRealTimers();
});

interface Handle {
  dispatch: Dispatch<Action>;
  state: AppState;
  notice: string | null;
  hydrated: boolean;
  pendingSave: RefObject<Promise<boolean>>;
  saveAgain: () => Promise<boolean>;
  dismiss: () => void;
}

// A component that holds the list state and the notice, as the App root does, and keeps them in `storage`
// (the page's own storage when none is given).
function Harness({ handle, storage }: { handle: Partial<Handle>; storage?: SavedListStorage }) {
  const [state, dispatch] = useReducer(appReducer, undefined, initialAppState);
  const [notice, setNotice] = useState<string | null>(null);
  const { hydrated, pendingSave, saveAgain } = useSavedList(state, dispatch, setNotice, storage);
  const dismiss = () => setNotice(null);
  Object.assign(handle, { dispatch, state, notice, hydrated, pendingSave, saveAgain, dismiss });
  return null;
}

function mount(storage: MemoryStorage, strict = false) {
  const handle: Partial<Handle> = {};
  const harness = <Harness handle={handle} storage={storage} />;
  const view = render(strict ? <StrictMode>{harness}</StrictMode> : harness);
  return { handle: handle as Handle, view };
}

// Lets pending storage calls and the renders they cause run.
const settle = () => act(() => new Promise<void>((r) => setTimeout(r, 20)));

const list = (extra: object = {}) =>
  JSON.stringify({
    version: 1,
    tillet: { id: '4242', startedAt: '2026-05-14T07:00:00.000Z', celebrated: false, items: [] },
    celebrating: false,
    archive: [],
    past: [],
    folded: false,
    ...extra,
  });

describe('saving', () => {
  it('saves nothing before hydration, then the loaded state at once (in strict mode too, loading once)', async () => {
    const storage = memoryStorage();
    const release = storage.hold('readSaved');
    const { handle } = mount(storage, true);
    act(() => handle.dispatch({ type: 'add', text: 'early' }));
    await settle();
    expect(storage.writes).toEqual([]);
    storage.stored = JSON.stringify({
      version: 1,
      tillet: { id: '1', startedAt: 'x', celebrated: false, items: [] },
      tray: 1,
    });
    await act(async () => release());
    await vi.waitFor(() => expect(handle.hydrated).toBe(true));
    await settle();
    expect(storage.writes).toEqual([savedText(handle.state)]);
    expect(storage.writes[0]).not.toContain('tray');
    expect(storage.calls.filter((call) => call === 'readSaved')).toHaveLength(1);
  });

  it('one save per new state object, none for an unchanged one, one for actions applied together', async () => {
    const storage = memoryStorage();
    const { handle } = mount(storage);
    await vi.waitFor(() => expect(handle.hydrated).toBe(true));
    await settle();
    expect(storage.writes).toHaveLength(1);
    act(() => handle.dispatch({ type: 'move', id: 'nope', to: 0 }));
    await settle();
    expect(storage.writes).toHaveLength(1);
    const before = handle.state;
    act(() => handle.dispatch({ type: 'celebrationDone' }));
    await settle();
    expect(storage.writes).toEqual([savedText(before), savedText(before)]);
    act(() => {
      handle.dispatch({ type: 'add', text: 'one' });
      handle.dispatch({ type: 'fold' });
    });
    await settle();
    expect(storage.writes).toHaveLength(3);
    expect(storage.writes[2]).toBe(savedText(handle.state));
    expect(handle.state.folded).toBe(true);
  });

  const laterCalls = (storage: MemoryStorage) => storage.calls.filter((call) => call !== 'readSaved');

  it.each<{ label: string; fail: 'readSaved' | 'quarantineSaved'; error: string; reason: string }>([
    { label: 'a failed read', fail: 'readSaved', error: 'EACCES', reason: 'EACCES' },
    { label: 'a failed set-aside', fail: 'quarantineSaved', error: 'EROFS', reason: "it wasn't valid JSON" },
  ])(
    'after $label nothing is written at hydration; the first change sets the stored list aside, then saves',
    async ({ fail, error, reason }) => {
      const storage = memoryStorage('{');
      storage.failing[fail] = error;
      const { handle } = mount(storage);
      await vi.waitFor(() => expect(handle.hydrated).toBe(true));
      expect(handle.notice).toMatch(/^Couldn't/);
      await settle();
      expect(storage.writes).toEqual([]);

      const release = storage.hold('quarantineStored');
      storage.calls.length = 0;
      act(() => handle.dispatch({ type: 'add', text: 'first' }));
      const first = handle.state;
      act(() => handle.dispatch({ type: 'add', text: 'second' }));
      await settle();
      expect(storage.calls).toEqual(['quarantineStored']);
      await act(async () => release());
      await act(async () => expect(await handle.pendingSave.current).toBe(true));
      expect(handle.notice).toBe(`Couldn't read your saved list (${reason}). The old copy is kept at aside 1.`);
      expect(storage.asides).toEqual(['{']);

      act(() => handle.dispatch({ type: 'add', text: 'third' }));
      await act(async () => expect(await handle.pendingSave.current).toBe(true));
      expect(laterCalls(storage)).toEqual(['quarantineStored', 'writeSaved', 'writeSaved', 'writeSaved']);
      expect(storage.writes.slice(0, 2)).toEqual([savedText(first), expect.stringContaining('"second"')]);
      expect(storage.writes[2]).toBe(savedText(handle.state));
    },
  );

  it('a failed set-aside saves nothing and keeps the change in the window; the next change tries again', async () => {
    const storage = memoryStorage('{');
    storage.failing.readSaved = 'stream did not contain valid UTF-8';
    const { handle } = mount(storage);
    await vi.waitFor(() => expect(handle.hydrated).toBe(true));
    storage.failing.quarantineStored = 'Permission denied (os error 13)';
    act(() => handle.dispatch({ type: 'add', text: 'kept here' }));
    await act(async () => expect(await handle.pendingSave.current).toBe(false));
    expect(handle.notice).toBe(`${SAVE_FAILED}Permission denied (os error 13)`);
    expect(storage.writes).toEqual([]);
    expect(handle.state.tillet.items.map((i) => i.text)).toEqual(['kept here']);

    delete storage.failing.quarantineStored;
    act(() => handle.dispatch({ type: 'toggle', id: handle.state.tillet.items[0]!.id }));
    await act(async () => expect(await handle.pendingSave.current).toBe(true));
    expect(laterCalls(storage)).toEqual(['quarantineStored', 'quarantineStored', 'writeSaved']);
    expect(storage.writes).toEqual([savedText(handle.state)]);
    expect(handle.notice).toBe(
      `Couldn't read your saved list (stream did not contain valid UTF-8). The old copy is kept at aside 1.`,
    );
  });

  it('a stored list that is gone by the first change leaves nothing to set aside, and the save goes ahead', async () => {
    const storage = memoryStorage('{');
    storage.failing.readSaved = 'Input/output error (os error 5)';
    const { handle } = mount(storage);
    await vi.waitFor(() => expect(handle.hydrated).toBe(true));
    const shown = handle.notice;
    storage.stored = null;
    act(() => handle.dispatch({ type: 'add', text: 'first' }));
    await act(async () => expect(await handle.pendingSave.current).toBe(true));
    expect(storage.writes).toEqual([savedText(handle.state)]);
    expect(handle.notice).toBe(shown);
  });

  it('after a failed move out of browser storage nothing is written at hydration; the next change saves', async () => {
    const storage = memoryStorage();
    storage.failing.migrateBrowserSave = 'No space left on device (os error 28)';
    const { handle } = mount(storage);
    await vi.waitFor(() => expect(handle.hydrated).toBe(true));
    expect(handle.notice).toBe(
      "Couldn't move your saved list out of browser storage: No space left on device (os error 28). It is still kept there.",
    );
    await settle();
    expect(storage.writes).toEqual([]);

    act(() => handle.dispatch({ type: 'add', text: 'added here' }));
    await act(async () => expect(await handle.pendingSave.current).toBe(true));
    expect(storage.writes).toEqual([savedText(handle.state)]);
  });

  it('pendingSave follows the latest save; a failure shows its notice and stays until dismissed', async () => {
    const storage = memoryStorage();
    const { handle } = mount(storage);
    await vi.waitFor(() => expect(handle.hydrated).toBe(true));
    await expect(handle.pendingSave.current).resolves.toBe(true);

    const release = storage.hold('writeSaved');
    act(() => handle.dispatch({ type: 'add', text: 'a' }));
    const first = handle.pendingSave.current;
    await settle();
    storage.failing.writeSaved = 'No space left on device';
    act(() => handle.dispatch({ type: 'add', text: 'b' }));
    expect(handle.pendingSave.current).not.toBe(first);
    await act(async () => expect(await handle.pendingSave.current).toBe(false));
    expect(handle.notice).toBe("Couldn't save — your list is only in this window. No space left on device");

    delete storage.failing.writeSaved;
    act(() => handle.dispatch({ type: 'add', text: 'c' }));
    await act(async () => expect(await handle.pendingSave.current).toBe(true));
    release();
    await act(async () => expect(await first).toBe(true));
    expect(handle.notice).toMatch(/^Couldn't save/);
  });

  it('saveAgain writes the latest state once more as the latest save; a failure shows its notice again', async () => {
    const storage = memoryStorage();
    const { handle } = mount(storage);
    await vi.waitFor(() => expect(handle.hydrated).toBe(true));
    await expect(handle.pendingSave.current).resolves.toBe(true);

    storage.failing.writeSaved = 'No space left on device';
    act(() => handle.dispatch({ type: 'add', text: 'kept' }));
    await act(async () => expect(await handle.pendingSave.current).toBe(false));
    expect(storage.stored).not.toContain('kept');

    // Still full, the notice dismissed: the second try fails and says why again.
    act(() => handle.dismiss());
    expect(handle.notice).toBeNull();
    let again: Promise<boolean> | undefined;
    act(() => void (again = handle.saveAgain()));
    expect(handle.pendingSave.current).toBe(again);
    await act(async () => expect(await again).toBe(false));
    expect(handle.notice).toBe("Couldn't save — your list is only in this window. No space left on device");

    delete storage.failing.writeSaved;
    await act(async () => expect(await handle.saveAgain()).toBe(true));
    expect(storage.stored).toBe(savedText(handle.state));
    expect(storage.stored).toContain('kept');
    await expect(handle.pendingSave.current).resolves.toBe(true);
  });

  it('a state that cannot be written as text fails its save with a notice and the page stays', async () => {
    const storage = memoryStorage();
    const { handle } = mount(storage);
    await vi.waitFor(() => expect(handle.hydrated).toBe(true));
    const unwritable = {
      toJSON() {
        throw new RangeError('Maximum call stack size exceeded.');
      },
    };
    act(() => handle.dispatch({ type: 'load', state: { ...handle.state, unwritable } as AppState }));
    await act(async () => expect(await handle.pendingSave.current).toBe(false));
    expect(handle.notice).toBe("Couldn't save — your list is only in this window. Maximum call stack size exceeded.");

    act(() => handle.dispatch({ type: 'load', state: initialAppState() }));
    await act(async () => expect(await handle.pendingSave.current).toBe(true));
  });

  it('drops a load that completes after unmounting', async () => {
    const storage = memoryStorage();
    const release = storage.hold('readSaved');
    const { handle, view } = mount(storage);
    view.unmount();
    await act(async () => release());
    await settle();
    expect(handle.hydrated).toBe(false);
    expect(storage.writes).toEqual([]);
  });
});

// The same hook on the page's own storage: the shell's commands through a stand-in bridge object, or browser
// storage, where what the storage itself does decides the outcome.
describe('saving to the page storage', () => {
  function mountOnPage(handlers?: Record<string, FakeHandler>) {
    const shell = handlers ? installFakeShell({ save_state: () => null, ...handlers }) : null;
    const handle: Partial<Handle> = {};
    render(<Harness handle={handle} />);
    return { shell, handle: handle as Handle };
  }
  const saves = (shell: ReturnType<typeof installFakeShell> | null) =>
    shell!.callsOf('save_state').map((a) => a.contents);
  const corruptKeys = () => Object.keys(localStorage).filter((key) => key.startsWith(`${STORAGE_KEY}.corrupt.`));

  it('inside the shell, a saved file that is gone by the first change leaves nothing to set aside', async () => {
    const { shell, handle } = mountOnPage({ load_state: () => Promise.reject('Input/output error (os error 5)') });
    await vi.waitFor(() => expect(handle.hydrated).toBe(true));
    const shown = handle.notice;
    shell!.handle('load_state', () => null);
    shell!.handle('quarantine_state', () => Promise.reject('No such file or directory (os error 2)'));
    act(() => handle.dispatch({ type: 'add', text: 'first' }));
    await act(async () => expect(await handle.pendingSave.current).toBe(true));
    expect(saves(shell)).toEqual([savedText(handle.state)]);
    expect(handle.notice).toBe(shown);
  });

  it('inside the shell, a save that kept a list changed outside the window says where', async () => {
    const place = '/home/u/.local/share/org.quillet.tillet/tillet.corrupt.1733856000123.json';
    const { shell, handle } = mountOnPage({ load_state: () => null });
    await vi.waitFor(() => expect(handle.hydrated).toBe(true));
    await act(async () => expect(await handle.pendingSave.current).toBe(true));
    expect(handle.notice).toBeNull();

    shell!.handle('save_state', () => place);
    act(() => handle.dispatch({ type: 'add', text: 'first' }));
    await act(async () => expect(await handle.pendingSave.current).toBe(true));
    expect(handle.notice).toBe(`Your saved list was changed outside this window. That copy is kept at ${place}.`);

    shell!.handle('save_state', () => null);
    act(() => handle.dispatch({ type: 'add', text: 'second' }));
    await act(async () => expect(await handle.pendingSave.current).toBe(true));
    expect(saves(shell)).toHaveLength(3);
    expect(handle.notice).toBe(`Your saved list was changed outside this window. That copy is kept at ${place}.`);
  });

  it('in a plain browser a text left unread in place is copied aside before the first save writes over it', async () => {
    localStorage.setItem(STORAGE_KEY, 'oops');
    const setItem = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('quota exceeded', 'QuotaExceededError');
    });
    const { handle } = mountOnPage();
    await vi.waitFor(() => expect(handle.hydrated).toBe(true));
    expect(handle.notice).toMatch(/couldn't set it aside either \(quota exceeded\)/);
    setItem.mockRestore();
    act(() => handle.dispatch({ type: 'add', text: 'new' }));
    await act(async () => expect(await handle.pendingSave.current).toBe(true));
    const corrupt = corruptKeys();
    expect(corrupt.map((key) => localStorage.getItem(key))).toEqual(['oops']);
    expect(localStorage.getItem(STORAGE_KEY)).toBe(savedText(handle.state));
    expect(handle.notice).toBe(
      `Couldn't read your saved list (it wasn't valid JSON). The old copy is kept at browser storage, under "${corrupt[0]}".`,
    );
  });

  it('inside the shell, a browser-era list whose move failed is shown, and the next change carries it into the file', async () => {
    const browserList = savedText(
      appReducer(JSON.parse(list()) as AppState, { type: 'add', text: 'from the browser' }),
    );
    localStorage.setItem(STORAGE_KEY, browserList);
    const { shell, handle } = mountOnPage({
      load_state: () => null,
      save_state: () => Promise.reject('No space left on device (os error 28)'),
    });
    await vi.waitFor(() => expect(handle.hydrated).toBe(true));
    expect(handle.state.tillet.items.map((i) => i.text)).toEqual(['from the browser']);
    expect(handle.notice).toBe(
      "Couldn't move your saved list out of browser storage: No space left on device (os error 28). It is still kept there.",
    );
    await settle();
    expect(saves(shell)).toEqual([browserList]);

    shell!.handle('save_state', () => null);
    act(() => handle.dispatch({ type: 'add', text: 'added here' }));
    await act(async () => expect(await handle.pendingSave.current).toBe(true));
    expect(saves(shell)).toEqual([browserList, savedText(handle.state)]);
    expect(JSON.parse(String(saves(shell)[1])).tillet.items.map((i: { text: string }) => i.text)).toEqual([
      'from the browser',
      'added here',
    ]);
    expect(localStorage.getItem(STORAGE_KEY)).toBe(browserList);
  });

  it('in a plain browser an unreadable text is set aside and the fresh state written over it', async () => {
    localStorage.setItem(STORAGE_KEY, 'oops');
    const { handle } = mountOnPage();
    await vi.waitFor(() => expect(handle.hydrated).toBe(true));
    await act(async () => {
      await handle.pendingSave.current;
    });
    expect(localStorage.getItem(STORAGE_KEY)).toBe(savedText(handle.state));
    const corrupt = corruptKeys();
    expect(corrupt.map((key) => localStorage.getItem(key))).toEqual(['oops']);
    expect(handle.notice).toBe(
      `Couldn't read your saved list (it wasn't valid JSON). The old copy is kept at browser storage, under "${corrupt[0]}".`,
    );
  });
});
