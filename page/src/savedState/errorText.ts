/** The text a failure shows: an error's message, or the failure value itself written as text. */
export function errorText(failure: unknown): string {
  if (failure instanceof Error) return failure.message;
  if (typeof DOMException !== 'undefined' && failure instanceof DOMException) return failure.message;
  return String(failure);
}
