import type { CommandArgs, EventHandler, ShellBridge } from '@shell/bridge/core';

/** Answers one command: return the reply (or a promise of it); throw a string to fail with that text. */
export type FakeHandler = (args: CommandArgs) => unknown;

export interface FakeCall {
  cmd: string;
  args: CommandArgs;
}

export interface FakeShell {
  readonly bridge: ShellBridge;
  /** Every invoke, in order, with its arguments as the native side would receive them. */
  readonly calls: FakeCall[];
  /** Replaces the handler of one command or `shell:` operation. */
  handle(cmd: string, handler: FakeHandler): void;
  /** Delivers a native event to every handler registered for it. */
  emit(event: string, payload: unknown): void;
  listenerCount(event: string): number;
  callsOf(cmd: string): CommandArgs[];
  uninstall(): void;
}

function shellDefaults(): Map<string, FakeHandler> {
  let nextRid = 1;
  return new Map<string, FakeHandler>([
    ['shell:window|start_dragging', () => null],
    ['shell:window|toggle_maximize', () => null],
    ['shell:event|listen', () => null],
    ['shell:event|unlisten', () => null],
    ['shell:menu|new', () => nextRid++],
    ['shell:menu|popup', () => null],
    ['shell:resources|close', () => null],
  ]);
}

/**
 * Puts a stand-in for the shell's bridge object on the page, as the shell's injected script would.
 * Arguments and replies travel as JSON text, as they do over the real transport; a command without
 * a handler fails with the shell's not-found text.
 */
export function installFakeShell(handlers: Record<string, FakeHandler> = {}): FakeShell {
  const table = shellDefaults();
  for (const [cmd, handler] of Object.entries(handlers)) table.set(cmd, handler);
  const calls: FakeCall[] = [];
  const listeners = new Map<string, Set<EventHandler>>();

  const bridge: ShellBridge = {
    async invoke(cmd, args) {
      let text: string;
      try {
        text = JSON.stringify({ cmd, args: args ?? {} });
      } catch (err) {
        throw err instanceof Error ? err.message : String(err);
      }
      const sent = JSON.parse(text) as FakeCall;
      calls.push(sent);
      const handler = table.get(cmd);
      if (!handler) throw `command ${cmd} not found`;
      const reply = await handler(sent.args);
      return JSON.parse(JSON.stringify(reply ?? null)) as unknown;
    },
    listen(event, handler) {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      const entry: EventHandler = (e) => handler(e);
      set.add(entry);
      return () => {
        set.delete(entry);
      };
    },
  };

  Object.defineProperty(window, '__QUILLET_SHELL__', { value: bridge, configurable: true, writable: false });

  return {
    bridge,
    calls,
    handle: (cmd, handler) => void table.set(cmd, handler),
    emit(event, payload) {
      for (const handler of [...(listeners.get(event) ?? [])]) handler({ event, payload });
    },
    listenerCount: (event) => listeners.get(event)?.size ?? 0,
    callsOf: (cmd) => calls.filter((c) => c.cmd === cmd).map((c) => c.args),
    uninstall: uninstallFakeShell,
  };
}

export function uninstallFakeShell(): void {
  delete (window as { __QUILLET_SHELL__?: ShellBridge }).__QUILLET_SHELL__;
}
