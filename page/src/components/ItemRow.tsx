import { useEffect, useRef, useState, type CSSProperties, type KeyboardEvent, type PointerEvent } from 'react';
import { ITEM_TEXT_MAX, ageIntensity, idHash01, type Item } from '../model';
import { autoGrow } from './autoGrow';
import { focusSiblingRow } from './focusSiblingRow';
import { useCompositionGuard } from './useCompositionGuard';

export type RowDrag = 'lift' | 'settle' | 'shift';

export interface ItemRowProps {
  item: Item;
  age: number;
  drag?: RowDrag | undefined;
  offset: number;
  onPickUp: (event: PointerEvent<HTMLDivElement>) => void;
  onReorder: (step: 1 | -1) => void;
  onToggle: () => void;
  onCommit: (text: string) => void;
  onRemove: () => void;
}

function spokenLabel(item: Item, age: number, aged: boolean): string {
  const state = `${item.text}, ${item.done ? 'completed' : 'not completed'}`;
  return aged ? `${state}, ${age} day${age === 1 ? '' : 's'} old` : state;
}

export function ItemRow({ item, age, drag, offset, onPickUp, onReorder, onToggle, onCommit, onRemove }: ItemRowProps) {
  const [editing, setEditing] = useState(false);
  const [editText, setEditText] = useState(item.text);
  const editor = useRef<HTMLTextAreaElement>(null);
  // The editor can lose the focus after its session has ended (when it leaves the document);
  // that late blur must not commit a second time.
  const session = useRef(false);
  // What an input method is composing when the window loses the focus is kept once.
  useCompositionGuard(editor, editing);

  const aged = !item.done && age >= 1;

  useEffect(() => {
    if (!editing) setEditText(item.text);
  }, [item.text, editing]);

  useEffect(() => {
    const field = editor.current;
    if (!editing || !field) return;
    field.focus();
    field.setSelectionRange(field.value.length, field.value.length);
    autoGrow(field);
  }, [editing]);

  const beginEdit = () => {
    session.current = true;
    setEditText(item.text);
    setEditing(true);
  };

  const endEdit = () => {
    session.current = false;
    setEditing(false);
  };

  const commit = () => {
    if (!session.current) return;
    endEdit();
    if (editText.trim() !== item.text) onCommit(editText);
  };

  const onRowKey = (event: KeyboardEvent<HTMLDivElement>) => {
    if (editing || event.target !== event.currentTarget) return;
    const row = event.currentTarget;
    const { key } = event;
    if (event.altKey && (key === 'ArrowUp' || key === 'ArrowDown')) {
      onReorder(key === 'ArrowUp' ? -1 : 1);
    } else if (key === ' ') {
      onToggle();
    } else if (key === 'Enter') {
      beginEdit();
    } else if (key === 'Backspace' || key === 'Delete') {
      focusSiblingRow(row, -1);
      onRemove();
    } else if (key === 'ArrowUp' || key === 'ArrowDown') {
      focusSiblingRow(row, key === 'ArrowUp' ? -1 : 1);
    } else {
      return;
    }
    event.preventDefault();
  };

  const onEditorKey = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === 'Enter' && !event.shiftKey) {
      event.preventDefault();
      commit();
    }
    if (event.key === 'Escape') {
      event.preventDefault();
      setEditText(item.text);
      endEdit();
    }
    if (event.key === 'Backspace' && editText === '') {
      event.preventDefault();
      session.current = false;
      onRemove();
    }
  };

  const style = {
    '--age': ageIntensity(age),
    '--fox': idHash01(item.id),
    '--shift': `${offset}px`,
  } as CSSProperties;
  const done = String(item.done);

  return (
    <div
      className="row"
      role="listitem"
      tabIndex={editing ? -1 : 0}
      data-aged={aged ? 'true' : undefined}
      data-drag={drag}
      style={style}
      aria-label={spokenLabel(item, age, aged)}
      onPointerDown={editing ? undefined : onPickUp}
      onKeyDown={onRowKey}
    >
      <button
        className="box"
        data-done={done}
        tabIndex={-1}
        aria-pressed={item.done}
        aria-label={item.done ? 'Mark not done' : 'Mark done'}
        onClick={onToggle}
      >
        {item.done ? '×' : ''}
      </button>
      {editing ? (
        <textarea
          ref={editor}
          className="row-text row-input"
          value={editText}
          maxLength={ITEM_TEXT_MAX}
          rows={1}
          onChange={(event) => {
            setEditText(event.target.value);
            autoGrow(event.target);
          }}
          onBlur={commit}
          onKeyDown={onEditorKey}
        />
      ) : (
        <span
          className="row-text"
          data-done={done}
          onClick={onToggle}
          onDoubleClick={(event) => {
            event.stopPropagation();
            beginEdit();
          }}
        >
          {item.text}
        </span>
      )}
      <span className="row-age" aria-hidden="true">
        {aged ? `${age}d` : ''}
      </span>
      <button className="row-remove" aria-label="Delete item" tabIndex={-1} onClick={onRemove}>
        ×
      </button>
    </div>
  );
}
