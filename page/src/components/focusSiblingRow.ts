/** Moves the keyboard focus from a row to the focusable row `step` places away, if there is one. */
export function focusSiblingRow(row: HTMLElement, step: number): void {
  const rows = Array.from(row.closest('.list')?.querySelectorAll<HTMLElement>(".row[tabindex='0']") ?? []);
  const at = rows.indexOf(row);
  if (at < 0) return;
  rows[at + step]?.focus();
}
