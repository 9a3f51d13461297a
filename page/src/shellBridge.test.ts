import { beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell } from './test/fakeShell';

// Counts how often each bridge module is evaluated, i.e. requested, and lets a test hold the
// window module back to see what happens before it arrives.
const loads = {
  core: 0,
  window: 0,
  windowGate: null as Promise<void> | null,
  windowFails: false,
};

async function freshBridge() {
  vi.resetModules();
  vi.doMock('@shell/bridge/core', async (importOriginal) => {
    loads.core += 1;
    return importOriginal();
  });
  vi.doMock('@shell/bridge/window', async (importOriginal) => {
    loads.window += 1;
    if (loads.windowGate) await loads.windowGate;
    if (loads.windowFails) throw new Error('module script failed to load');
    return importOriginal();
  });
  return import('./shellBridge');
}

function deferred() {
  let resolve!: () => void;
  const promise = new Promise<void>((r) => (resolve = r));
  return { promise, resolve };
}

// Long enough for a requested module to be resolved and evaluated.
const settle = () => new Promise((r) => setTimeout(r, 50));

beforeEach(() => {
  loads.core = 0;
  loads.window = 0;
  loads.windowGate = null;
  loads.windowFails = false;
});

describe('in a plain browser', () => {
  it('requests no module and does nothing; quitApp completes at once', async () => {
    const bridge = await freshBridge();
    expect(bridge.inNativeShell()).toBe(false);
    bridge.preloadWindowModule();
    bridge.startWindowDrag();
    await expect(bridge.quitApp()).resolves.toBeUndefined();
    await settle();
    expect(loads).toMatchObject({ core: 0, window: 0 });
  });
});

describe('inside the shell', () => {
  it('asks for the bridge object afresh at each use', async () => {
    const bridge = await freshBridge();
    expect(bridge.inNativeShell()).toBe(false);
    installFakeShell();
    expect(bridge.inNativeShell()).toBe(true);
  });

  it('shares one command module load among overlapping first uses', async () => {
    const shell = installFakeShell({ load_state: () => 'saved text' });
    const bridge = await freshBridge();
    const [a, b] = await Promise.all([bridge.loadCommandCaller(), bridge.loadCommandCaller()]);
    expect(a).toBe(b);
    expect(loads.core).toBe(1);
    await expect(a('load_state')).resolves.toBe('saved text');
    await expect(a('save_state', { contents: 'x' })).rejects.toBe('command save_state not found');
    expect(shell.calls).toEqual([
      { cmd: 'load_state', args: {} },
      { cmd: 'save_state', args: { contents: 'x' } },
    ]);
  });

  it('starts a drag pressed before the window module arrived once it arrives, loading it once', async () => {
    const shell = installFakeShell();
    const gate = deferred();
    loads.windowGate = gate.promise;
    const bridge = await freshBridge();
    bridge.preloadWindowModule();
    bridge.startWindowDrag();
    bridge.preloadWindowModule();
    await settle();
    expect(shell.callsOf('shell:window|start_dragging')).toHaveLength(0);
    gate.resolve();
    await vi.waitFor(() => expect(shell.callsOf('shell:window|start_dragging')).toHaveLength(1));
    expect(loads.window).toBe(1);
  });

  it('keeps a failed window module load failed and ignores the failure', async () => {
    const shell = installFakeShell();
    loads.windowFails = true;
    const bridge = await freshBridge();
    bridge.startWindowDrag();
    await vi.waitFor(() => expect(loads.window).toBe(1));
    await settle();
    bridge.startWindowDrag();
    bridge.preloadWindowModule();
    await settle();
    expect(loads.window).toBe(1);
    expect(shell.callsOf('shell:window|start_dragging')).toEqual([]);
  });

  it('quitApp calls quit without arguments and fails when quit fails', async () => {
    const shell = installFakeShell({ quit: () => null });
    const bridge = await freshBridge();
    await expect(bridge.quitApp()).resolves.toBeUndefined();
    expect(shell.calls).toEqual([{ cmd: 'quit', args: {} }]);
    shell.handle('quit', () => {
      throw 'window is gone';
    });
    await expect(bridge.quitApp()).rejects.toBe('window is gone');
  });
});

describe('rememberLoad', () => {
  it('starts a load once and keeps its failure', async () => {
    const { rememberLoad } = await freshBridge();
    const load = vi.fn(() => Promise.reject(new Error('offline')));
    const remembered = rememberLoad(load);
    const first = remembered();
    const second = remembered();
    expect(second).toBe(first);
    await expect(first).rejects.toThrow('offline');
    await expect(remembered()).rejects.toThrow('offline');
    expect(load).toHaveBeenCalledTimes(1);
  });
});
