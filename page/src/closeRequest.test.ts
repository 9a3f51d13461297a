import { afterEach, describe, expect, it, vi } from 'vitest';
import { CLOSE_REQUESTED, takeOverWindowClose } from './closeRequest';
import { installFakeShell, type FakeShell } from './test/fakeShell';

let shell: FakeShell | null = null;
afterEach(() => {
  shell?.uninstall();
  shell = null;
});

describe('takeOverWindowClose', () => {
  it("inside the shell runs the page's quit for every close request, until it gives the close back", async () => {
    shell = installFakeShell();
    const onClose = vi.fn();
    const giveBack = takeOverWindowClose(onClose);
    await vi.waitFor(() => expect(shell?.listenerCount(CLOSE_REQUESTED)).toBe(1));
    expect(shell.callsOf('shell:event|listen')).toEqual([{ event: 'shell:close-requested' }]);
    shell.emit(CLOSE_REQUESTED, null);
    shell.emit(CLOSE_REQUESTED, null);
    expect(onClose).toHaveBeenCalledTimes(2);

    giveBack();
    expect(shell.listenerCount(CLOSE_REQUESTED)).toBe(0);
    await vi.waitFor(() => expect(shell?.callsOf('shell:event|unlisten')).toEqual([{ event: CLOSE_REQUESTED }]));
  });

  it('given back before the listener is in place, leaves none behind', async () => {
    shell = installFakeShell();
    const giveBack = takeOverWindowClose(vi.fn());
    giveBack();
    await vi.waitFor(() => expect(shell?.callsOf('shell:event|unlisten')).toHaveLength(1));
    expect(shell.listenerCount(CLOSE_REQUESTED)).toBe(0);
  });

  it('in a plain browser does nothing', () => {
    const giveBack = takeOverWindowClose(vi.fn());
    expect(() => giveBack()).not.toThrow();
  });
});
