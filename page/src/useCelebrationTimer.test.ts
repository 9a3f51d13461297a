import { renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { CELEBRATION_MS, useCelebrationTimer } from './useCelebrationTimer';

afterEach(() => vi.useRealTimers());

describe('useCelebrationTimer', () => {
  it('ends a celebration after its time, and dispatches nothing when it ended earlier', () => {
    vi.useFakeTimers();
    const dispatch = vi.fn();
    const { rerender } = renderHook(({ on }) => useCelebrationTimer(on, dispatch), { initialProps: { on: true } });
    vi.advanceTimersByTime(CELEBRATION_MS - 1);
    expect(dispatch).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(dispatch).toHaveBeenCalledExactlyOnceWith({ type: 'celebrationDone' });

    dispatch.mockClear();
    rerender({ on: false });
    rerender({ on: true });
    vi.advanceTimersByTime(CELEBRATION_MS / 2);
    rerender({ on: false });
    vi.advanceTimersByTime(CELEBRATION_MS);
    expect(dispatch).not.toHaveBeenCalled();
  });
});
