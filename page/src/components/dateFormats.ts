// toLocale*String rather than Intl.DateTimeFormat#format: for an invalid date these give the
// engine's "Invalid Date" text instead of throwing.

export function formatWeekday(date: Date): string {
  return date.toLocaleDateString(undefined, { weekday: 'long' });
}

export function formatMonthDay(date: Date): string {
  return date.toLocaleDateString(undefined, { month: 'short', day: 'numeric' }).toUpperCase();
}

export function formatPrintedTime(date: Date): string {
  return date.toLocaleTimeString(undefined, { hour: 'numeric', minute: '2-digit' }).toUpperCase();
}
