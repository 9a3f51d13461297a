import { renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { CLOCK_TICK_MS, type Tillet } from './model';
import { useRollOverCheck } from './useRollOverCheck';

const tilletStartedAt = (startedAt: string, done = false): Tillet => ({
  id: '1234',
  startedAt,
  celebrated: false,
  items: [{ id: 'a', text: 'x', done, createdAt: startedAt, completedAt: null }],
});

afterEach(() => vi.useRealTimers());

describe('useRollOverCheck', () => {
  it('checks nothing before hydration', () => {
    vi.useFakeTimers({ now: new Date(2026, 2, 5, 12) });
    const dispatch = vi.fn();
    renderHook(() => useRollOverCheck(false, tilletStartedAt(new Date(2026, 2, 4, 9).toISOString()), dispatch));
    vi.advanceTimersByTime(CLOCK_TICK_MS * 3);
    window.dispatchEvent(new Event('focus'));
    expect(dispatch).not.toHaveBeenCalled();
  });

  it('rolls an earlier day over at once, and a tillet left open past midnight at the next tick or focus', () => {
    vi.useFakeTimers({ now: new Date(2026, 2, 5, 23, 55) });
    const dispatch = vi.fn();
    const today = tilletStartedAt(new Date(2026, 2, 5, 9).toISOString());
    const { rerender } = renderHook(({ tillet }) => useRollOverCheck(true, tillet, dispatch), {
      initialProps: { tillet: today },
    });
    expect(dispatch).not.toHaveBeenCalled();

    vi.advanceTimersByTime(CLOCK_TICK_MS);
    expect(dispatch).toHaveBeenCalledExactlyOnceWith({ type: 'rollOver' });

    window.dispatchEvent(new Event('focus'));
    document.dispatchEvent(new Event('visibilitychange'));
    expect(dispatch).toHaveBeenCalledTimes(3);

    // A new tillet re-arms the check: the old interval goes, and the new one counts from the change.
    dispatch.mockClear();
    rerender({ tillet: tilletStartedAt(new Date().toISOString()) });
    vi.advanceTimersByTime(CLOCK_TICK_MS * 2);
    window.dispatchEvent(new Event('focus'));
    expect(dispatch).not.toHaveBeenCalled();
  });

  it('leaves an all-done tillet from an earlier day alone', () => {
    vi.useFakeTimers({ now: new Date(2026, 2, 5, 12) });
    const dispatch = vi.fn();
    renderHook(() => useRollOverCheck(true, tilletStartedAt(new Date(2026, 2, 1).toISOString(), true), dispatch));
    vi.advanceTimersByTime(CLOCK_TICK_MS);
    expect(dispatch).not.toHaveBeenCalled();
  });
});
