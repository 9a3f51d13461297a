export type PrintDirection = 'out' | 'in';

/** Nothing of the paper showing and 7 px higher, then all of it in place; the clip spares the tilt and shadow. */
export const PRINT_KEYFRAMES: readonly Keyframe[] = [
  { clipPath: 'inset(0 -80px 100% -80px)', transform: 'translateY(-7px)' },
  { clipPath: 'inset(0 -80px -80px -80px)', transform: 'translateY(0)' },
];

/** The class of the element between the paper host and the paper; the style sheet forms its layer. */
export const PAPER_LAYER_CLASS = 'paper-layer';

// How many holds are on each layer now: running print animations, and an unfold about to start one.
const holders = new WeakMap<HTMLElement, number>();

/**
 * Marks the host's layer element `data-moving`: the style sheet then gives it a compositing layer of its own, so
 * that each step of the clip and shift moves the painted paper instead of painting the whole sheet and its
 * blurred shadow again. The layer element has no transform of its own, so the tilted sheet inside it is painted
 * as at rest. The mark goes when the last hold on it is released; the returned release may be called any number
 * of times.
 */
export function holdPaperLayer(host: Element): () => void {
  const layer = host.querySelector<HTMLElement>(`:scope > .${PAPER_LAYER_CLASS}`);
  if (!layer) return () => {};
  holders.set(layer, (holders.get(layer) ?? 0) + 1);
  layer.dataset.moving = 'true';
  let done = false;
  return () => {
    if (done) return;
    done = true;
    const left = (holders.get(layer) ?? 1) - 1;
    holders.set(layer, left);
    if (left === 0) delete layer.dataset.moving;
  };
}

/** Holds the host's layer while the animation runs, until it finishes or is cancelled. */
function markMovingWhileRunning(host: Element, animation: Animation): void {
  const release = holdPaperLayer(host);
  animation.addEventListener('finish', release);
  animation.addEventListener('cancel', release);
}

/** Feeds the paper out of the printer (22 jerks) or back into it (14 jerks, staying clipped away). */
export function playPrint(el: Element, direction: PrintDirection): Animation {
  const animation =
    direction === 'out'
      ? el.animate([...PRINT_KEYFRAMES], { duration: 880, easing: 'steps(22, end)', fill: 'none' })
      : el.animate([...PRINT_KEYFRAMES].reverse(), { duration: 560, easing: 'steps(14, end)', fill: 'forwards' });
  markMovingWhileRunning(el, animation);
  return animation;
}

/** Puts the paper host back to rest after a crumple, a fold or a quit. */
export function resetPaperStyle(el: HTMLElement, displacement?: SVGElement | null): void {
  el.style.filter = '';
  el.style.visibility = '';
  el.style.clipPath = '';
  el.style.transform = '';
  el.style.setProperty('--crumple', '0');
  displacement?.setAttribute('scale', '0');
}
