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
      saveAgain: async () => true,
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

  it('makes a failed latest save again before it gives up, and quits once a save has succeeded', async () => {
    let latest = Promise.resolve(false);
    const againOutcomes = [false, true];
    const saveAgain = vi.fn(() => (latest = Promise.resolve(againOutcomes.shift() ?? false)));
    const quit = vi.fn(async () => {});
    const onQuit = makeQuitCoordinator({ commitFocused: () => {}, latestSave: () => latest, saveAgain, quit });

    // The disk is still full: the second try fails too, and the program stays.
    await expect(onQuit(async () => {})).resolves.toBeUndefined();
    expect(saveAgain).toHaveBeenCalledTimes(1);
    expect(quit).not.toHaveBeenCalled();

    // Room again: the next quit's second try succeeds, and the program ends.
    await onQuit(async () => {});
    expect(saveAgain).toHaveBeenCalledTimes(2);
    expect(quit).toHaveBeenCalledTimes(1);

    // A latest save that succeeded is not made again.
    await onQuit(async () => {});
    expect(saveAgain).toHaveBeenCalledTimes(2);
    expect(quit).toHaveBeenCalledTimes(2);
  });

  it('ends with the failure of the print-in or of the quit call', async () => {
    const quit = vi.fn(async () => {
      throw 'command quit not found';
    });
    const onQuit = makeQuitCoordinator({
      commitFocused: () => {},
      latestSave: async () => true,
      saveAgain: async () => true,
      quit,
    });
    await expect(onQuit(async () => {})).rejects.toBe('command quit not found');
    await expect(onQuit(() => Promise.reject(new Error('no paper')))).rejects.toThrow('no paper');
    expect(quit).toHaveBeenCalledTimes(1);
  });
});
