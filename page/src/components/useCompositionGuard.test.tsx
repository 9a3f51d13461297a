import { render, screen } from '@testing-library/react';
import { useRef } from 'react';
import { describe, expect, it } from 'vitest';
import { useCompositionGuard } from './useCompositionGuard';

function Field() {
  const field = useRef<HTMLTextAreaElement>(null);
  useCompositionGuard(field);
  return <textarea aria-label="field" ref={field} />;
}

// One step of what WebKitGTK sends a field while an input method composes (as seen in the real window with ibus):
// a key the input method took, the composition starting or changing, the engine confirming the composition (its
// text deleted, then inserted for good, then the composition's end) and a commit outside any composition.
type Step = ['key', string] | ['start'] | ['update', string] | ['confirm', string] | ['commit', string];

// Plays the steps on a field holding `text`, inserting what the engine inserts unless the page cancelled it.
function play(text: string, steps: Step[]): string {
  render(<Field />);
  const field = screen.getByLabelText<HTMLTextAreaElement>('field');
  field.focus();
  let kept = text;
  const show = (preedit = '') => (field.value = kept + preedit);
  show();
  const insert = (data: string) => {
    const event = new InputEvent('beforeinput', { inputType: 'insertFromComposition', data, cancelable: true });
    if (field.dispatchEvent(event)) kept += data;
    show();
    field.dispatchEvent(new CompositionEvent('compositionend', { data }));
  };
  for (const step of steps) {
    switch (step[0]) {
      case 'key':
        field.dispatchEvent(
          new KeyboardEvent('keydown', { key: step[1], keyCode: step[1] === 'Unidentified' ? 229 : 0 }),
        );
        break;
      case 'start':
        field.dispatchEvent(new CompositionEvent('compositionstart', { data: '' }));
        break;
      case 'update':
        field.dispatchEvent(new CompositionEvent('compositionupdate', { data: step[1] }));
        field.dispatchEvent(new InputEvent('beforeinput', { inputType: 'insertCompositionText', data: step[1] }));
        show(step[1]);
        break;
      case 'confirm':
        field.dispatchEvent(new InputEvent('beforeinput', { inputType: 'deleteCompositionText' }));
        show();
        insert(step[1]);
        break;
      case 'commit':
        insert(step[1]);
        break;
    }
  }
  return field.value;
}

const IM = 'Unidentified';

describe('useCompositionGuard', () => {
  it.each<{ name: string; text: string; steps: Step[]; value: string }>([
    {
      name: 'a Korean syllable confirmed by the window switch and committed again by the input method counts once',
      text: '한',
      steps: [
        ['key', IM],
        ['start'],
        ['update', 'ㄱ'],
        ['key', IM],
        ['update', '글'],
        ['confirm', '글'],
        ['key', IM],
        ['commit', '글'],
      ],
      value: '한글',
    },
    {
      name: 'a pending accent confirmed by the window switch is dropped',
      text: 'switch',
      steps: [['start'], ['update', '´'], ['confirm', '´']],
      value: 'switch',
    },
    {
      name: 'an accent that found its letter is kept',
      text: 'caf',
      steps: [['start'], ['update', '´'], ['key', IM], ['confirm', 'é']],
      value: 'café',
    },
    {
      name: 'a bare accent the input method confirms (a dead key, then space) is kept',
      text: 'a',
      steps: [['start'], ['update', '´'], ['key', IM], ['confirm', '´']],
      value: 'a´',
    },
    {
      name: 'a Japanese composition confirmed by its Enter is kept once',
      text: '',
      steps: [['start'], ['update', 'あいうえお'], ['key', IM], ['confirm', 'あいうえお'], ['key', 'Enter']],
      value: 'あいうえお',
    },
    {
      name: 'a Japanese composition confirmed by the window switch is kept once',
      text: '',
      steps: [['start'], ['update', 'かな'], ['confirm', 'かな']],
      value: 'かな',
    },
    {
      name: 'the same syllable typed twice is kept twice',
      text: '',
      steps: [
        ['start'],
        ['update', '가'],
        ['key', IM],
        ['confirm', ''],
        ['commit', '가'],
        ['start'],
        ['update', '가'],
        ['confirm', '가'],
      ],
      value: '가가',
    },
    {
      name: 'the same text committed after a key the input method did not take is kept',
      text: '',
      steps: [['start'], ['update', '글'], ['confirm', '글'], ['key', 'a'], ['commit', '글']],
      value: '글글',
    },
  ])('$name', ({ text, steps, value }) => {
    expect(play(text, steps)).toBe(value);
  });
});
