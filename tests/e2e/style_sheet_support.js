// Asks the engine of the page it runs in about every declaration of the page's own style sheet, as the program
// serves it. The engine drops a declaration it does not understand without a word, so a style that works in
// one engine may draw nothing in another. Runs as the body of an async function; answers
// { checked, exempt, unsupported }, where each entry of the two lists reads "rule { property: value }".
//
// Custom properties are replaced by their definitions in the sheet (or the fallback that var() gives); a
// declaration that uses one the sheet does not define (the page sets it on an element while it runs) is exempt,
// as are the descriptors of @font-face, which are no properties. A declaration the engine refuses passes when
// its rule also holds a prefixed or unprefixed twin of it (same property without its vendor prefix) that the
// engine understands.

const link = document.querySelector('link[rel="stylesheet"]');
if (!link) throw new Error('the page links no style sheet');
const response = await fetch(link.href);
if (!response.ok) throw new Error(`the style sheet ${link.href} answered ${response.status}`);
const text = (await response.text()).replace(/\/\*[\s\S]*?\*\//g, '');

// The end of the quoted string that starts at `i`.
function stringEnd(s, i) {
  const quote = s[i];
  for (let j = i + 1; j < s.length; j++) {
    if (s[j] === '\\') j++;
    else if (s[j] === quote) return j + 1;
  }
  throw new Error('a string of the style sheet does not end');
}

// Rules as { prelude, declarations: [[property, value]], rules: [nested rules] }; the sheet is the rule with
// the empty prelude.
function parseBlock(s, start, prelude) {
  const rule = { prelude, declarations: [], rules: [] };
  let piece = '';
  let depth = 0;
  const flush = () => {
    const colon = piece.indexOf(':');
    if (colon > 0 && !piece.trim().startsWith('@')) {
      const property = piece.slice(0, colon).trim().toLowerCase();
      const value = piece
        .slice(colon + 1)
        .replace(/!\s*important\s*$/i, '')
        .trim();
      rule.declarations.push([property, value]);
    }
    piece = '';
  };
  let i = start;
  while (i < s.length) {
    const c = s[i];
    if (c === '"' || c === "'") {
      const end = stringEnd(s, i);
      piece += s.slice(i, end);
      i = end;
      continue;
    }
    if (c === '(') depth++;
    if (c === ')') depth--;
    if (depth === 0 && c === ';') {
      flush();
    } else if (depth === 0 && c === '{') {
      const [inner, next] = parseBlock(s, i + 1, piece.trim());
      rule.rules.push(inner);
      piece = '';
      i = next;
      continue;
    } else if (depth === 0 && c === '}') {
      flush();
      return [rule, i + 1];
    } else {
      piece += c;
    }
    i++;
  }
  flush();
  return [rule, i];
}

const [sheet] = parseBlock(text, 0, '');

const definitions = new Map();
(function collect(rule) {
  for (const [property, value] of rule.declarations) if (property.startsWith('--')) definitions.set(property, value);
  rule.rules.forEach(collect);
})(sheet);

// The value with every var() replaced, or null when one of them only the running page can give.
function resolve(value, seen = new Set()) {
  const at = value.search(/var\(/i);
  if (at < 0) return value;
  let depth = 0;
  let end = at + 4;
  for (; end < value.length; end++) {
    if (value[end] === '"' || value[end] === "'") end = stringEnd(value, end) - 1;
    else if (value[end] === '(') depth++;
    else if (value[end] === ')' && depth-- === 0) break;
  }
  const inside = value.slice(at + 4, end);
  const comma = inside.indexOf(',');
  const name = (comma < 0 ? inside : inside.slice(0, comma)).trim();
  let replacement = null;
  if (definitions.has(name) && !seen.has(name)) replacement = resolve(definitions.get(name), new Set([...seen, name]));
  else if (comma >= 0) replacement = resolve(inside.slice(comma + 1).trim(), seen);
  if (replacement === null) return null;
  return resolve(value.slice(0, at) + replacement + value.slice(end + 1), seen);
}

const unprefixed = (property) => property.replace(/^-(webkit|moz-osx|moz|ms|o)-/, '');

let checked = 0;
const exempt = [];
const unsupported = [];
(function check(rule, within) {
  if (/^@font-face\b/i.test(rule.prelude)) return;
  const where = [within, rule.prelude].filter(Boolean).join(' ');
  const resolved = rule.declarations
    .filter(([property]) => !property.startsWith('--'))
    .map(([property, value]) => ({ property, value, resolved: resolve(value) }));
  const understood = (d) => d.resolved !== null && CSS.supports(d.property, d.resolved);
  for (const d of resolved) {
    const entry = `${where} { ${d.property}: ${d.value} }`;
    if (d.resolved === null) {
      exempt.push(entry);
      continue;
    }
    checked++;
    if (understood(d)) continue;
    const twin = resolved.some(
      (other) =>
        other.property !== d.property && unprefixed(other.property) === unprefixed(d.property) && understood(other),
    );
    if (!twin) unsupported.push(entry);
  }
  for (const inner of rule.rules) check(inner, where);
})(sheet, '');

return { checked, exempt, unsupported };
