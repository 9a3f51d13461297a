// The page's own door to the native shell (not the shell's code): asks whether the shell is there and reaches
// the shell's page-side modules (shell/bridge/*.ts), which talk to the bridge object of shell/inject/bridge.js.
import type { CommandArgs } from '@shell/bridge/core';

export type { ShellEvent } from '@shell/bridge/core';

/** Calls a native command by name; completes with its JSON reply or fails with its error value. */
export type CommandCaller = (cmd: string, args?: CommandArgs) => Promise<unknown>;

/** True when the shell's bridge object is on the page; asked afresh at each use. */
export function inNativeShell(): boolean {
  return typeof window !== 'undefined' && window.__QUILLET_SHELL__ !== undefined;
}

/** Wraps a module load so that it is started at most once; the first outcome, failure included, stays. */
export function rememberLoad<T>(load: () => Promise<T>): () => Promise<T> {
  let remembered: Promise<T> | undefined;
  return () => (remembered ??= load());
}

const loadCore = rememberLoad(() => import('@shell/bridge/core'));
const loadWindow = rememberLoad(() => import('@shell/bridge/window'));

/** Completes with the command caller; callers ask `inNativeShell` first. */
export function loadCommandCaller(): Promise<CommandCaller> {
  return loadCore().then((core) => core.invoke);
}

/** Calls a native command through the command module, loaded on first use; callers ask `inNativeShell` first. */
export async function invoke(cmd: string, args?: CommandArgs): Promise<unknown> {
  const call = await loadCommandCaller();
  return call(cmd, args);
}

/** Inside the shell, starts loading the window module unless that has begun already. */
export function preloadWindowModule(): void {
  if (!inNativeShell()) return;
  loadWindow().catch(() => {});
}

/** Inside the shell, moves the window with the pointer; a press before the module arrives drags when it does. */
export function startWindowDrag(): void {
  if (!inNativeShell()) return;
  preloadWindowModule();
  loadWindow()
    .then((mod) => mod.getCurrentWindow().startDragging())
    .catch(() => {});
}

/** Inside the shell, asks the native side to end the program; in a plain browser completes at once. */
export async function quitApp(): Promise<void> {
  if (!inNativeShell()) return;
  await invoke('quit');
}

/** The module for the current web-view window's events, loaded on first use. */
export const loadWebviewWindowModule = rememberLoad(() => import('@shell/bridge/webviewWindow'));

/** The module for native popup menus, loaded on first use. */
export const loadMenuModule = rememberLoad(() => import('@shell/bridge/menu'));
