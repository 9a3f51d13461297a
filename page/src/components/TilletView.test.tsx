import { act, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useReducer } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { appReducer, initialAppState, type Action, type Item, type Tillet } from '../model';
import { startWindowDrag } from '../shellBridge';
import { formatMonthDay, formatPrintedTime, formatWeekday } from './dateFormats';
import { KAOMOJI } from './mascot';
import { TilletView } from './TilletView';

vi.mock('../shellBridge', async (original) => ({
  ...(await original<typeof import('../shellBridge')>()),
  startWindowDrag: vi.fn(),
}));

function item(text: string, done = false, createdAt = new Date().toISOString()): Item {
  return { id: `id-${text}`, text, done, createdAt, completedAt: null };
}

function tilletOf(items: Item[], startedAt = new Date().toISOString()): Tillet {
  return { id: '1234', startedAt, celebrated: false, items };
}

const numbered = (n: number) => Array.from({ length: n }, (_, i) => item(`item ${i + 1}`));

let notices: string[];

/** The paper over the real reducer, as the page shows it. */
function Paper({ items }: { items: Item[] }) {
  const [state, dispatch] = useReducer(appReducer, undefined, () => ({
    ...initialAppState(),
    tillet: tilletOf(items),
  }));
  return (
    <TilletView
      tillet={state.tillet}
      celebrating={state.celebrating}
      onNotice={(text) => notices.push(text)}
      dispatch={dispatch}
    />
  );
}

function renderPaper(items: Item[] = []) {
  notices = [];
  render(<Paper items={items} />);
  return { user: userEvent.setup(), field: screen.getByRole('textbox') as HTMLTextAreaElement };
}

const texts = () => Array.from(document.querySelectorAll('.row:not(.composer) .row-text'), (el) => el.textContent);
const hint = () => document.querySelector('.commit-hint');
const lines = (n: number) => Array.from({ length: n }, (_, i) => `line ${i + 1}`).join('\n');

describe('the composer', () => {
  it('shows the placeholder only on an empty tillet and adds a line on Enter', async () => {
    const { user, field } = renderPaper();
    expect(field).toHaveAttribute('placeholder', 'add an item…');
    expect(field).toHaveAccessibleName('Add an item');
    await user.type(field, '  Buy milk ');
    expect(hint()).toHaveTextContent('⏎');
    await user.keyboard('{Enter}');
    expect(texts()).toEqual(['Buy milk']);
    expect(field).toHaveValue('');
    expect(field).not.toHaveAttribute('placeholder');
    expect(hint()).toBeNull();
  });

  it('Shift+Enter keeps typing on a new line; Enter then adds one item per line', async () => {
    const { user, field } = renderPaper();
    await user.type(field, 'one{Shift>}{Enter}{/Shift}two');
    expect(field).toHaveValue('one\ntwo');
    await user.keyboard('{Enter}');
    expect(texts()).toEqual(['one', 'two']);
  });

  it('Escape empties the text and keeps the focus; blanks add nothing and show no hint', async () => {
    const { user, field } = renderPaper();
    await user.type(field, 'a{Shift>}{Enter}{/Shift}b{Escape}');
    expect(field).toHaveValue('');
    expect(field).toHaveFocus();
    await user.type(field, '   {Enter}');
    expect(field).toHaveValue('   ');
    expect(hint()).toBeNull();
    expect(texts()).toEqual([]);
  });

  it('a blur adds the typed text', async () => {
    const { user, field } = renderPaper();
    await user.type(field, 'Water plants');
    fireEvent.blur(field);
    expect(texts()).toEqual(['Water plants']);
    expect(field).toHaveValue('');
  });

  it('is read-only when the tillet is full', () => {
    const { field } = renderPaper(numbered(9));
    expect(field).toHaveAttribute('readonly');
    expect(field).toHaveAttribute('placeholder', 'tillet full — tick one off and delete it');
    expect(field).toHaveAccessibleName('Tillet is full');
    expect(field.closest('.composer')).toHaveAttribute('data-full', 'true');
  });

  it('text kept until the tillet is full: Enter tells the notice and keeps it, blur does nothing', async () => {
    const user = userEvent.setup();
    const dispatch = vi.fn<(action: Action) => void>();
    const onNotice = vi.fn<(text: string) => void>();
    const view = (items: Item[]) => (
      <TilletView tillet={tilletOf(items)} celebrating={false} onNotice={onNotice} dispatch={dispatch} />
    );
    const { rerender } = render(view(numbered(8)));
    await user.type(screen.getByRole('textbox'), 'late');
    rerender(view(numbered(9)));
    const field = screen.getByRole('textbox');
    expect(hint()).toBeNull();
    fireEvent.keyDown(field, { key: 'Enter' });
    fireEvent.blur(field);
    expect(onNotice.mock.calls).toEqual([['The tillet is full at 9. Delete something to add more.']]);
    expect(dispatch).not.toHaveBeenCalled();
    expect(field).toHaveValue('late');
  });

  it.each([
    {
      label: '12 lines into 7 items',
      start: 7,
      text: lines(12),
      count: 9,
      notice: 'Added 2 of 12 — the tillet holds 9.',
    },
    { label: '3 lines into an empty tillet', start: 0, text: 'a\r\nb\nc', count: 3, notice: null },
    {
      label: '60 lines into an empty tillet',
      start: 0,
      text: lines(60),
      count: 9,
      notice: 'Added 9 of 60 — the tillet holds 9.',
    },
    { label: 'blank lines only', start: 0, text: ' \n\n  ', count: 0, notice: null },
    {
      label: 'two lines into a full tillet',
      start: 9,
      text: 'x\ny',
      count: 9,
      notice: 'The tillet is full at 9. Delete something to add more.',
    },
  ])('a multi-line paste: $label', async ({ start, text, count, notice }) => {
    const { user, field } = renderPaper(numbered(start));
    if (start < 9) await user.type(field, 'typed');
    const inserted = fireEvent.paste(field, { clipboardData: { getData: () => text } });
    expect(inserted).toBe(false);
    expect(texts()).toHaveLength(count);
    expect(notices).toEqual(notice ? [notice] : []);
    expect(field).toHaveValue('');
  });

  it('a single-line paste is left to the field', () => {
    const { field } = renderPaper();
    expect(fireEvent.paste(field, { clipboardData: { getData: () => 'just one' } })).toBe(true);
    expect(texts()).toEqual([]);
    expect(notices).toEqual([]);
  });
});

describe('the paper', () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it.each([
    {
      mood: 'empty',
      items: [],
      face: null,
      line: 'pomble is waiting for one small task.',
      label: 'Empty tillet, no items',
    },
    {
      mood: 'sad',
      items: [item('a')],
      face: KAOMOJI.sad,
      line: 'pomble is sad. please start something?',
      label: '1 item, 0 completed, 1 remaining',
    },
    {
      mood: 'ok',
      items: [item('a', true), item('b')],
      face: KAOMOJI.ok,
      line: 'pomble is hopeful. keep it going!',
      label: '2 items, 1 completed, 1 remaining',
    },
    {
      mood: 'happy',
      items: [item('a', true)],
      face: KAOMOJI.happy,
      line: 'yay! pomble is proud of you.',
      label: '1 item, 1 completed, 0 remaining',
    },
  ])('face, status line and spoken label when $mood', ({ mood, items, face, line, label }) => {
    renderPaper(items);
    expect(screen.getByRole('article')).toHaveAccessibleName(`Tillet. ${label}`);
    const faceBox = document.querySelector('.face')!;
    if (face === null) expect(faceBox).toBeEmptyDOMElement();
    else {
      const pre = faceBox.querySelector('pre.kaomoji')!;
      expect(pre.textContent).toBe(face);
      expect(pre).toHaveAttribute('data-state', mood);
    }
    const footer = document.querySelector('.footer-line')!;
    expect(footer).toHaveTextContent(line);
    expect(footer).toHaveAttribute('data-state', mood);
  });

  it('the faces are three lines of the given code points', () => {
    expect(KAOMOJI.happy.split('\n')).toEqual([' /)/)', '(｡˃ ᵕ ˂｡)', '( づづ']);
    expect([...KAOMOJI.sad.split('\n')[1]!].map((c) => c.codePointAt(0)!.toString(16))).toEqual([
      '28',
      'ff61',
      '2022',
      '301',
      'fe3f',
      '2022',
      '300',
      'ff61',
      '29',
    ]);
  });

  it('ages follow the view clock, which a window focus sets again', () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(2026, 2, 10, 23, 0));
    renderPaper([item('old', false, new Date(2026, 2, 7, 9, 0).toISOString()), item('new')]);
    const row = (name: string) => screen.getByText(name).closest('.row')!;
    expect(row('old')).toHaveAccessibleName('old, not completed, 3 days old');
    expect(row('new').querySelector('.row-age')).toBeEmptyDOMElement();
    vi.setSystemTime(new Date(2026, 2, 11, 0, 30));
    expect(row('new')).not.toHaveAttribute('data-aged');
    act(() => {
      window.dispatchEvent(new Event('focus'));
    });
    expect(row('new')).toHaveAccessibleName('new, not completed, 1 day old');
    expect(row('old').querySelector('.row-age')).toHaveTextContent('4d');
  });

  it('the header and foot show the start date; an unreadable one shows the engine text', () => {
    const started = new Date(2026, 2, 4, 9, 5);
    expect(formatMonthDay(started)).toBe(formatMonthDay(started).toUpperCase());
    const { rerender } = render(
      <TilletView tillet={tilletOf([], started.toISOString())} celebrating onNotice={() => {}} dispatch={() => {}} />,
    );
    expect(document.querySelector('.day-name')).toHaveTextContent(formatWeekday(started));
    expect(document.querySelector('.meta')).toHaveTextContent(formatMonthDay(started));
    expect(document.querySelector('.foot')).toHaveTextContent(`PRINTED ${formatPrintedTime(started)}`);
    expect(screen.getByRole('article')).toHaveAttribute('data-celebrating', 'true');
    rerender(
      <TilletView tillet={tilletOf([], 'garbage')} celebrating={false} onNotice={() => {}} dispatch={() => {}} />,
    );
    expect(document.querySelector('.day-name')).toHaveTextContent('Invalid Date');
    expect(document.querySelector('.meta')).toHaveTextContent('INVALID DATE');
    expect(document.querySelector('.foot')).toHaveTextContent('PRINTED INVALID DATE');
    expect(screen.getByRole('article')).not.toHaveAttribute('data-celebrating');
  });

  it('a primary press on the header asks for a window drag; other buttons do not', () => {
    renderPaper();
    const head = document.querySelector('header.head')!;
    expect(head).toHaveAttribute('data-shell-drag-region', 'true');
    fireEvent.pointerDown(head, { button: 2 });
    expect(startWindowDrag).not.toHaveBeenCalled();
    fireEvent.pointerDown(head, { button: 0 });
    expect(startWindowDrag).toHaveBeenCalledTimes(1);
  });

  it('row actions reach the reducer: toggle, edit, remove', async () => {
    const { user } = renderPaper([item('a'), item('b')]);
    await user.click(screen.getAllByRole('button', { name: 'Mark done' })[0]!);
    expect(screen.getByText('a')).toHaveAttribute('data-done', 'true');
    await user.click(screen.getAllByRole('button', { name: 'Delete item' })[1]!);
    expect(texts()).toEqual(['a']);
    const row = screen.getAllByRole('listitem')[0]!;
    row.focus();
    await user.keyboard('{Enter}{Control>}a{/Control}renamed{Enter}');
    expect(texts()).toEqual(['renamed']);
  });
});
