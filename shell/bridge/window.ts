import { invoke, listen, WINDOW_LABEL, type EventHandler } from './core';

export interface ShellWindow {
  readonly label: string;
  /** Starts an operating-system move that follows the pointer while the primary button is down. */
  startDragging(): Promise<void>;
  toggleMaximize(): Promise<void>;
  listen<T = unknown>(event: string, handler: EventHandler<T>): Promise<() => void>;
}

const current: ShellWindow = {
  label: WINDOW_LABEL,
  startDragging: () => invoke('shell:window|start_dragging').then(() => undefined),
  toggleMaximize: () => invoke('shell:window|toggle_maximize').then(() => undefined),
  listen: (event, handler) => listen(event, handler),
};

export function getCurrentWindow(): ShellWindow {
  return current;
}
