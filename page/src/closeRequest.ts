import { inNativeShell, loadWebviewWindowModule } from './shellBridge';

/** The window manager's close request (its close key, Alt+F4 under most), as the shell tells the page. */
export const CLOSE_REQUESTED = 'shell:close-requested';

/**
 * Inside the shell, takes the window manager's close requests over: each runs `onClose` and the window stays
 * open; `onClose` ends the program itself or keeps it. Until the listener is in place (and in a plain browser)
 * the window closes as it would without a page. Returns a function that gives the close back.
 */
export function takeOverWindowClose(onClose: () => void): () => void {
  if (!inNativeShell()) return () => {};
  let stopped = false;
  let unlisten: (() => void) | null = null;
  loadWebviewWindowModule()
    .then((mod) => mod.getCurrentWebviewWindow().listen(CLOSE_REQUESTED, () => onClose()))
    .then((remove) => {
      if (stopped) remove();
      else unlisten = remove;
    })
    .catch(() => {});
  return () => {
    stopped = true;
    unlisten?.();
  };
}
