import { act, render } from '@testing-library/react';
import { StrictMode, useReducer, useState, type Dispatch, type RefObject } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { appReducer, initialAppState, type Action, type AppState } from '../model';
import { installFakeShell, type FakeHandler } from '../test/fakeShell';
import { seedRandom } from '../test/random';
import type { InitialLoad, SavingStart } from './loadInitialState';
import { savedText, STORAGE_KEY } from './storage';
import { SAVE_FAILED, useSaving } from './useSaving';
import { useStartupLoad } from './useStartupLoad';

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
}

// The start-up load and the saving wired the way the App root wires them.
function Harness({ handle }: { handle: Partial<Handle> }) {
  const [state, dispatch] = useReducer(appReducer, undefined, initialAppState);
  const [notice, setNotice] = useState<string | null>(null);
  const [hydration, setHydration] = useState<SavingStart | null>(null);
  useStartupLoad((result: InitialLoad) => {
    dispatch({ type: 'load', state: result.state });
    if (result.notice) setNotice(result.notice);
    setHydration(result.saving);
  });
  const pendingSave = useSaving(
    state,
    hydration !== null,
    hydration ?? { atHydration: false, unreadReason: null },
    setNotice,
  );
  Object.assign(handle, { dispatch, state, notice, hydrated: hydration !== null, pendingSave });
  return null;
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

async function mount(handlers: Record<string, FakeHandler>, strict = false) {
  const shell = installFakeShell({ save_state: () => null, ...handlers });
  const handle: Partial<Handle> = {};
  const view = render(
    strict ? (
      <StrictMode>
        <Harness handle={handle} />
      </StrictMode>
    ) : (
      <Harness handle={handle} />
    ),
  );
  return { shell, handle: handle as Handle, view };
}

// Saves reach the shell after the command module's load has settled; let that happen.
const settle = () => act(() => new Promise<void>((r) => setTimeout(r, 20)));

const saves = (shell: ReturnType<typeof installFakeShell>) => shell.callsOf('save_state').map((a) => a.contents);

describe('saving', () => {
  it('saves nothing before hydration, then the loaded state at once (in strict mode too, loading once)', async () => {
    const gate = deferred<string | null>();
    const { shell, handle } = await mount({ load_state: () => gate.promise }, true);
    act(() => handle.dispatch({ type: 'add', text: 'early' }));
    await settle();
    expect(saves(shell)).toEqual([]);
    await act(async () =>
      gate.resolve(
        JSON.stringify({ version: 1, tillet: { id: '1', startedAt: 'x', celebrated: false, items: [] }, tray: 1 }),
      ),
    );
    await vi.waitFor(() => expect(handle.hydrated).toBe(true));
    await settle();
    expect(saves(shell)).toEqual([savedText(handle.state)]);
    expect(saves(shell)[0]).not.toContain('tray');
    expect(shell.callsOf('load_state')).toHaveLength(1);
  });

  it('one save per new state object, none for an unchanged one, one for actions applied together', async () => {
    const { shell, handle } = await mount({ load_state: () => null });
    await vi.waitFor(() => expect(handle.hydrated).toBe(true));
    await settle();
    expect(saves(shell)).toHaveLength(1);
    act(() => handle.dispatch({ type: 'move', id: 'nope', to: 0 }));
    await settle();
    expect(saves(shell)).toHaveLength(1);
    const before = handle.state;
    act(() => handle.dispatch({ type: 'celebrationDone' }));
    await settle();
    expect(saves(shell)).toEqual([savedText(before), savedText(before)]);
    act(() => {
      handle.dispatch({ type: 'add', text: 'one' });
      handle.dispatch({ type: 'fold' });
    });
    await settle();
    expect(saves(shell)).toHaveLength(3);
    expect(saves(shell)[2]).toBe(savedText(handle.state));
    expect(handle.state.folded).toBe(true);
  });

  const ASIDE = '/home/u/.local/share/quillet/tillet.corrupt.1778745600000.json';
  const commands = (shell: ReturnType<typeof installFakeShell>) =>
    shell.calls.map((c) => c.cmd).filter((cmd) => !cmd.startsWith('shell:'));

  it.each<{ label: string; handlers: Record<string, FakeHandler>; reason: string }>([
    { label: 'a failed read', handlers: { load_state: () => Promise.reject('EACCES') }, reason: 'EACCES' },
    {
      label: 'a failed set-aside',
      handlers: { load_state: () => '{', quarantine_state: () => Promise.reject('EROFS') },
      reason: "it wasn't valid JSON",
    },
  ])(
    'after $label nothing is written at hydration; the first change sets the stored list aside, then saves',
    async ({ handlers, reason }) => {
      const { shell, handle } = await mount(handlers);
      await vi.waitFor(() => expect(handle.hydrated).toBe(true));
      expect(handle.notice).toMatch(/^Couldn't/);
      await settle();
      expect(saves(shell)).toEqual([]);

      const setAside = deferred<string>();
      shell.handle('quarantine_state', () => setAside.promise);
      shell.calls.length = 0;
      act(() => handle.dispatch({ type: 'add', text: 'first' }));
      const first = handle.state;
      act(() => handle.dispatch({ type: 'add', text: 'second' }));
      await settle();
      expect(commands(shell)).toEqual(['quarantine_state']);
      await act(async () => setAside.resolve(ASIDE));
      await act(async () => expect(await handle.pendingSave.current).toBe(true));
      expect(handle.notice).toBe(`Couldn't read your saved list (${reason}). The old copy is kept at ${ASIDE}.`);

      act(() => handle.dispatch({ type: 'add', text: 'third' }));
      await act(async () => expect(await handle.pendingSave.current).toBe(true));
      expect(commands(shell)).toEqual(['quarantine_state', 'save_state', 'save_state', 'save_state']);
      expect(saves(shell).slice(0, 2)).toEqual([savedText(first), expect.stringContaining('"second"')]);
      expect(saves(shell)[2]).toBe(savedText(handle.state));
    },
  );

  it('a failed set-aside saves nothing and keeps the change in the window; the next change tries again', async () => {
    const { shell, handle } = await mount({ load_state: () => Promise.reject('stream did not contain valid UTF-8') });
    await vi.waitFor(() => expect(handle.hydrated).toBe(true));
    shell.handle('quarantine_state', () => Promise.reject('Permission denied (os error 13)'));
    act(() => handle.dispatch({ type: 'add', text: 'kept here' }));
    await act(async () => expect(await handle.pendingSave.current).toBe(false));
    expect(handle.notice).toBe(`${SAVE_FAILED}Permission denied (os error 13)`);
    expect(saves(shell)).toEqual([]);
    expect(handle.state.tillet.items.map((i) => i.text)).toEqual(['kept here']);

    shell.handle('quarantine_state', () => ASIDE);
    act(() => handle.dispatch({ type: 'toggle', id: handle.state.tillet.items[0]!.id }));
    await act(async () => expect(await handle.pendingSave.current).toBe(true));
    expect(commands(shell).filter((cmd) => cmd !== 'load_state')).toEqual([
      'quarantine_state',
      'quarantine_state',
      'save_state',
    ]);
    expect(saves(shell)).toEqual([savedText(handle.state)]);
    expect(handle.notice).toBe(
      `Couldn't read your saved list (stream did not contain valid UTF-8). The old copy is kept at ${ASIDE}.`,
    );
  });

  it('a stored list that is gone by the first change leaves nothing to set aside, and the save goes ahead', async () => {
    const { shell, handle } = await mount({ load_state: () => Promise.reject('Input/output error (os error 5)') });
    await vi.waitFor(() => expect(handle.hydrated).toBe(true));
    const shown = handle.notice;
    shell.handle('load_state', () => null);
    shell.handle('quarantine_state', () => Promise.reject('No such file or directory (os error 2)'));
    act(() => handle.dispatch({ type: 'add', text: 'first' }));
    await act(async () => expect(await handle.pendingSave.current).toBe(true));
    expect(saves(shell)).toEqual([savedText(handle.state)]);
    expect(handle.notice).toBe(shown);
  });

  it('in a plain browser a text left unread in place is copied aside before the first save writes over it', async () => {
    localStorage.setItem(STORAGE_KEY, 'oops');
    const setItem = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('quota exceeded', 'QuotaExceededError');
    });
    const handle: Partial<Handle> = {};
    render(<Harness handle={handle} />);
    await vi.waitFor(() => expect(handle.hydrated).toBe(true));
    expect(handle.notice).toMatch(/couldn't set it aside either \(quota exceeded\)/);
    setItem.mockRestore();
    act(() => handle.dispatch?.({ type: 'add', text: 'new' }));
    await act(async () => expect(await handle.pendingSave?.current).toBe(true));
    const corrupt = Object.keys(localStorage).filter((key) => key.startsWith(`${STORAGE_KEY}.corrupt.`));
    expect(corrupt.map((key) => localStorage.getItem(key))).toEqual(['oops']);
    expect(localStorage.getItem(STORAGE_KEY)).toBe(savedText(handle.state as AppState));
    expect(handle.notice).toBe(
      `Couldn't read your saved list (it wasn't valid JSON). The old copy is kept at browser storage, under "${corrupt[0]}".`,
    );
  });

  it('a browser-era list whose move failed is shown, and the next change carries it into the file', async () => {
    const list = JSON.stringify({
      version: 1,
      tillet: { id: '4242', startedAt: '2026-05-14T07:00:00.000Z', celebrated: false, items: [] },
      celebrating: false,
      archive: [],
      past: [],
      folded: false,
    });
    const browserList = savedText(appReducer(JSON.parse(list) as AppState, { type: 'add', text: 'from the browser' }));
    localStorage.setItem(STORAGE_KEY, browserList);
    const { shell, handle } = await mount({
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

    shell.handle('save_state', () => null);
    act(() => handle.dispatch({ type: 'add', text: 'added here' }));
    await act(async () => expect(await handle.pendingSave.current).toBe(true));
    expect(saves(shell)).toEqual([browserList, savedText(handle.state)]);
    expect(JSON.parse(String(saves(shell)[1])).tillet.items.map((i: { text: string }) => i.text)).toEqual([
      'from the browser',
      'added here',
    ]);
    expect(localStorage.getItem(STORAGE_KEY)).toBe(browserList);
  });

  it('pendingSave follows the latest save; a failure shows its notice and stays until dismissed', async () => {
    const { shell, handle } = await mount({ load_state: () => null });
    await vi.waitFor(() => expect(handle.hydrated).toBe(true));
    await expect(handle.pendingSave.current).resolves.toBe(true);

    const slow = deferred<null>();
    shell.handle('save_state', () => slow.promise);
    act(() => handle.dispatch({ type: 'add', text: 'a' }));
    const first = handle.pendingSave.current;
    await settle();
    shell.handle('save_state', () => Promise.reject('No space left on device'));
    act(() => handle.dispatch({ type: 'add', text: 'b' }));
    expect(handle.pendingSave.current).not.toBe(first);
    await act(async () => expect(await handle.pendingSave.current).toBe(false));
    expect(handle.notice).toBe("Couldn't save — your list is only in this window. No space left on device");

    shell.handle('save_state', () => null);
    act(() => handle.dispatch({ type: 'add', text: 'c' }));
    await act(async () => expect(await handle.pendingSave.current).toBe(true));
    slow.resolve(null);
    await act(async () => expect(await first).toBe(true));
    expect(handle.notice).toMatch(/^Couldn't save/);
  });

  it('in a plain browser an unreadable text is set aside and the fresh state written over it', async () => {
    localStorage.setItem(STORAGE_KEY, 'oops');
    const handle: Partial<Handle> = {};
    render(<Harness handle={handle} />);
    await vi.waitFor(() => expect(handle.hydrated).toBe(true));
    await act(async () => {
      await handle.pendingSave?.current;
    });
    expect(localStorage.getItem(STORAGE_KEY)).toBe(savedText(handle.state as AppState));
    const corrupt = Object.keys(localStorage).filter((key) => key.startsWith(`${STORAGE_KEY}.corrupt.`));
    expect(corrupt.map((key) => localStorage.getItem(key))).toEqual(['oops']);
    expect(handle.notice).toBe(
      `Couldn't read your saved list (it wasn't valid JSON). The old copy is kept at browser storage, under "${corrupt[0]}".`,
    );
  });

  it('drops a load that completes after unmounting', async () => {
    const gate = deferred<string | null>();
    const { shell, handle, view } = await mount({ load_state: () => gate.promise });
    view.unmount();
    await act(async () => gate.resolve(null));
    expect(handle.hydrated).toBe(false);
    expect(saves(shell)).toEqual([]);
  });
});
