import { useEffect, useMemo, useRef, useState } from 'react';
import { itemAgeDays, moodOf, tilletSummary, type Action, type Tillet } from '../model';
import { startWindowDrag } from '../shellBridge';
import { Composer } from './Composer';
import { formatMonthDay, formatPrintedTime, formatWeekday } from './dateFormats';
import { ItemRow } from './ItemRow';
import { FOOTER_LINES, KAOMOJI } from './mascot';
import { Stitch } from './Stitch';
import { useNow } from './useNow';
import { useRowReorder } from './useRowReorder';

export interface TilletViewProps {
  tillet: Tillet;
  celebrating: boolean;
  onNotice: (text: string) => void;
  dispatch: (action: Action) => void;
}

/** The current tillet drawn as a strip of printed paper. */
export function TilletView({ tillet, celebrating, onNotice, dispatch }: TilletViewProps) {
  const { items } = tillet;
  const list = useRef<HTMLDivElement>(null);
  const now = useNow();
  const [scrollable, setScrollable] = useState(false);
  const lastCount = useRef(items.length);
  const started = useMemo(() => new Date(tillet.startedAt), [tillet.startedAt]);
  const mood = moodOf(items);
  const { active, rowProps } = useRowReorder(items, list, (id, to) => dispatch({ type: 'move', id, to }));

  useEffect(() => {
    const box = list.current;
    if (box && items.length > lastCount.current) box.scrollTop = box.scrollHeight;
    lastCount.current = items.length;
  }, [items]);

  useEffect(() => {
    const box = list.current;
    if (!box) return;
    const measure = () => setScrollable(box.scrollHeight - box.clientHeight > 1);
    measure();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(measure);
    observer.observe(box);
    return () => observer.disconnect();
  }, [items]);

  return (
    <div className="paper-shadow">
      <article
        className="paper"
        data-celebrating={celebrating ? 'true' : undefined}
        aria-label={`Tillet. ${tilletSummary(items)}`}
      >
        <div className="grain" aria-hidden="true" />
        <div className="folds" aria-hidden="true" />
        <div className="folds-light" aria-hidden="true" />
        <div className="crease" aria-hidden="true" />
        <div className="content">
          <header
            className="head"
            data-shell-drag-region="true"
            onPointerDown={(event) => {
              if (event.button === 0) startWindowDrag();
            }}
          >
            <div className="wordmark-row">
              <span className="stitch-flank" aria-hidden="true" />
              <span className="wordmark">to do</span>
              <span className="stitch-flank" aria-hidden="true" />
            </div>
            <div className="day-name">{formatWeekday(started)}</div>
            <div className="meta">{formatMonthDay(started)}</div>
          </header>
          <Stitch tone="pink" className="stitch-above-list" />
          <div
            ref={list}
            className="list"
            role="list"
            data-scrollable={scrollable ? 'true' : undefined}
            data-reordering={active ? 'true' : undefined}
          >
            {items.map((item, index) => (
              <ItemRow
                key={item.id}
                item={item}
                age={itemAgeDays(item, now)}
                {...rowProps(index)}
                onToggle={() => dispatch({ type: 'toggle', id: item.id })}
                onCommit={(text) => dispatch({ type: 'edit', id: item.id, text })}
                onRemove={() => dispatch({ type: 'remove', id: item.id })}
              />
            ))}
            <Composer count={items.length} onNotice={onNotice} dispatch={dispatch} />
          </div>
          <Stitch tone="teal" className="stitch-below-list" />
          <div className="face" aria-hidden="true">
            {mood !== 'empty' && (
              <pre className="kaomoji" data-state={mood}>
                {KAOMOJI[mood]}
              </pre>
            )}
          </div>
          <div className="footer-line" aria-hidden="true" data-state={mood}>
            {FOOTER_LINES[mood]}
          </div>
          <footer className="foot">PRINTED {formatPrintedTime(started)}</footer>
        </div>
        <div className="ink-overlay" aria-hidden="true" />
        <div className="creases" aria-hidden="true" />
      </article>
    </div>
  );
}
