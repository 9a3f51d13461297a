import { fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { ageIntensity, type Item } from '../model';
import { ItemRow, type ItemRowProps } from './ItemRow';

function item(text: string, done = false, id = 'abc'): Item {
  return { id, text, done, createdAt: '2026-03-01T10:00:00.000Z', completedAt: null };
}

function renderRows(items: Item[], age = 0) {
  const spies = items.map(() => ({
    onPickUp: vi.fn(),
    onReorder: vi.fn(),
    onToggle: vi.fn(),
    onCommit: vi.fn(),
    onRemove: vi.fn(),
  }));
  const props = (i: number): ItemRowProps => ({ item: items[i]!, age, offset: 0, ...spies[i]! });
  const list = (changed = -1, next: Partial<ItemRowProps> = {}) => (
    <div className="list" role="list">
      {items.map((it, i) => (
        <ItemRow key={it.id} {...props(i)} {...(i === changed ? next : {})} />
      ))}
      <div className="row composer" />
    </div>
  );
  const view = render(list());
  const rerenderRow = (i: number, next: Partial<ItemRowProps>) => view.rerender(list(i, next));
  return { spies, rows: screen.getAllByRole('listitem'), rerenderRow };
}

function renderOne(text = 'Buy milk', age = 0, done = false) {
  const { spies, rows, rerenderRow } = renderRows([item(text, done)], age);
  return { ...spies[0]!, row: rows[0]!, rerender: (next: Partial<ItemRowProps>) => rerenderRow(0, next) };
}

const editor = () => screen.getByRole('textbox');

describe('ItemRow display', () => {
  it.each([
    { label: 'open, today', done: false, age: 0, spoken: 'Buy milk, not completed', ageText: '', aged: false },
    {
      label: 'open, one day',
      done: false,
      age: 1,
      spoken: 'Buy milk, not completed, 1 day old',
      ageText: '1d',
      aged: true,
    },
    {
      label: 'open, two days',
      done: false,
      age: 2,
      spoken: 'Buy milk, not completed, 2 days old',
      ageText: '2d',
      aged: true,
    },
    { label: 'done, old', done: true, age: 30, spoken: 'Buy milk, completed', ageText: '', aged: false },
  ])('$label', ({ done, age, spoken, ageText, aged }) => {
    const { row } = renderOne('Buy milk', age, done);
    expect(row).toHaveAccessibleName(spoken);
    expect(row.querySelector('.row-age')).toHaveTextContent(ageText === '' ? /^$/ : ageText);
    expect(row.hasAttribute('data-aged')).toBe(aged);
    expect(row.style.getPropertyValue('--age')).toBe(String(ageIntensity(age)));
    expect(row.style.getPropertyValue('--fox')).toBe('0.331');
    expect(row.style.getPropertyValue('--shift')).toBe('0px');
    const box = screen.getByRole('button', { name: done ? 'Mark not done' : 'Mark done' });
    expect(box).toHaveAttribute('aria-pressed', String(done));
    expect(box).toHaveTextContent(done ? '×' : /^$/);
  });

  it('passes the drag state and offset through', () => {
    const { row, rerender } = renderOne();
    expect(row).not.toHaveAttribute('data-drag');
    rerender({ drag: 'lift', offset: -12.5 });
    expect(row).toHaveAttribute('data-drag', 'lift');
    expect(row.style.getPropertyValue('--shift')).toBe('-12.5px');
  });

  it('a click on the box or the text toggles; a click on the cross removes', async () => {
    const user = userEvent.setup();
    const { onToggle, onRemove, onPickUp } = renderOne();
    await user.click(screen.getByRole('button', { name: 'Mark done' }));
    await user.click(screen.getByText('Buy milk'));
    expect(onToggle).toHaveBeenCalledTimes(2);
    await user.click(screen.getByRole('button', { name: 'Delete item' }));
    expect(onRemove).toHaveBeenCalledTimes(1);
    expect(onPickUp).toHaveBeenCalledTimes(3);
  });
});

describe('row keys', () => {
  it.each([
    { key: ' ', call: 'onToggle' as const, args: [] },
    { key: 'ArrowUp', altKey: true, call: 'onReorder' as const, args: [-1] },
    { key: 'ArrowDown', altKey: true, call: 'onReorder' as const, args: [1] },
  ])('$key (alt: $altKey) → $call', ({ key, altKey, call, args }) => {
    const spies = renderOne();
    const handled = fireEvent.keyDown(spies.row, { key, altKey });
    expect(handled).toBe(false);
    expect(spies[call]).toHaveBeenCalledWith(...args);
  });

  it('arrows move the focus between rows, never to the composer and without wrapping', () => {
    const { rows } = renderRows([item('a', false, 'a'), item('b', false, 'b')]);
    rows[0]!.focus();
    fireEvent.keyDown(rows[0]!, { key: 'ArrowUp' });
    expect(rows[0]).toHaveFocus();
    fireEvent.keyDown(rows[0]!, { key: 'ArrowDown' });
    expect(rows[1]).toHaveFocus();
    fireEvent.keyDown(rows[1]!, { key: 'ArrowDown' });
    expect(rows[1]).toHaveFocus();
  });

  it.each(['Backspace', 'Delete'])('%s focuses the previous row, then deletes', (key) => {
    const { rows, spies } = renderRows([item('a', false, 'a'), item('b', false, 'b')]);
    rows[1]!.focus();
    fireEvent.keyDown(rows[1]!, { key });
    expect(rows[0]).toHaveFocus();
    expect(spies[1]!.onRemove).toHaveBeenCalledTimes(1);
    rows[0]!.focus();
    fireEvent.keyDown(rows[0]!, { key });
    expect(rows[0]).toHaveFocus();
    expect(spies[0]!.onRemove).toHaveBeenCalledTimes(1);
  });

  it('keys typed on a child of the row are not row keys', () => {
    const { onToggle, onRemove } = renderOne();
    const box = screen.getByRole('button', { name: 'Mark done' });
    expect(fireEvent.keyDown(box, { key: ' ' })).toBe(true);
    fireEvent.keyDown(box, { key: 'Delete' });
    expect(onToggle).not.toHaveBeenCalled();
    expect(onRemove).not.toHaveBeenCalled();
  });
});

describe('editing', () => {
  it('Enter opens the editor with the caret at the end; the row leaves the tab order and takes no presses', () => {
    const { row, onPickUp } = renderOne();
    fireEvent.keyDown(row, { key: 'Enter' });
    const field = editor() as HTMLTextAreaElement;
    expect(field).toHaveFocus();
    expect(field).toHaveValue('Buy milk');
    expect([field.selectionStart, field.selectionEnd]).toEqual([8, 8]);
    expect(field).toHaveAttribute('maxlength', '200');
    expect(row).toHaveAttribute('tabindex', '-1');
    fireEvent.pointerDown(row, { button: 0 });
    expect(onPickUp).not.toHaveBeenCalled();
    expect(fireEvent.keyDown(field, { key: ' ' })).toBe(true);
  });

  it('a double-click on the text toggles twice and opens the editor', async () => {
    const user = userEvent.setup();
    const { onToggle } = renderOne();
    await user.dblClick(screen.getByText('Buy milk'));
    expect(onToggle).toHaveBeenCalledTimes(2);
    expect(editor()).toHaveFocus();
  });

  it.each([
    { label: 'a changed text on Enter', typed: 'Buy bread', end: '{Enter}', commit: 'Buy bread' },
    { label: 'a changed text on blur', typed: 'Buy bread', end: 'blur', commit: 'Buy bread' },
    { label: 'blank edges only', typed: '  Buy milk ', end: '{Enter}', commit: null },
    { label: 'the same text', typed: 'Buy milk', end: 'blur', commit: null },
    { label: 'an all-blank text (the edit deletes it)', typed: '   ', end: '{Enter}', commit: '   ' },
    { label: 'an empty text on blur', typed: '', end: 'blur', commit: '' },
  ])('commit: $label', async ({ typed, end, commit }) => {
    const user = userEvent.setup();
    const { row, onCommit } = renderOne();
    fireEvent.keyDown(row, { key: 'Enter' });
    await user.clear(editor());
    if (typed) await user.type(editor(), typed);
    if (end === 'blur') fireEvent.blur(editor());
    else await user.keyboard(end);
    expect(screen.queryByRole('textbox')).toBeNull();
    expect(onCommit.mock.calls).toEqual(commit === null ? [] : [[commit]]);
  });

  it('Shift+Enter puts a line break into the text instead of committing', async () => {
    const user = userEvent.setup();
    const { row, onCommit } = renderOne('a');
    fireEvent.keyDown(row, { key: 'Enter' });
    await user.keyboard('{Shift>}{Enter}{/Shift}b');
    expect(editor()).toHaveValue('a\nb');
    await user.keyboard('{Enter}');
    expect(onCommit).toHaveBeenCalledWith('a\nb');
  });

  it('Escape restores the text and commits nothing', async () => {
    const user = userEvent.setup();
    const { row, onCommit, onRemove } = renderOne();
    fireEvent.keyDown(row, { key: 'Enter' });
    await user.type(editor(), ' and eggs');
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('textbox')).toBeNull();
    expect(onCommit).not.toHaveBeenCalled();
    fireEvent.keyDown(row, { key: 'Enter' });
    expect(editor()).toHaveValue('Buy milk');
    expect(onRemove).not.toHaveBeenCalled();
  });

  it('Backspace deletes the item only when the text is exactly empty', async () => {
    const user = userEvent.setup();
    const { row, onRemove, onCommit } = renderOne('ab');
    fireEvent.keyDown(row, { key: 'Enter' });
    await user.keyboard('{Backspace}{Backspace}');
    expect(onRemove).not.toHaveBeenCalled();
    await user.keyboard(' {Backspace}');
    expect(onRemove).not.toHaveBeenCalled();
    await user.keyboard('{Backspace}');
    expect(onRemove).toHaveBeenCalledTimes(1);
    // The row is gone in the page; a blur that still reaches the editor must not commit.
    fireEvent.blur(editor());
    expect(onCommit).not.toHaveBeenCalled();
  });

  it('the editor keeps its own text while the item changes elsewhere', async () => {
    const user = userEvent.setup();
    const { row, rerender } = renderOne();
    fireEvent.keyDown(row, { key: 'Enter' });
    await user.type(editor(), '!');
    rerender({ item: item('Buy oats') });
    expect(editor()).toHaveValue('Buy milk!');
    await user.keyboard('{Escape}');
    expect(screen.getByText('Buy oats')).toBeInTheDocument();
  });
});
