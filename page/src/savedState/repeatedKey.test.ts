import { describe, expect, it } from 'vitest';
import { firstRepeatedKey } from './repeatedKey';

describe('firstRepeatedKey', () => {
  it.each([
    { label: 'no object', text: '[1,"a",true,null]', key: null },
    { label: 'every key once', text: '{"version":1,"tillet":{"items":[]},"archive":[]}', key: null },
    { label: 'one key in different objects', text: '{"a":{"a":1},"b":[{"a":1},{"a":2}],"c":{"a":{"a":0}}}', key: null },
    { label: 'the same text as values and in lists', text: '{"a":"a","b":["a","a"],"c":"b"}', key: null },
    { label: 'a value that looks like a key', text: '{"a":"\\"a\\":1","b":"a"}', key: null },
    { label: 'keys that differ only past an escape', text: '{"a\\"":1,"a":2,"a\\\\":3}', key: null },
    { label: '"items" twice at the top', text: '{"items":[1],"items":[2]}', key: 'items' },
    {
      label: 'a key twice deep in an item',
      text: '{"version":1,"tillet":{"items":[{"id":"k1","text":"one"},{"id":"k2","text":"a","done":false,"text":"b"}]}}',
      key: 'text',
    },
    { label: 'a key twice after a closed inner object', text: '{"a":{"b":1},"b":2,"a":3}', key: 'a' },
    { label: 'white space around the colon', text: '{ "a" : 1 ,\n\t"a"\r\n: 2 }', key: 'a' },
    { label: 'one key written with an escape', text: '{"items":1,"\\u0069tems":2}', key: 'items' },
    { label: 'an escaped backslash ending the key', text: '{"a\\\\":1,"a\\\\":2}', key: 'a\\' },
    { label: 'the empty key', text: '{"":1,"":2}', key: '' },
    { label: '__proto__', text: '{"__proto__":1,"__proto__":{}}', key: '__proto__' },
    { label: 'the first repeat in the order of the text', text: '{"b":1,"a":1,"a":2,"b":2}', key: 'a' },
    { label: 'a key of another script', text: '{"é✓😀":1,"é✓😀":2}', key: 'é✓😀' },
  ])('$label', ({ text, key }) => {
    JSON.parse(text);
    expect(firstRepeatedKey(text)).toBe(key);
  });

  it('reads a list of a few hundred kilobytes whole, long texts and escapes included', () => {
    const item = (n: number) => ({
      id: `k${n}`,
      text: `"quoted" \\ ${'x'.repeat(185)} ${String.fromCharCode(1)}`,
      done: false,
      createdAt: '2026-05-14T08:00:00.000Z',
      completedAt: null,
    });
    const tillet = (n: number) => ({
      id: String(n),
      startedAt: '2026-05-14T08:00:00.000Z',
      celebrated: false,
      items: Array.from({ length: 9 }, (_, i) => item(i)),
    });
    const list = {
      version: 1,
      tillet: { ...tillet(0), items: [...tillet(0).items, { ...item(9), text: 'y'.repeat(100000) }] },
      archive: Array.from({ length: 60 }, (_, n) => tillet(n)),
    };
    const text = JSON.stringify(list);
    expect(text.length).toBeGreaterThan(250000);
    expect(firstRepeatedKey(text)).toBeNull();
    const lastItem = '"completedAt":null}]}]}';
    expect(text.endsWith(lastItem)).toBe(true);
    expect(firstRepeatedKey(`${text.slice(0, -lastItem.length)}"completedAt":null,"done":true}]}]}`)).toBe('done');
  });

  it('follows objects nested far deeper than a recursive reader could', () => {
    const deep = (inner: string) => `${'{"a":'.repeat(100000)}${inner}${'}'.repeat(100000)}`;
    expect(firstRepeatedKey(deep('1'))).toBeNull();
    expect(firstRepeatedKey(deep('{"b":1,"b":2}'))).toBe('b');
  });
});
