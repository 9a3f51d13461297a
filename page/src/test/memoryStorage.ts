import type { SavedListStorage } from '../savedState/storage';

export type StorageOperation = keyof SavedListStorage;

/** A saved-list storage in memory, for tests: what it holds, what it was asked, and switches to fail. */
export interface MemoryStorage extends SavedListStorage {
  /** The stored text, as `readSaved` gives it; null when nothing is stored. */
  stored: string | null;
  /** A list left in browser storage, which `migrateBrowserSave` moves into `stored`. */
  browserCopy: string | null;
  /** Every call, in order, by operation. */
  readonly calls: StorageOperation[];
  /** Every text that `writeSaved` was given, in order, whether or not the write succeeded. */
  readonly writes: string[];
  /** The copies set aside, in order; the n-th lies at the place `aside n`. */
  readonly asides: string[];
  /** Switches: an operation listed here fails with this value (a text, as the native side fails) until deleted. */
  readonly failing: Partial<Record<StorageOperation, unknown>>;
  /** Holds the next call of the operation until the returned function is called; it then runs as usual. */
  hold(operation: StorageOperation): () => void;
}

export function memoryStorage(stored: string | null = null): MemoryStorage {
  const held = new Map<StorageOperation, Promise<void>>();

  const run = async <T>(operation: StorageOperation, body: () => T): Promise<T> => {
    storage.calls.push(operation);
    const gate = held.get(operation);
    held.delete(operation);
    if (gate) await gate;
    if (operation in storage.failing) throw storage.failing[operation];
    return body();
  };
  const putAside = (text: string): string => {
    storage.asides.push(text);
    return `aside ${storage.asides.length}`;
  };

  const storage: MemoryStorage = {
    stored,
    browserCopy: null,
    calls: [],
    writes: [],
    asides: [],
    failing: {},
    hold(operation) {
      let release!: () => void;
      held.set(operation, new Promise<void>((resolve) => (release = resolve)));
      return release;
    },
    readSaved: () => run('readSaved', () => storage.stored),
    writeSaved(text) {
      storage.writes.push(text);
      return run('writeSaved', () => {
        storage.stored = text;
        return null;
      });
    },
    quarantineSaved: (text) => run('quarantineSaved', () => putAside(text)),
    quarantineStored: () =>
      run('quarantineStored', () => {
        if (storage.stored === null) return null;
        const place = putAside(storage.stored);
        storage.stored = null;
        return place;
      }),
    migrateBrowserSave: () =>
      run('migrateBrowserSave', () => {
        const text = storage.browserCopy;
        if (text === null || text === '') return null;
        storage.stored = text;
        storage.browserCopy = null;
        return text;
      }),
  };
  return storage;
}
