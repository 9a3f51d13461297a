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

// One side of an `inset()` clip in pixels: a length, or a percentage of the box's size.
function insetPx(value: string | undefined, size: number): number {
  if (!value) return 0;
  const n = parseFloat(value);
  if (!Number.isFinite(n)) return 0;
  return value.endsWith('%') ? (n / 100) * size : n;
}

// The part of `box` that an element's `clip-path: inset(...)` leaves (the paper while it prints out or in,
// which hides what the printer has not fed out yet and takes no pointer there).
function clipped(el: Element, box: Region): Region {
  const clip = /^inset\(([^)]*)\)/.exec(getComputedStyle(el).clipPath ?? '');
  if (!clip) return box;
  const [t, r = t, b = t, l = r] = ((clip[1] ?? '').split(' round ')[0] ?? '').trim().split(/\s+/);
  const own = el.getBoundingClientRect();
  const left = Math.max(box.x, own.left + insetPx(l, own.width));
  const top = Math.max(box.y, own.top + insetPx(t, own.height));
  const right = Math.min(box.x + box.w, own.right - insetPx(r, own.width));
  const bottom = Math.min(box.y + box.h, own.bottom - insetPx(b, own.height));
  return { x: left, y: top, w: Math.max(0, right - left), h: Math.max(0, bottom - top) };
}

// A hidden or unrendered element never takes the pointer on the page, so its rectangle must not
// take it from the desktop either (the hidden paper under the ball, the folded paper at 0,0).
function shown(el: Element): Region | null {
  const box = el.getBoundingClientRect();
  if (box.width <= 0 || box.height <= 0) return null;
  if (getComputedStyle(el).visibility !== 'visible') return null;
  let region: Region = { x: box.left, y: box.top, w: box.width, h: box.height };
  for (let e: Element | null = el; e && e !== document.body; e = e.parentElement) region = clipped(e, region);
  return region.w > 0 && region.h > 0 ? region : null;
}

// Whether anything in the page is animating: the print-out and print-in, the crumple, the ball's flight.
function animating(): boolean {
  if (typeof document.getAnimations !== 'function') return false;
  return document.getAnimations().some((a) => a.pending || a.playState === 'running');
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
      if (stopped) return;
      reportRegions();
      // Animations move the parts without any trigger: follow them frame by frame until they end, so that the
      // last report has the layout they leave.
      if (animating()) scheduleReport();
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
