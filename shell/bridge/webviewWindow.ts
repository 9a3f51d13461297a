import { listen, WINDOW_LABEL, type EventHandler } from './core';

export interface ShellWebviewWindow {
  readonly label: string;
  /** Registers a handler for a native event delivered to this window; completes with its removal. */
  listen<T = unknown>(event: string, handler: EventHandler<T>): Promise<() => void>;
}

const current: ShellWebviewWindow = {
  label: WINDOW_LABEL,
  listen: (event, handler) => listen(event, handler),
};

export function getCurrentWebviewWindow(): ShellWebviewWindow {
  return current;
}
