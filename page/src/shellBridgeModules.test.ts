import { beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell } from './test/fakeShell';

async function modules() {
  vi.resetModules();
  const [core, win, webview, menu] = await Promise.all([
    import('@shell/bridge/core'),
    import('@shell/bridge/window'),
    import('@shell/bridge/webviewWindow'),
    import('@shell/bridge/menu'),
  ]);
  return { core, win, webview, menu };
}

beforeEach(() => {
  vi.resetModules();
});

describe('core', () => {
  it('fails with a plain text when the shell is absent', async () => {
    const { core } = await modules();
    await expect(core.invoke('load_state')).rejects.toBe(core.NO_SHELL);
    await expect(core.listen('click-through', () => {})).rejects.toBe(core.NO_SHELL);
  });

  it('announces an event once for all its handlers and withdraws it with the last', async () => {
    const shell = installFakeShell();
    const { webview, win } = await modules();
    const seen: unknown[] = [];
    const offA = await webview.getCurrentWebviewWindow().listen('click-through', (e) => seen.push(['a', e.payload]));
    const offB = await win.getCurrentWindow().listen('click-through', (e) => seen.push(['b', e.payload]));
    shell.emit('click-through', true);
    offA();
    offA();
    shell.emit('click-through', false);
    expect(seen).toEqual([
      ['a', true],
      ['b', true],
      ['b', false],
    ]);
    expect(shell.callsOf('shell:event|listen')).toEqual([{ event: 'click-through' }]);
    expect(shell.callsOf('shell:event|unlisten')).toEqual([]);
    offB();
    expect(shell.listenerCount('click-through')).toBe(0);
    expect(shell.callsOf('shell:event|unlisten')).toEqual([{ event: 'click-through' }]);
  });

  it('a refused listen fails and leaves no handler behind', async () => {
    const shell = installFakeShell({
      'shell:event|listen': () => {
        throw 'not allowed';
      },
    });
    const { webview } = await modules();
    await expect(webview.getCurrentWebviewWindow().listen('click-through', () => {})).rejects.toBe('not allowed');
    expect(shell.listenerCount('click-through')).toBe(0);
  });
});

describe('window', () => {
  it('drags and toggles the maximised state of the one window', async () => {
    const shell = installFakeShell();
    const { win } = await modules();
    const current = win.getCurrentWindow();
    expect(current.label).toBe('tillet');
    await current.startDragging();
    await current.toggleMaximize();
    expect(shell.calls.map((c) => c.cmd)).toEqual(['shell:window|start_dragging', 'shell:window|toggle_maximize']);
  });
});

describe('menu', () => {
  it('builds the menu from the items in order, runs the picked action of the menu shown and releases older menus', async () => {
    const shell = installFakeShell();
    const { menu } = await modules();
    const picked: string[] = [];
    const build = (tag: string) =>
      menu.Menu.new({
        items: [
          { id: 'printer-0', text: 'Fold the list away', action: () => picked.push(`${tag} fold`) },
          { id: 'printer-1', text: 'Quit Quillet', action: () => picked.push(`${tag} quit`) },
        ],
      });
    const first = await build('first');
    await first.popup();
    shell.emit('shell:menu', { id: 'printer-0' });
    const second = await build('second');
    await second.popup();
    shell.emit('shell:menu', { id: 'printer-1' });
    shell.emit('shell:menu', { id: 'printer-9' });
    expect(picked).toEqual(['first fold', 'second quit']);
    expect(shell.callsOf('shell:menu|new')).toEqual([
      {
        items: [
          { id: 'printer-0', text: 'Fold the list away' },
          { id: 'printer-1', text: 'Quit Quillet' },
        ],
      },
      {
        items: [
          { id: 'printer-0', text: 'Fold the list away' },
          { id: 'printer-1', text: 'Quit Quillet' },
        ],
      },
    ]);
    expect(shell.callsOf('shell:menu|popup')).toEqual([{ rid: first.rid }, { rid: second.rid }]);
    expect(shell.callsOf('shell:event|listen')).toEqual([{ event: 'shell:menu' }]);
    await second.close();
    shell.emit('shell:menu', { id: 'printer-1' });
    expect(picked).toHaveLength(2);
    expect(shell.callsOf('shell:resources|close')).toEqual([{ rid: first.rid }, { rid: second.rid }]);
  });
});
