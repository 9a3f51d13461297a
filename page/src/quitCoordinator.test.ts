import { describe, expect, it, vi } from 'vitest';
import { makeQuitCoordinator } from './quitCoordinator';

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe('the quit coordinator', () => {
  it('commits the focused field, prints in, then waits for the save that is latest after the print-in', async () => {
    const order: string[] = [];
    const first = deferred<boolean>();
    const second = deferred<boolean>();
    const printIn = deferred<void>();
    let latest = Promise.resolve(true);
    const quit = vi.fn(async () => void order.push('quit'));
    const onQuit = makeQuitCoordinator({
      commitFocused: () => {
        order.push('commit');
        latest = first.promise;
      },
      latestSave: () => latest,
      quit,
    });

    const done = onQuit(() => {
      order.push('print-in');
      return printIn.promise;
    });
    await settle();
    latest = second.promise;
    printIn.resolve();
    await settle();
    first.resolve(true);
    await settle();
    expect(quit).not.toHaveBeenCalled();
    second.resolve(true);
    await done;
    expect(order).toEqual(['commit', 'print-in', 'quit']);
  });

  it('does not quit after a failed latest save, and quits once a later save has succeeded', async () => {
    let latest = Promise.resolve(false);
    const quit = vi.fn(async () => {});
    const onQuit = makeQuitCoordinator({ commitFocused: () => {}, latestSave: () => latest, quit });

    await expect(onQuit(async () => {})).resolves.toBeUndefined();
    expect(quit).not.toHaveBeenCalled();

    latest = Promise.resolve(true);
    await onQuit(async () => {});
    expect(quit).toHaveBeenCalledTimes(1);
  });

  it('ends with the failure of the print-in or of the quit call', async () => {
    const quit = vi.fn(async () => {
      throw 'command quit not found';
    });
    const onQuit = makeQuitCoordinator({ commitFocused: () => {}, latestSave: async () => true, quit });
    await expect(onQuit(async () => {})).rejects.toBe('command quit not found');
    await expect(onQuit(() => Promise.reject(new Error('no paper')))).rejects.toThrow('no paper');
    expect(quit).toHaveBeenCalledTimes(1);
  });
});
