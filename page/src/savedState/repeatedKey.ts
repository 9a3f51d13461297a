const QUOTE = 0x22;
const BACKSLASH = 0x5c;
const COLON = 0x3a;
const OPEN_OBJECT = 0x7b;
const CLOSE_OBJECT = 0x7d;
const OPEN_ARRAY = 0x5b;
const CLOSE_ARRAY = 0x5d;

const isJsonSpace = (c: number) => c === 0x20 || c === 0x0a || c === 0x0d || c === 0x09;

/**
 * The first key that an object of `json` gives a second time, in the order of the text, or null when every
 * object's keys differ. Keys are compared as JSON reads them, so `"items"` and `"\u0069tems"` are the same key.
 * The text must be valid JSON (the parser has read it already): the parser keeps the last of two values silently,
 * and this is how the page sees that it did. One pass over the text, without recursion.
 */
export function firstRepeatedKey(json: string): string | null {
  // For each open object the keys seen so far; null for an open array.
  const open: (Set<string> | null)[] = [];
  const end = json.length;
  let i = 0;
  while (i < end) {
    const c = json.charCodeAt(i);
    if (c === QUOTE) {
      const start = i;
      let escaped = false;
      i += 1;
      for (let d = json.charCodeAt(i); i < end && d !== QUOTE; d = json.charCodeAt(i)) {
        if (d === BACKSLASH) {
          escaped = true;
          i += 2;
        } else {
          i += 1;
        }
      }
      i += 1;
      // A text followed by a colon is a key.
      let next = i;
      while (isJsonSpace(json.charCodeAt(next))) next += 1;
      if (json.charCodeAt(next) !== COLON) continue;
      const key = escaped ? (JSON.parse(json.slice(start, i)) as string) : json.slice(start + 1, i - 1);
      const keys = open[open.length - 1];
      if (keys) {
        if (keys.has(key)) return key;
        keys.add(key);
      }
      i = next + 1;
      continue;
    }
    if (c === OPEN_OBJECT) open.push(new Set());
    else if (c === OPEN_ARRAY) open.push(null);
    else if (c === CLOSE_OBJECT || c === CLOSE_ARRAY) open.pop();
    i += 1;
  }
  return null;
}
