import {
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type PointerEvent as ReactPointerEvent,
  type RefObject,
} from 'react';
import type { Item } from '../model';
import { prefersReducedMotion } from '../useReducedMotion';
import type { RowDrag } from './ItemRow';

export const HOLD_MS = 260;
export const LIFT_SLOP_PX = 10;
export const SETTLE_MS = 170;
export const CLICK_SWALLOW_MS = 400;

export interface MeasuredRow {
  top: number;
  height: number;
}

export interface DragView {
  id: string;
  from: number;
  to: number;
  offset: number;
  gap: number;
  settling: boolean;
}

interface GestureRecord {
  id: string;
  from: number;
  startY: number;
  lastY: number;
  pointerId: number;
  rows: MeasuredRow[];
  lifted: boolean;
  cancelled: boolean;
  release: () => void;
  holdTimer: number;
}

export interface RowDragProps {
  drag: RowDrag | undefined;
  offset: number;
  onPickUp: (event: ReactPointerEvent<HTMLElement>) => void;
  onReorder: (step: 1 | -1) => void;
}

/** The rows of a list (the composer left out), each with its viewport top and its layout height. */
export function measureRows(list: Element | null): MeasuredRow[] {
  if (!list) return [];
  return Array.from(list.querySelectorAll<HTMLElement>('.row:not(.composer)'), (row) => ({
    top: row.getBoundingClientRect().top,
    height: row.offsetHeight,
  }));
}

/** Where the row at `from`, moved by `travel` px, would land; a centre exactly on an edge passes nothing. */
export function dropIndex(rows: readonly MeasuredRow[], from: number, travel: number): number {
  const dragged = rows[from];
  if (!dragged) return from;
  const centre = dragged.top + travel + dragged.height / 2;
  let target = from;
  if (travel < 0) {
    for (let i = from - 1; i >= 0; i--) {
      const row = rows[i]!;
      if (!(centre < row.top + row.height)) break;
      target = i;
    }
  } else {
    for (let i = from + 1; i < rows.length; i++) {
      if (!(centre > rows[i]!.top)) break;
      target = i;
    }
  }
  return target;
}

/** Where the dragged row will stand once the item has moved from `from` to `to`. */
export function settleOffset(rows: readonly MeasuredRow[], from: number, to: number): number {
  let sum = 0;
  for (let i = Math.min(from, to); i <= Math.max(from, to); i++) {
    if (i !== from) sum += rows[i]?.height ?? 0;
  }
  return to > from ? sum : -sum;
}

/** The vertical offset of the row at `index` while `view` is drawn. */
export function rowShift(view: DragView, index: number): number {
  if (index === view.from) return view.offset;
  if (view.to > view.from && index > view.from && index <= view.to) return -view.gap;
  if (view.to < view.from && index >= view.to && index < view.from) return view.gap;
  return 0;
}

/** Eats the next click anywhere in the window, if it comes within CLICK_SWALLOW_MS. */
export function swallowNextClick(): void {
  const eat = (event: MouseEvent) => {
    event.preventDefault();
    event.stopPropagation();
    window.clearTimeout(timer);
    window.removeEventListener('click', eat, true);
  };
  const timer = window.setTimeout(() => window.removeEventListener('click', eat, true), CLICK_SWALLOW_MS);
  window.addEventListener('click', eat, true);
}

/** The press-hold-drag gesture that reorders the rows of a list, and the keyboard move of a row. */
export function useRowReorder(
  items: readonly Item[],
  listRef: RefObject<HTMLElement | null>,
  onMove: (id: string, to: number) => void,
): { active: boolean; rowProps: (index: number) => RowDragProps } {
  const [view, setView] = useState<DragView | null>(null);
  const gesture = useRef<GestureRecord | null>(null);
  const settleTimer = useRef(0);
  const shown = useRef<DragView | null>(null);
  const latest = useRef({ items, onMove });
  latest.current = { items, onMove };

  const show = (next: DragView | null) => {
    shown.current = next;
    setView(next);
  };

  const reset = () => {
    gesture.current?.release();
    gesture.current = null;
    if (settleTimer.current) window.clearTimeout(settleTimer.current);
    settleTimer.current = 0;
    show(null);
  };

  const showLift = (g: GestureRecord) => {
    // After Escape the row stays in its place until the gesture ends.
    if (g.cancelled) return;
    show({
      id: g.id,
      from: g.from,
      to: dropIndex(g.rows, g.from, g.lastY - g.startY),
      offset: g.lastY - g.startY,
      gap: g.rows[g.from]?.height ?? 0,
      settling: false,
    });
  };

  const lift = (): boolean => {
    const g = gesture.current;
    if (!g || g.lifted) return false;
    window.clearTimeout(g.holdTimer);
    const rows = measureRows(listRef.current);
    if (rows.length !== latest.current.items.length) {
      reset();
      return false;
    }
    g.rows = rows;
    g.lifted = true;
    window.getSelection()?.removeAllRanges();
    showLift(g);
    return true;
  };

  const press = (event: ReactPointerEvent<HTMLElement>, from: number, id: string) => {
    if (event.button !== 0 || latest.current.items.length < 2) return;
    if (event.target instanceof Element && event.target.closest('.row-remove')) return;
    reset();

    const pointerMove = (e: PointerEvent) => {
      const g = gesture.current;
      if (!g || e.pointerId !== g.pointerId) return;
      g.lastY = e.clientY;
      if (g.lifted) showLift(g);
      else if (Math.abs(g.lastY - g.startY) > LIFT_SLOP_PX) lift();
    };
    const pointerUp = (e: PointerEvent) => {
      const g = gesture.current;
      if (!g || e.pointerId !== g.pointerId) return;
      if (!g.lifted) {
        reset();
        return;
      }
      swallowNextClick();
      const target = g.cancelled ? g.from : dropIndex(g.rows, g.from, e.clientY - g.startY);
      g.release();
      gesture.current = null;
      if (target === g.from) {
        show(null);
        return;
      }
      const finish = () => {
        latest.current.onMove(g.id, target);
        reset();
      };
      if (prefersReducedMotion()) {
        finish();
        return;
      }
      show({
        id: g.id,
        from: g.from,
        to: target,
        offset: settleOffset(g.rows, g.from, target),
        gap: g.rows[g.from]?.height ?? 0,
        settling: true,
      });
      settleTimer.current = window.setTimeout(finish, SETTLE_MS);
    };
    const keyDown = (e: KeyboardEvent) => {
      const g = gesture.current;
      if (!g || e.key !== 'Escape') return;
      e.preventDefault();
      g.cancelled = true;
      show(null);
    };
    const abandon = () => reset();

    window.addEventListener('pointermove', pointerMove);
    window.addEventListener('pointerup', pointerUp);
    window.addEventListener('pointercancel', abandon);
    window.addEventListener('keydown', keyDown);
    window.addEventListener('blur', abandon);
    const record: GestureRecord = {
      id,
      from,
      startY: event.clientY,
      lastY: event.clientY,
      pointerId: event.pointerId,
      rows: [],
      lifted: false,
      cancelled: false,
      release: () => {
        window.clearTimeout(record.holdTimer);
        window.removeEventListener('pointermove', pointerMove);
        window.removeEventListener('pointerup', pointerUp);
        window.removeEventListener('pointercancel', abandon);
        window.removeEventListener('keydown', keyDown);
        window.removeEventListener('blur', abandon);
      },
      holdTimer: window.setTimeout(lift, HOLD_MS),
    };
    gesture.current = record;
  };

  // A layout effect, so a settle timer cannot fire between the commit of a new list and the reset.
  const seenItems = useRef(items);
  useLayoutEffect(() => {
    if (items === seenItems.current) return;
    seenItems.current = items;
    if (gesture.current || shown.current) reset();
  });

  useEffect(() => reset, []);

  const rowProps = (index: number): RowDragProps => {
    const id = items[index]?.id ?? '';
    return {
      drag: view ? (index === view.from ? (view.settling ? 'settle' : 'lift') : 'shift') : undefined,
      offset: view ? rowShift(view, index) : 0,
      onPickUp: (event) => press(event, index, id),
      onReorder: (step) => latest.current.onMove(id, index + step),
    };
  };

  return { active: view !== null, rowProps };
}
