// The shell's page-side command module, bundled with the page and loaded only inside the shell: typed calls over
// the bridge object that shell/inject/bridge.js defines. The page reaches it through page/src/shellBridge.ts.

/** One native event as the shell delivers it to a handler. */
export interface ShellEvent<T = unknown> {
  event: string;
  payload: T;
}

export type EventHandler<T = unknown> = (event: ShellEvent<T>) => void;

export type CommandArgs = Record<string, unknown>;

/** The object the shell's injected script puts on every page it loads. */
export interface ShellBridge {
  /** Resolves with the reply's JSON value; rejects with the error text (a plain string). */
  invoke(cmd: string, args?: CommandArgs): Promise<unknown>;
  /** Registers a handler for a native event; returns a function that removes it. */
  listen(event: string, handler: EventHandler): () => void;
}

declare global {
  interface Window {
    __QUILLET_SHELL__?: ShellBridge;
  }
}

export const NO_SHELL = 'the native shell is not present';

/** The label of the program's one window. */
export const WINDOW_LABEL = 'tillet';

function shell(): ShellBridge | undefined {
  return window.__QUILLET_SHELL__;
}

/** Calls a program command or a `shell:` operation; fails with the shell's error text. */
export function invoke<T = unknown>(cmd: string, args: CommandArgs = {}): Promise<T> {
  const bridge = shell();
  if (!bridge) return Promise.reject(NO_SHELL);
  try {
    return bridge.invoke(cmd, args) as Promise<T>;
  } catch (err) {
    return Promise.reject(err);
  }
}

const listeners = new Map<string, number>();

/**
 * Registers `handler` for the native event `event` and completes with a function that removes it.
 * The shell emits only events somebody listens to, so the first handler of a name announces it and
 * the last one to go withdraws it.
 */
export async function listen<T = unknown>(event: string, handler: EventHandler<T>): Promise<() => void> {
  const bridge = shell();
  if (!bridge) throw NO_SHELL;
  const remove = bridge.listen(event, handler as EventHandler);
  const count = listeners.get(event) ?? 0;
  listeners.set(event, count + 1);
  if (count === 0) {
    try {
      await invoke('shell:event|listen', { event });
    } catch (err) {
      release(event);
      remove();
      throw err;
    }
  }
  let removed = false;
  return () => {
    if (removed) return;
    removed = true;
    remove();
    if (release(event) === 0) invoke('shell:event|unlisten', { event }).catch(() => {});
  };
}

function release(event: string): number {
  const left = (listeners.get(event) ?? 1) - 1;
  if (left > 0) listeners.set(event, left);
  else listeners.delete(event);
  return left;
}

/** A native object that the shell holds by id until it is closed. */
export class Resource {
  readonly rid: number;

  constructor(rid: number) {
    this.rid = rid;
  }

  close(): Promise<void> {
    return invoke<null>('shell:resources|close', { rid: this.rid }).then(() => undefined);
  }
}
