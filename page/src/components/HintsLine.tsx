import { SHORTCUT_LABELS } from '../useShortcuts';

const SEPARATOR = ' \u00a0 ';
const SHORT_SEPARATOR = ' \u00a0';

/** The two lines of key hints under the paper (hidden inside the shell by the style sheet). */
export function HintsLine() {
  return (
    <div className="hints">
      <b>⏎</b>
      {` add${SEPARATOR}`}
      <b>click</b>
      {` toggle${SEPARATOR}`}
      <b>dbl-click</b>
      {` edit${SHORT_SEPARATOR}`}
      <b>hold</b>
      {' drag to reorder'}
      <br />
      <b>{SHORTCUT_LABELS.undo}</b>
      {` undo${SEPARATOR}`}
      <b>{SHORTCUT_LABELS.newTillet}</b>
      {` new tillet${SEPARATOR}`}
      <b>{SHORTCUT_LABELS.fold}</b>
      {' fold'}
    </div>
  );
}
