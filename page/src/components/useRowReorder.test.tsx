import { act, fireEvent, render, screen } from '@testing-library/react';
import { useReducer } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { appReducer, initialAppState, type Action, type AppState, type Item } from '../model';
import { TilletView } from './TilletView';
import {
  CLICK_SWALLOW_MS,
  HOLD_MS,
  SETTLE_MS,
  dropIndex,
  rowShift,
  settleOffset,
  type DragView,
  type MeasuredRow,
} from './useRowReorder';

const rows = (...heights: number[]): MeasuredRow[] => {
  let top = 100;
  return heights.map((height) => {
    const row = { top, height };
    top += height;
    return row;
  });
};
const view = (from: number, to: number, offset = 0, gap = 30): DragView => ({
  id: 'x',
  from,
  to,
  offset,
  gap,
  settling: false,
});

describe('drop arithmetic', () => {
  it.each([
    {
      label: 'dropIndex: 15 px down stays (the centre sits on the edge)',
      got: () => dropIndex(rows(30, 30, 30), 0, 15),
      want: 0,
    },
    { label: 'dropIndex: 16 px down passes one row', got: () => dropIndex(rows(30, 30, 30), 0, 16), want: 1 },
    { label: 'dropIndex: 15 px up stays', got: () => dropIndex(rows(30, 30, 30), 1, -15), want: 1 },
    { label: 'dropIndex: 16 px up passes one row', got: () => dropIndex(rows(30, 30, 30), 1, -16), want: 0 },
    { label: 'dropIndex: far below lands last', got: () => dropIndex(rows(30, 30, 30), 0, 5000), want: 2 },
    { label: 'dropIndex: far above lands first', got: () => dropIndex(rows(30, 30, 30), 2, -5000), want: 0 },
    { label: 'dropIndex: no travel', got: () => dropIndex(rows(30, 30, 30), 1, 0), want: 1 },
    { label: 'settleOffset: 30/40/30 from 0 to 2', got: () => settleOffset(rows(30, 40, 30), 0, 2), want: 70 },
    { label: 'settleOffset: 30/40/30 from 2 to 0', got: () => settleOffset(rows(30, 40, 30), 2, 0), want: -70 },
    { label: 'settleOffset: 30/40/30 from 1 to 2', got: () => settleOffset(rows(30, 40, 30), 1, 2), want: 30 },
    { label: 'rowShift: the dragged row follows the offset', got: () => rowShift(view(1, 3, 47), 1), want: 47 },
    { label: 'rowShift: a passed row below moves up by the gap', got: () => rowShift(view(1, 3), 3), want: -30 },
    { label: 'rowShift: a row beyond the target stays', got: () => rowShift(view(1, 3), 4), want: 0 },
    {
      label: 'rowShift: a row above the dragged one stays when dragging down',
      got: () => rowShift(view(1, 3), 0),
      want: 0,
    },
    { label: 'rowShift: a passed row above moves down by the gap', got: () => rowShift(view(3, 1), 1), want: 30 },
    { label: 'rowShift: the row just above the dragged one moves down', got: () => rowShift(view(3, 1), 2), want: 30 },
    { label: 'rowShift: a row above the target stays', got: () => rowShift(view(3, 1), 0), want: 0 },
  ])('$label', ({ got, want }) => {
    expect(got()).toBe(want);
  });
});

// Rows are laid out 30 px high, one under the other from y = 100, as a real list would be.
const ROW = 30;
const TOP = 100;

function stubLayout() {
  vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
    const all = Array.from(this.parentElement?.querySelectorAll('.row:not(.composer)') ?? []);
    const top = TOP + Math.max(0, all.indexOf(this)) * ROW;
    return { top, bottom: top + ROW, left: 0, right: 300, width: 300, height: ROW, x: 0, y: top, toJSON: () => ({}) };
  });
  Object.defineProperty(HTMLElement.prototype, 'offsetHeight', {
    configurable: true,
    get(this: HTMLElement) {
      return this.classList.contains('row') ? ROW : 0;
    },
  });
}

function item(id: string, text: string): Item {
  return { id, text, done: false, createdAt: new Date().toISOString(), completedAt: null };
}

let actions: Action[];

function Harness({ start }: { start: AppState }) {
  const [state, dispatch] = useReducer(appReducer, start);
  const send = (action: Action) => {
    actions.push(action);
    dispatch(action);
  };
  return <TilletView tillet={state.tillet} celebrating={false} onNotice={() => {}} dispatch={send} />;
}

function setup(texts = ['alpha', 'beta', 'gamma']) {
  const start = initialAppState();
  start.tillet = { ...start.tillet, items: texts.map((t, i) => item(`id${i}`, t)) };
  return render(<Harness start={start} />);
}

const order = () => screen.getAllByRole('listitem').map((row) => row.querySelector('.row-text')?.textContent);
const rowOf = (text: string) => screen.getByText(text).closest('.row') as HTMLElement;
const dragOf = (text: string) => rowOf(text).getAttribute('data-drag');
const moves = () => actions.filter((a) => a.type === 'move');
const toggles = () => actions.filter((a) => a.type === 'toggle');

const press = (text: string, y: number, init: PointerEventInit = {}) =>
  fireEvent.pointerDown(screen.getByText(text), { button: 0, pointerId: 1, clientY: y, ...init });
const moveTo = (y: number, pointerId = 1) => fireEvent.pointerMove(window, { pointerId, clientY: y });
const releaseAt = (y: number, pointerId = 1) => fireEvent.pointerUp(window, { pointerId, clientY: y });
const wait = (ms: number) => act(() => vi.advanceTimersByTime(ms));

describe('the reorder gesture', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    stubLayout();
    actions = [];
  });
  afterEach(() => {
    // Ends any click window a test left open, so it cannot eat the next test's clicks.
    act(() => vi.runOnlyPendingTimers());
    vi.useRealTimers();
    delete (HTMLElement.prototype as { offsetHeight?: number }).offsetHeight;
  });

  it('lifts after a 260 ms hold; a still release puts it back, moves nothing and eats one click', () => {
    setup();
    press('alpha', 115);
    wait(HOLD_MS - 1);
    expect(dragOf('alpha')).toBeNull();
    wait(1);
    expect(dragOf('alpha')).toBe('lift');
    expect(dragOf('beta')).toBe('shift');
    expect(screen.getByRole('list')).toHaveAttribute('data-reordering', 'true');

    releaseAt(115);
    expect(dragOf('alpha')).toBeNull();
    expect(screen.getByRole('list')).not.toHaveAttribute('data-reordering');
    fireEvent.click(screen.getByText('alpha'));
    fireEvent.click(screen.getByText('alpha'));
    expect(moves()).toEqual([]);
    expect(toggles()).toHaveLength(1);
  });

  it('a short click that never lifts reaches the row', () => {
    setup();
    press('alpha', 115);
    moveTo(125);
    wait(HOLD_MS - 10);
    releaseAt(125);
    fireEvent.click(screen.getByText('alpha'));
    expect(toggles()).toEqual([{ type: 'toggle', id: 'id0' }]);
    wait(HOLD_MS);
    expect(dragOf('alpha')).toBeNull();
  });

  it('10 px of vertical travel keeps waiting, 11 px lifts at once; sideways travel alone does not', () => {
    setup();
    press('alpha', 115, { clientX: 10 });
    fireEvent.pointerMove(window, { pointerId: 1, clientY: 115, clientX: 200 });
    moveTo(125);
    expect(dragOf('alpha')).toBeNull();
    moveTo(126);
    expect(dragOf('alpha')).toBe('lift');
    expect(rowOf('alpha').style.getPropertyValue('--shift')).toBe('11px');
  });

  it.each([
    { label: '15 px down keeps the order', travel: 15, want: ['alpha', 'beta', 'gamma'] },
    { label: '16 px down moves the item one place', travel: 16, want: ['beta', 'alpha', 'gamma'] },
    { label: 'far below lands last', travel: 400, want: ['beta', 'gamma', 'alpha'] },
  ])('a drop at the edge: $label', ({ travel, want }) => {
    setup();
    press('alpha', 115);
    wait(HOLD_MS);
    moveTo(115 + travel);
    releaseAt(115 + travel);
    if (want[0] !== 'alpha') {
      // The row glides into its slot first; the move comes SETTLE_MS later.
      expect(dragOf('alpha')).toBe('settle');
      expect(moves()).toEqual([]);
      wait(SETTLE_MS);
    }
    expect(order()).toEqual(want);
    expect(dragOf('alpha')).toBeNull();
  });

  it('the settle offset puts the dropped row where its slot is and the passed row moves up', () => {
    setup();
    press('alpha', 115);
    wait(HOLD_MS);
    moveTo(150);
    expect(rowOf('beta').style.getPropertyValue('--shift')).toBe('-30px');
    releaseAt(150);
    expect(rowOf('alpha').style.getPropertyValue('--shift')).toBe('30px');
    wait(SETTLE_MS);
    expect(moves()).toEqual([{ type: 'move', id: 'id0', to: 1 }]);
  });

  it('upwards: 15 px keeps the order, 16 px moves the item up one place', () => {
    setup();
    press('beta', 145);
    wait(HOLD_MS);
    releaseAt(130);
    wait(SETTLE_MS);
    expect(order()).toEqual(['alpha', 'beta', 'gamma']);

    press('beta', 145);
    wait(HOLD_MS);
    releaseAt(129);
    wait(SETTLE_MS);
    expect(order()).toEqual(['beta', 'alpha', 'gamma']);
  });

  it('Escape after the lift puts the row back and the release moves nothing but still eats the click', () => {
    setup();
    press('alpha', 115);
    wait(HOLD_MS);
    moveTo(170);
    const escape = fireEvent.keyDown(window, { key: 'Escape' });
    expect(escape).toBe(false);
    expect(dragOf('alpha')).toBeNull();
    releaseAt(170);
    wait(SETTLE_MS);
    fireEvent.click(screen.getByText('alpha'));
    expect(moves()).toEqual([]);
    expect(toggles()).toEqual([]);
  });

  it('Escape while armed: the hold still lifts, and the release moves nothing', () => {
    setup();
    press('alpha', 115);
    fireEvent.keyDown(window, { key: 'Escape' });
    wait(HOLD_MS);
    moveTo(200);
    releaseAt(200);
    wait(SETTLE_MS);
    expect(order()).toEqual(['alpha', 'beta', 'gamma']);
  });

  it.each([
    { label: 'a window blur', end: () => fireEvent.blur(window) },
    { label: 'a pointer cancel (from any pointer)', end: () => fireEvent.pointerCancel(window, { pointerId: 9 }) },
  ])('$label while lifted puts the row back, and the next click is not eaten', ({ end }) => {
    setup();
    press('alpha', 115);
    wait(HOLD_MS);
    moveTo(170);
    end();
    expect(dragOf('alpha')).toBeNull();
    moveTo(200);
    releaseAt(200);
    wait(SETTLE_MS);
    expect(dragOf('alpha')).toBeNull();
    fireEvent.click(screen.getByText('alpha'));
    expect(moves()).toEqual([]);
    expect(toggles()).toHaveLength(1);
  });

  it('Escape, blur and pointer cancel during the settle change nothing', () => {
    setup();
    press('alpha', 115);
    wait(HOLD_MS);
    releaseAt(150);
    fireEvent.keyDown(window, { key: 'Escape' });
    fireEvent.blur(window);
    fireEvent.pointerCancel(window, { pointerId: 1 });
    expect(dragOf('alpha')).toBe('settle');
    wait(SETTLE_MS);
    expect(order()).toEqual(['beta', 'alpha', 'gamma']);
  });

  it('a new press during the settle abandons the drop', () => {
    setup();
    press('alpha', 115);
    wait(HOLD_MS);
    releaseAt(150);
    press('gamma', 175, { pointerId: 2 });
    wait(SETTLE_MS);
    expect(moves()).toEqual([]);
    expect(order()).toEqual(['alpha', 'beta', 'gamma']);
  });

  it('a change of the items during the settle abandons the drop', () => {
    setup();
    press('alpha', 115);
    wait(HOLD_MS);
    releaseAt(150);
    fireEvent.keyDown(rowOf('gamma'), { key: ' ' });
    expect(toggles()).toHaveLength(1);
    wait(SETTLE_MS);
    expect(moves()).toEqual([]);
    expect(order()).toEqual(['alpha', 'beta', 'gamma']);
  });

  it.each([
    { label: 'a secondary button', go: () => press('gamma', 175, { button: 2, pointerId: 2 }) },
    {
      label: 'the remove button',
      go: () =>
        fireEvent.pointerDown(rowOf('gamma').querySelector('.row-remove')!, { button: 0, pointerId: 2, clientY: 175 }),
    },
  ])('a press with $label starts nothing and leaves a settling drop alone', ({ go }) => {
    setup();
    press('alpha', 115);
    wait(HOLD_MS);
    releaseAt(150);
    go();
    expect(dragOf('alpha')).toBe('settle');
    wait(SETTLE_MS);
    expect(order()).toEqual(['beta', 'alpha', 'gamma']);
  });

  it('a list of one item never lifts', () => {
    setup(['alone']);
    press('alone', 115);
    wait(HOLD_MS);
    moveTo(300);
    expect(dragOf('alone')).toBeNull();
  });

  it("another pointer's moves and releases are ignored", () => {
    setup();
    press('alpha', 115);
    wait(HOLD_MS);
    moveTo(200, 7);
    releaseAt(200, 7);
    expect(dragOf('alpha')).toBe('lift');
    expect(rowOf('alpha').style.getPropertyValue('--shift')).toBe('0px');
    releaseAt(115);
    expect(moves()).toEqual([]);
  });

  it('with reduced motion a drop moves the item at once', () => {
    vi.stubGlobal('matchMedia', (query: string) => ({ matches: query === '(prefers-reduced-motion: reduce)' }));
    setup();
    press('alpha', 115);
    wait(HOLD_MS);
    releaseAt(150);
    expect(order()).toEqual(['beta', 'alpha', 'gamma']);
    expect(dragOf('alpha')).toBeNull();
  });

  it('the click window lasts 400 ms', () => {
    setup();
    press('alpha', 115);
    wait(HOLD_MS);
    releaseAt(115);
    wait(CLICK_SWALLOW_MS + 1);
    fireEvent.click(screen.getByText('alpha'));
    expect(toggles()).toHaveLength(1);
  });

  it('Alt+arrow moves a row one place and does nothing at either end', () => {
    setup();
    fireEvent.keyDown(rowOf('alpha'), { key: 'ArrowUp', altKey: true });
    fireEvent.keyDown(rowOf('gamma'), { key: 'ArrowDown', altKey: true });
    expect(order()).toEqual(['alpha', 'beta', 'gamma']);
    fireEvent.keyDown(rowOf('alpha'), { key: 'ArrowDown', altKey: true });
    expect(order()).toEqual(['beta', 'alpha', 'gamma']);
  });
});
