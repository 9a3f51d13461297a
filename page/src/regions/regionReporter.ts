import { inNativeShell, loadCommandCaller, loadWebviewWindowModule, type CommandCaller } from '../shellBridge';

/**
 * The parts of the page that take the mouse inside the shell. The notice bar is among them so that
 * its Dismiss button can be clicked; without it the pointer test would let the click fall through.
 */
export const INTERACTIVE_SELECTOR = '.printer, .paper-shadow, .ball-grip, .toss, .notice';

export interface Region {
  x: number;
  y: number;
  w: number;
  h: number;
}

// A hidden or unrendered element never takes the pointer on the page, so its rectangle must not
// take it from the desktop either (the hidden paper under the ball, the folded paper at 0,0).
function shown(el: Element): Region | null {
  const box = el.getBoundingClientRect();
  if (box.width <= 0 || box.height <= 0) return null;
  if (getComputedStyle(el).visibility !== 'visible') return null;
  return { x: box.left, y: box.top, w: box.width, h: box.height };
}

export function interactiveRegions(root: ParentNode = document): Region[] {
  const regions: Region[] = [];
  for (const el of root.querySelectorAll(INTERACTIVE_SELECTOR)) {
    const region = shown(el);
    if (region) regions.push(region);
  }
  return regions;
}

const WATCHED_ATTRIBUTES = ['class', 'data-gone', 'data-crumpling', 'data-folded'];

/**
 * Inside the shell, keeps the native list of interactive rectangles current and lets the mouse
 * pass through the window while the pointer is over nothing interactive. Returns the stop function.
 */
export function startRegionReporter(): () => void {
  if (!inNativeShell()) return () => {};

  let stopped = false;
  let passThrough = false;
  let framePending = false;
  const cleanUp: Array<() => void> = [];
  let call: CommandCaller | null = null;

  const send = (cmd: string, args: Record<string, unknown>) => {
    call?.(cmd, args).catch(() => {});
  };

  const reportRegions = () => send('update_regions', { regions: interactiveRegions() });

  const scheduleReport = () => {
    if (framePending) return;
    framePending = true;
    requestAnimationFrame(() => {
      framePending = false;
      if (!stopped) reportRegions();
    });
  };

  const pointerTest = (e: PointerEvent) => {
    if (e.buttons !== 0) return;
    const hit = document.elementFromPoint(e.clientX, e.clientY);
    const ignore = hit === null || hit.closest(INTERACTIVE_SELECTOR) === null;
    if (ignore === passThrough) return;
    passThrough = ignore;
    send('set_click_through', { ignore });
  };

  const setUp = async () => {
    const [caller, windowModule] = await Promise.all([loadCommandCaller(), loadWebviewWindowModule()]);
    if (stopped) return;
    call = caller;
    const unlisten = await windowModule.getCurrentWebviewWindow().listen<unknown>('click-through', (e) => {
      passThrough = e.payload === true;
    });
    if (stopped) {
      unlisten();
      return;
    }
    cleanUp.push(unlisten);

    window.addEventListener('pointermove', pointerTest);
    cleanUp.push(() => window.removeEventListener('pointermove', pointerTest));

    const resize = new ResizeObserver(scheduleReport);
    resize.observe(document.body);
    cleanUp.push(() => resize.disconnect());

    const mutations = new MutationObserver(scheduleReport);
    mutations.observe(document.body, {
      childList: true,
      subtree: true,
      attributes: true,
      attributeFilter: WATCHED_ATTRIBUTES,
    });
    cleanUp.push(() => mutations.disconnect());

    window.addEventListener('pointerup', scheduleReport);
    cleanUp.push(() => window.removeEventListener('pointerup', scheduleReport));

    reportRegions();
  };

  setUp().catch(() => {});

  return () => {
    stopped = true;
    for (const undo of cleanUp) undo();
    cleanUp.length = 0;
  };
}
