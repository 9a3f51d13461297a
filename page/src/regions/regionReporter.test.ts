import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, type FakeShell } from '../test/fakeShell';
import { INTERACTIVE_SELECTOR, startRegionReporter } from './regionReporter';

let frames: FrameRequestCallback[] = [];
const runFrame = () => {
  const due = frames;
  frames = [];
  for (const cb of due) cb(performance.now());
};

class FakeResizeObserver {
  static live = 0;
  constructor(private readonly cb: () => void) {}
  observe() {
    FakeResizeObserver.live += 1;
  }
  disconnect() {
    FakeResizeObserver.live -= 1;
  }
  fire() {
    this.cb();
  }
}

function rect(x: number, y: number, w: number, h: number): DOMRect {
  return { x, y, left: x, top: y, width: w, height: h, right: x + w, bottom: y + h, toJSON: () => ({}) } as DOMRect;
}

function place(el: HTMLElement, x: number, y: number, w: number, h: number) {
  el.getBoundingClientRect = () => rect(x, y, w, h);
}

/** A stage as the page draws it: printer, paper with a row, a hidden ball, an unrendered button. */
function buildPage() {
  document.body.innerHTML = `
    <div class="stage">
      <div class="printer"><button class="power"></button></div>
      <div class="stage-paper"><div class="paper-shadow"><div class="row">x</div></div></div>
      <button class="ball-grip" style="visibility:hidden"></button>
      <button class="toss"></button>
    </div>
    <div class="transparent"></div>`;
  const q = (s: string) => document.querySelector<HTMLElement>(s)!;
  place(q('.printer'), 47, 14, 366, 26);
  place(q('.paper-shadow'), 60, 31, 340.5, 600.25);
  place(q('.ball-grip'), 200, 300, 64, 64);
  place(q('.toss'), 0, 0, 0, 0);
  return q;
}

function move(target: Element | null, buttons = 0) {
  document.elementFromPoint = () => target;
  window.dispatchEvent(new MouseEvent('pointermove', { buttons, clientX: 5, clientY: 5 }));
}

let shell: FakeShell;
const running: Array<() => void> = [];
beforeEach(() => {
  frames = [];
  FakeResizeObserver.live = 0;
  vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => frames.push(cb));
  vi.stubGlobal('ResizeObserver', FakeResizeObserver);
});
afterEach(() => {
  for (const stop of running.splice(0)) stop();
  document.body.innerHTML = '';
});

async function started() {
  shell = installFakeShell({ update_regions: () => null, set_click_through: () => null });
  const stop = startRegionReporter();
  running.push(stop);
  await vi.waitFor(() => expect(shell.callsOf('update_regions')).toHaveLength(1));
  return stop;
}

describe('startRegionReporter', () => {
  it('does nothing at all in a plain browser', async () => {
    const add = vi.spyOn(window, 'addEventListener');
    buildPage();
    const stop = startRegionReporter();
    await new Promise((r) => setTimeout(r, 20));
    expect(add).not.toHaveBeenCalled();
    expect(frames).toHaveLength(0);
    expect(() => stop()).not.toThrow();
  });

  it('reports the shown interactive elements once at start, leaving hidden and unrendered ones out', async () => {
    buildPage();
    await started();
    expect(shell.callsOf('update_regions')[0]).toEqual({
      regions: [
        { x: 47, y: 14, w: 366, h: 26 },
        { x: 60, y: 31, w: 340.5, h: 600.25 },
      ],
    });
    expect(shell.listenerCount('click-through')).toBe(1);
  });

  it('sends one update_regions for ten triggers within one frame', async () => {
    const q = buildPage();
    await started();
    // Each mutation record batch is delivered in its own microtask, so these are ten separate triggers.
    const mutations = [
      () => q('.stage-paper').toggleAttribute('data-folded'),
      () => q('.stage-paper').toggleAttribute('data-folded'),
      () => q('.stage').append(document.createElement('span')),
      () => (q('.toss').className = 'toss later'),
      () => q('.stage-paper').toggleAttribute('data-crumpling'),
    ];
    for (const mutate of mutations) {
      mutate();
      await Promise.resolve();
      window.dispatchEvent(new MouseEvent('pointerup'));
    }
    expect(frames).toHaveLength(1);
    runFrame();
    expect(shell.callsOf('update_regions')).toHaveLength(2);
    q('.stage-paper').setAttribute('data-gone', 'true');
    await Promise.resolve();
    runFrame();
    expect(shell.callsOf('update_regions')).toHaveLength(3);
  });

  it('reports a paper clipped by its print-out only as far as it shows, and not at all while nothing shows', async () => {
    const q = buildPage();
    place(q('.stage-paper'), 50, 24, 360, 610);
    const styleOf = window.getComputedStyle.bind(window);
    let clip = 'inset(0px -80px 60% -80px)';
    vi.spyOn(window, 'getComputedStyle').mockImplementation((el: Element) => {
      const style = styleOf(el);
      if (!el.classList.contains('stage-paper')) return style;
      return new Proxy(style, { get: (t, k) => (k === 'clipPath' ? clip : Reflect.get(t, k)) });
    });
    await started();
    // 60% of the host's 610 px are clipped away at the bottom: the paper shows down to 24 + 244.
    const { regions } = shell.callsOf('update_regions')[0] as {
      regions: Array<{ x: number; y: number; w: number; h: number }>;
    };
    expect(regions).toHaveLength(2);
    expect(regions[0]).toEqual({ x: 47, y: 14, w: 366, h: 26 });
    const paper = regions[1]!;
    expect(paper.x).toBe(60);
    expect(paper.y).toBe(31);
    expect(paper.w).toBe(340.5);
    expect(paper.y + paper.h).toBeCloseTo(24 + 610 * 0.4);
    clip = 'inset(0px -80px 100% -80px)';
    window.dispatchEvent(new MouseEvent('pointerup'));
    runFrame();
    expect(shell.callsOf('update_regions')[1]).toEqual({ regions: [{ x: 47, y: 14, w: 366, h: 26 }] });
  });

  it('reports again every frame while an animation runs, and once more with the layout it leaves', async () => {
    const q = buildPage();
    await started();
    let moving = true;
    const animations = () => (moving ? [{ pending: false, playState: 'running' }] : []);
    Object.defineProperty(document, 'getAnimations', { value: animations, configurable: true });
    running.push(() => Reflect.deleteProperty(document, 'getAnimations'));
    window.dispatchEvent(new MouseEvent('pointerup'));
    runFrame();
    runFrame();
    expect(shell.callsOf('update_regions')).toHaveLength(3);
    place(q('.paper-shadow'), 60, 38, 340.5, 600.25);
    moving = false;
    runFrame();
    expect(shell.callsOf('update_regions')).toHaveLength(4);
    expect(shell.callsOf('update_regions')[3]).toEqual({
      regions: [
        { x: 47, y: 14, w: 366, h: 26 },
        { x: 60, y: 38, w: 340.5, h: 600.25 },
      ],
    });
    expect(frames).toHaveLength(0);
  });

  it('ignores attributes it was not asked to watch', async () => {
    const q = buildPage();
    await started();
    q('.stage-paper').style.setProperty('--crumple', '0.5');
    q('.stage-paper').setAttribute('aria-label', 'x');
    await Promise.resolve();
    expect(frames).toHaveLength(0);
  });

  it('sends set_click_through only when its answer changes', async () => {
    const q = buildPage();
    await started();
    const sent = () => shell.callsOf('set_click_through').map((a) => a.ignore);

    move(q('.transparent'));
    move(q('.transparent'));
    move(null);
    expect(sent()).toEqual([true]);

    move(q('.row'));
    move(q('.power'));
    expect(sent()).toEqual([true, false]);

    move(q('.transparent'), 1);
    expect(sent()).toEqual([true, false]);

    move(q('.transparent'));
    shell.emit('click-through', false);
    move(q('.transparent'));
    expect(sent()).toEqual([true, false, true, true]);
  });

  it('counts the notice bar as interactive, so its Dismiss button takes the mouse', () => {
    document.body.innerHTML = '<div class="notice"><span>x</span><button>×</button></div>';
    expect(document.querySelector('button')!.closest(INTERACTIVE_SELECTOR)).not.toBeNull();
  });

  it('sends nothing after stop, not even from a frame already asked for', async () => {
    const q = buildPage();
    const stop = await started();
    q('.stage-paper').setAttribute('data-gone', 'true');
    await Promise.resolve();
    stop();
    runFrame();
    move(q('.transparent'));
    window.dispatchEvent(new MouseEvent('pointerup'));
    expect(frames).toHaveLength(0);
    expect(shell.callsOf('update_regions')).toHaveLength(1);
    expect(shell.callsOf('set_click_through')).toHaveLength(0);
    expect(shell.listenerCount('click-through')).toBe(0);
    expect(FakeResizeObserver.live).toBe(0);
  });

  it.each([
    { label: 'while the modules load', at: 0 },
    { label: 'while the event listener is being registered', at: 'listen' as const },
  ])('a stop $label registers nothing and sends nothing', async ({ at }) => {
    buildPage();
    let release = () => {};
    const gate = new Promise<void>((r) => (release = r));
    shell = installFakeShell({
      'shell:event|listen': async () => {
        await gate;
        return null;
      },
    });
    const add = vi.spyOn(window, 'addEventListener');
    const stop = startRegionReporter();
    if (at === 'listen') await vi.waitFor(() => expect(shell.callsOf('shell:event|listen')).toHaveLength(1));
    stop();
    release();
    await new Promise((r) => setTimeout(r, 20));
    expect(shell.listenerCount('click-through')).toBe(0);
    expect(add).not.toHaveBeenCalled();
    expect(shell.callsOf('update_regions')).toHaveLength(0);
  });
});
