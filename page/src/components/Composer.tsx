import { useRef, useState, type ClipboardEvent, type KeyboardEvent } from 'react';
import { ITEM_TEXT_MAX, TILLET_CAPACITY, splitItemLines, type Action } from '../model';
import { autoGrow } from './autoGrow';
import { useCompositionGuard } from './useCompositionGuard';

export interface ComposerProps {
  /** How many items the tillet holds now. */
  count: number;
  onNotice: (text: string) => void;
  dispatch: (action: Action) => void;
}

const FULL_NOTICE = `The tillet is full at ${TILLET_CAPACITY}. Delete something to add more.`;

function shrink(field: HTMLTextAreaElement): void {
  field.style.height = 'auto';
}

function nonBlankLines(text: string): number {
  return text.split(/\r?\n/).filter((line) => line.trim() !== '').length;
}

/** The entry line below the items: typed text, Enter, blur and multi-line pastes add items. */
export function Composer({ count, onNotice, dispatch }: ComposerProps) {
  const [text, setText] = useState('');
  const field = useRef<HTMLTextAreaElement>(null);
  // What an input method is composing when the window loses the focus is added once.
  useCompositionGuard(field);
  const full = count >= TILLET_CAPACITY;
  const room = TILLET_CAPACITY - count;

  /** Returns whether the text was added (and the field emptied). */
  const commitComposer = (): boolean => {
    if (text.trim() === '') return false;
    if (full) {
      onNotice(FULL_NOTICE);
      return false;
    }
    dispatch({ type: 'add', text });
    setText('');
    return true;
  };

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === 'Enter' && !event.shiftKey) {
      event.preventDefault();
      commitComposer();
      shrink(event.currentTarget);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      setText('');
      shrink(event.currentTarget);
    }
  };

  const onPaste = (event: ClipboardEvent<HTMLTextAreaElement>) => {
    const pasted = event.clipboardData.getData('text/plain');
    if (!pasted.includes('\n')) return;
    event.preventDefault();
    if (full) {
      onNotice(FULL_NOTICE);
      return;
    }
    const total = nonBlankLines(pasted);
    const added = Math.min(splitItemLines(pasted).length, room);
    if (total > added) onNotice(`Added ${added} of ${total} — the tillet holds ${TILLET_CAPACITY}.`);
    dispatch({ type: 'add', text: pasted });
    setText('');
    shrink(event.currentTarget);
  };

  const placeholder = full ? 'tillet full — tick one off and delete it' : count === 0 ? 'add an item…' : undefined;

  return (
    <div className="row composer" data-full={full ? 'true' : undefined}>
      <span className="box" aria-hidden="true" />
      <textarea
        ref={field}
        className="row-text row-input"
        value={text}
        rows={1}
        readOnly={full}
        maxLength={ITEM_TEXT_MAX}
        placeholder={placeholder}
        aria-label={full ? 'Tillet is full' : 'Add an item'}
        onChange={(event) => {
          setText(event.target.value);
          autoGrow(event.target);
        }}
        onKeyDown={onKeyDown}
        onBlur={(event) => {
          if (!full && commitComposer()) shrink(event.currentTarget);
        }}
        onPaste={onPaste}
      />
      {text.trim() !== '' && !full && (
        <span className="commit-hint" aria-hidden="true">
          ⏎
        </span>
      )}
    </div>
  );
}
