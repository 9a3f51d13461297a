import { render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { useFocusOutOnWindowBlur } from './useFocusOutOnWindowBlur';

function Field({ onBlur }: { onBlur: () => void }) {
  useFocusOutOnWindowBlur();
  return <textarea aria-label="field" onBlur={onBlur} />;
}

type Step = ['field' | 'window', string];

// What each engine sends when another window takes the focus from a focused field, and when it gives it back.
// WebKitGTK's as seen in the real window (tests/e2e/window_focus_e2e_test.cc switches windows for real).
const engines: { name: string; away: Step[]; back: Step[] }[] = [
  {
    name: 'Chromium',
    away: [
      ['field', 'blur'],
      ['field', 'focusout'],
      ['window', 'blur'],
    ],
    back: [
      ['window', 'focus'],
      ['field', 'focus'],
      ['field', 'focusin'],
    ],
  },
  {
    name: 'WebKitGTK',
    away: [
      ['field', 'blur'],
      ['window', 'blur'],
    ],
    back: [
      ['window', 'focus'],
      ['field', 'focus'],
    ],
  },
];

describe('useFocusOutOnWindowBlur', () => {
  it.each(engines)('in $name the field hears one blur each time the window loses the focus', ({ away, back }) => {
    const onBlur = vi.fn();
    render(<Field onBlur={onBlur} />);
    const field = screen.getByLabelText('field');
    field.focus();
    const send = ([at, type]: Step) => {
      const bubbles = type === 'focusin' || type === 'focusout';
      (at === 'window' ? window : field).dispatchEvent(new FocusEvent(type, { bubbles }));
    };
    for (let round = 1; round <= 2; round++) {
      away.forEach(send);
      expect(onBlur).toHaveBeenCalledTimes(round);
      expect(document.activeElement).toBe(field);
      back.forEach(send);
    }
  });

  it('sends nothing when no field has the focus, nor after unmount', () => {
    const onFocusOut = vi.fn();
    const { unmount } = render(<Field onBlur={vi.fn()} />);
    window.addEventListener('focusout', onFocusOut, true);
    window.dispatchEvent(new FocusEvent('blur'));
    expect(onFocusOut).not.toHaveBeenCalled();
    window.removeEventListener('focusout', onFocusOut, true);
    unmount();
    const field = document.body.appendChild(document.createElement('textarea'));
    field.focus();
    window.addEventListener('focusout', onFocusOut, true);
    window.dispatchEvent(new FocusEvent('blur'));
    expect(onFocusOut).not.toHaveBeenCalled();
    window.removeEventListener('focusout', onFocusOut, true);
    field.remove();
  });
});
