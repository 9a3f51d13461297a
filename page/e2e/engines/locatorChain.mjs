// Playwright's locators as a chain of steps that a script resolves inside the page, for an engine that Playwright
// does not drive (WebKitGTK through WebDriver). The steps mean what Playwright's do for the locators the flows
// use: `locator(css, { hasText })`, `getByRole(role, { name, exact })`, `getByText`, `getByPlaceholder`,
// `filter({ hasText })` and `first()`. A locator is strict, as Playwright's is: what acts on one element fails
// when the chain finds more than one.

/** A text or a regular expression, as a step carries it into the page. */
const textMatcher = (want) =>
  want instanceof RegExp ? { regex: want.source, flags: want.flags } : { text: String(want) };

/** A locator's chain of steps; `LocatorChain.root()` starts one, and each call answers a longer chain. */
export class LocatorChain {
  constructor(steps = []) {
    this.steps = steps;
  }
  static root() {
    return new LocatorChain();
  }
  /** A chain of the same kind with one more step; a subclass answers its own kind. */
  with(step) {
    return new LocatorChain([...this.steps, step]);
  }

  locator(css, { hasText } = {}) {
    return this.with({ css, ...(hasText !== undefined && { hasText: textMatcher(hasText) }) });
  }
  getByRole(role, { name, exact = false } = {}) {
    return this.with({ role, ...(name !== undefined && { name: textMatcher(name) }), exact });
  }
  getByText(text) {
    return this.with({ text: textMatcher(text) });
  }
  getByPlaceholder(text) {
    return this.with({ placeholder: textMatcher(text) });
  }
  filter({ hasText }) {
    return this.with({ hasText: textMatcher(hasText) });
  }
  first() {
    return this.with({ nth: 0 });
  }

  describe() {
    return `locator ${JSON.stringify(this.steps)}`;
  }
}

// Runs in the page: the elements a chain of steps finds, in document order. Playwright's rules, for the parts the
// steps use: text is compared with its white space collapsed, a string case-insensitively as a part of it unless
// exact; a role is the element's explicit role or its implicit one, and leaves out what is hidden from assistive
// technology; an accessible name comes from aria-labelledby, aria-label, a label, the content (for roles named
// from it) or the title and placeholder; text is found on the innermost elements that hold it.
export function resolveChain(steps) {
  const norm = (s) => (s ?? '').replace(/\s+/g, ' ').trim();
  const matches = (text, want, exact) => {
    if (want.regex) return new RegExp(want.regex, want.flags).test(text);
    return exact ? text === norm(want.text) : text.toLowerCase().includes(norm(want.text).toLowerCase());
  };
  const ignored = (el) => el.matches('head, head *, script, style, noscript, template');
  const hidden = (el) => {
    if (el.closest('[aria-hidden="true"]')) return true;
    for (let e = el; e; e = e.parentElement) {
      if (getComputedStyle(e).display === 'none') return true;
    }
    return getComputedStyle(el).visibility !== 'visible';
  };
  const implicitRole = (el) => {
    const tag = el.localName;
    const type = (el.getAttribute('type') ?? '').toLowerCase();
    if (tag === 'button') return 'button';
    if (tag === 'input') {
      if (['button', 'submit', 'reset', 'image'].includes(type)) return 'button';
      if (['', 'text', 'email', 'tel', 'url'].includes(type)) return el.hasAttribute('list') ? 'combobox' : 'textbox';
      return null;
    }
    if (tag === 'textarea') return 'textbox';
    if (tag === 'output') return 'status';
    if (tag === 'article') return 'article';
    return null;
  };
  const roleOf = (el) => {
    const explicit = norm(el.getAttribute('role')).split(' ')[0];
    return explicit || implicitRole(el);
  };
  const NAMED_FROM_CONTENT = new Set(['button', 'link', 'heading', 'cell', 'columnheader', 'option', 'tab']);
  const textOf = (node) => {
    if (node.nodeType === Node.TEXT_NODE) return node.data;
    if (node.nodeType !== Node.ELEMENT_NODE || ignored(node) || hidden(node)) return '';
    if (node.hasAttribute('aria-label')) return ` ${node.getAttribute('aria-label')} `;
    const inner = [...node.childNodes].map(textOf).join('');
    const display = getComputedStyle(node).display;
    return display === 'inline' ? inner : ` ${inner} `;
  };
  const accessibleName = (el) => {
    const by = el.getAttribute('aria-labelledby');
    if (by) {
      const named = by.split(/\s+/).map((id) => document.getElementById(id));
      if (named.some(Boolean)) return norm(named.map((e) => (e ? textOf(e) : '')).join(' '));
    }
    if (norm(el.getAttribute('aria-label'))) return norm(el.getAttribute('aria-label'));
    if (el.labels?.length) return norm([...el.labels].map(textOf).join(' '));
    if (NAMED_FROM_CONTENT.has(roleOf(el))) {
      const content = norm([...el.childNodes].map(textOf).join(''));
      if (content) return content;
    }
    return (
      norm(el.getAttribute('title')) || (el.matches('input, textarea') ? norm(el.getAttribute('placeholder')) : '')
    );
  };
  const below = (root) => [...root.querySelectorAll('*')];

  let found = [document];
  for (const step of steps) {
    let next = [];
    for (const root of found) {
      if (step.css !== undefined) next.push(...root.querySelectorAll(step.css));
      else if (step.role !== undefined) {
        for (const el of below(root)) {
          if (roleOf(el) !== step.role || hidden(el)) continue;
          if (!step.name || matches(accessibleName(el), step.name, step.exact)) next.push(el);
        }
      } else if (step.placeholder !== undefined) {
        for (const el of root.querySelectorAll('[placeholder]')) {
          if (matches(norm(el.getAttribute('placeholder')), step.placeholder, false)) next.push(el);
        }
      } else if (step.text !== undefined) {
        const has = (el) => !ignored(el) && matches(norm(el.textContent), step.text, false);
        for (const el of below(root)) {
          if (has(el) && ![...el.children].some(has)) next.push(el);
        }
      } else next.push(root);
    }
    // Two roots may find one element; the page's order is kept.
    next = [...new Set(next)].sort((a, b) =>
      a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1,
    );
    if (step.hasText) next = next.filter((el) => matches(norm(el.textContent), step.hasText, false));
    if (step.nth !== undefined) next = next.slice(step.nth, step.nth + 1);
    found = next;
  }
  return found;
}

// Runs in the page: the one element a chain finds, or null when it finds none; more than one fails, as
// Playwright's strict mode does. Needs resolveChain in the same script.
export function theOnly(steps, description) {
  const found = resolveChain(steps);
  if (found.length > 1) {
    throw new Error(`strict mode violation: ${description} resolved to ${found.length} elements`);
  }
  return found[0] ?? null;
}

/** A script body that defines resolveChain and theOnly, for a page that runs it. */
export const IN_PAGE = `${resolveChain}\n${theOnly}\n`;
