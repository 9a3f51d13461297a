export type PrintDirection = 'out' | 'in';

/** Nothing of the paper showing and 7 px higher, then all of it in place; the clip spares the tilt and shadow. */
export const PRINT_KEYFRAMES: readonly Keyframe[] = [
  { clipPath: 'inset(0 -80px 100% -80px)', transform: 'translateY(-7px)' },
  { clipPath: 'inset(0 -80px -80px -80px)', transform: 'translateY(0)' },
];

/** Feeds the paper out of the printer (22 jerks) or back into it (14 jerks, staying clipped away). */
export function playPrint(el: Element, direction: PrintDirection): Animation {
  if (direction === 'out') {
    return el.animate([...PRINT_KEYFRAMES], { duration: 880, easing: 'steps(22, end)', fill: 'none' });
  }
  return el.animate([...PRINT_KEYFRAMES].reverse(), { duration: 560, easing: 'steps(14, end)', fill: 'forwards' });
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
