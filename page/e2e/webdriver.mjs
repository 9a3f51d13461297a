// The part of Playwright's page that the flows use, over the W3C WebDriver HTTP API (here WebKitWebDriver
// driving the program's own window). A locator is a chain of steps resolved again inside the page at every use,
// as Playwright's are; actions wait until their element is there and visible, then send WebDriver input.
import { writeFile } from 'node:fs/promises';

const WAIT_MS = 20000;
const POLL_MS = 30;
const ELEMENT_KEY = 'element-6066-11e4-a52e-4f735466cecf';
const KEYS = {
  Control: '\uE009',
  Shift: '\uE008',
  Alt: '\uE00A',
  Meta: '\uE03D',
  Enter: '\uE007',
  Escape: '\uE00C',
  Backspace: '\uE003',
  Tab: '\uE004',
  Delete: '\uE017',
  Home: '\uE011',
  End: '\uE010',
  ArrowLeft: '\uE012',
  ArrowUp: '\uE013',
  ArrowRight: '\uE014',
  ArrowDown: '\uE015',
  Space: ' ',
};

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Runs in the page: the elements a chain of steps names (see Locator).
function resolveChain(chain) {
  const norm = (s) => (s ?? '').replace(/\s+/g, ' ').trim();
  const matches = (text, want, exact) => {
    if (want.regex) return new RegExp(want.regex, want.flags).test(text);
    return exact ? text === want.text : text.toLowerCase().includes(want.text.toLowerCase());
  };
  const hidden = (el) => {
    if (el.closest('[aria-hidden="true"], [hidden]')) return true;
    const style = getComputedStyle(el);
    return style.display === 'none' || style.visibility === 'hidden';
  };
  const ROLES = {
    button: 'button, [role="button"], input[type="button"], input[type="submit"]',
    textbox: 'textarea, input:not([type]), input[type="text"], input[type="search"], [role="textbox"]',
    status: '[role="status"], output',
    article: 'article, [role="article"]',
  };
  const accessibleName = (el) => {
    if (el.hasAttribute('aria-label')) return norm(el.getAttribute('aria-label'));
    const by = el.getAttribute('aria-labelledby');
    if (by)
      return norm(
        by
          .split(/\s+/)
          .map((id) => document.getElementById(id)?.textContent ?? '')
          .join(' '),
      );
    if (el.labels?.length) return norm([...el.labels].map((l) => l.textContent).join(' '));
    if (el.matches('input, textarea')) return norm(el.getAttribute('title') ?? el.getAttribute('placeholder'));
    return norm(el.textContent) || norm(el.getAttribute('title'));
  };
  let found = [document];
  for (const step of chain) {
    const next = [];
    for (const root of found) {
      if (step.css) next.push(...root.querySelectorAll(step.css));
      if (step.role) {
        for (const el of root.querySelectorAll(ROLES[step.role] ?? `[role="${step.role}"]`)) {
          if (!hidden(el) && (!step.name || matches(accessibleName(el), step.name, step.exact))) next.push(el);
        }
      }
      if (step.placeholder) {
        for (const el of root.querySelectorAll('[placeholder]')) {
          if (matches(el.getAttribute('placeholder'), step.placeholder, false)) next.push(el);
        }
      }
      if (step.text) {
        for (const el of root.querySelectorAll('*')) {
          if (el.matches('script, style, head, head *')) continue;
          const has = (node) => matches(norm(node.textContent), step.text, false);
          if (has(el) && ![...el.children].some(has)) next.push(el);
        }
      }
      if (step.hasText || step.nth !== undefined) next.push(root);
    }
    found = [...new Set(next)];
    if (step.hasText) found = found.filter((el) => matches(norm(el.textContent), step.hasText, false));
    if (step.nth !== undefined) found = found.slice(step.nth, step.nth + 1);
  }
  return found;
}

const textMatcher = (want) =>
  want instanceof RegExp ? { regex: want.source, flags: want.flags } : { text: String(want) };

class Locator {
  constructor(page, chain) {
    this.page = page;
    this.chain = chain;
  }

  locator(css, { hasText } = {}) {
    return new Locator(this.page, [
      ...this.chain,
      { css, ...(hasText !== undefined && { hasText: textMatcher(hasText) }) },
    ]);
  }
  getByRole(role, { name, exact = false } = {}) {
    return new Locator(this.page, [
      ...this.chain,
      { role, ...(name !== undefined && { name: textMatcher(name) }), exact },
    ]);
  }
  getByText(text) {
    return new Locator(this.page, [...this.chain, { text: textMatcher(text) }]);
  }
  getByPlaceholder(text) {
    return new Locator(this.page, [...this.chain, { placeholder: textMatcher(text) }]);
  }
  filter({ hasText }) {
    return new Locator(this.page, [...this.chain, { hasText: textMatcher(hasText) }]);
  }
  first() {
    return new Locator(this.page, [...this.chain, { nth: 0 }]);
  }

  /** Runs fn(element or null, arg) in the page on the first element found. */
  #onFirst(fn, arg) {
    return this.page.run(
      `const [chain, arg] = arguments; const el = (${resolveChain})(chain)[0] ?? null; return (${fn})(el, arg);`,
      [this.chain, arg],
    );
  }

  async evaluate(fn, arg) {
    await this.waitFor({ state: 'attached' });
    return this.#onFirst(`(el, arg) => (${fn})(el, arg)`, arg);
  }
  count() {
    return this.page.run(`return (${resolveChain})(arguments[0]).length;`, [this.chain]);
  }
  allTextContents() {
    return this.page.run(`return (${resolveChain})(arguments[0]).map((el) => el.textContent);`, [this.chain]);
  }
  async textContent() {
    await this.waitFor({ state: 'attached' });
    return this.#onFirst((el) => el && el.textContent);
  }
  async getAttribute(name) {
    await this.waitFor({ state: 'attached' });
    return this.#onFirst((el, n) => el && el.getAttribute(n), name);
  }
  async inputValue() {
    await this.waitFor({ state: 'attached' });
    return this.#onFirst((el) => el && el.value);
  }
  isVisible() {
    return this.#onFirst((el) => {
      if (!el) return false;
      const r = el.getBoundingClientRect();
      return r.width > 0 && r.height > 0 && getComputedStyle(el).visibility !== 'hidden';
    });
  }
  async boundingBox() {
    const r = await this.#onFirst((el) => {
      if (!el) return null;
      const b = el.getBoundingClientRect();
      return { x: b.x, y: b.y, width: b.width, height: b.height };
    });
    return r && r.width + r.height > 0 ? r : null;
  }

  async waitFor({ state = 'visible' } = {}) {
    const want = {
      attached: (s) => s.attached,
      detached: (s) => !s.attached,
      visible: (s) => s.visible,
      hidden: (s) => !s.visible,
    }[state];
    const look = async () => {
      const visible = await this.isVisible();
      return { attached: visible || (await this.count()) > 0, visible };
    };
    await this.page.poll(async () => want(await look()), `${this.describe()} to be ${state}`);
  }

  /** Scrolls the element into view when it is not and answers its centre, or a point given from its corner. */
  async #point(position) {
    await this.waitFor();
    const r = await this.#onFirst((el) => {
      el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
      const b = el.getBoundingClientRect();
      return { x: b.x, y: b.y, width: b.width, height: b.height };
    });
    return position ? { x: r.x + position.x, y: r.y + position.y } : { x: r.x + r.width / 2, y: r.y + r.height / 2 };
  }
  // The window may change size under the element (a double-click on the drag region maximises it): a click that
  // the driver finds out of the window's bounds is aimed again at where the element is now.
  async #clickAt(position, clickCount) {
    const end = Date.now() + 3000;
    for (;;) {
      const p = await this.#point(position);
      try {
        return await this.page.mouse.click(p.x, p.y, { clickCount });
      } catch (err) {
        if (!/move target out of bounds/.test(err.message) || Date.now() > end) throw err;
        await sleep(50);
      }
    }
  }
  click({ position } = {}) {
    return this.#clickAt(position, 1);
  }
  dblclick({ position } = {}) {
    return this.#clickAt(position, 2);
  }
  async hover() {
    const p = await this.#point();
    await this.page.mouse.move(p.x, p.y);
  }
  async focus() {
    await this.waitFor({ state: 'attached' });
    await this.#onFirst((el) => el.focus());
  }
  async screenshot({ path }) {
    await this.waitFor();
    const element = await this.page.run(`return (${resolveChain})(arguments[0])[0];`, [this.chain]);
    const png = await this.page.command('GET', `/element/${element[ELEMENT_KEY]}/screenshot`);
    await writeFile(path, Buffer.from(png, 'base64'));
  }

  describe() {
    return `locator ${JSON.stringify(this.chain)}`;
  }
}

// A desktop counts a press soon after another at the same spot as a double-click; a click of the flows is one click.
const DOUBLE_CLICK_MS = 600;
const DOUBLE_CLICK_PX = 8;

class Mouse {
  #at = { x: 0, y: 0 };
  #lastPress = { x: NaN, y: NaN, time: 0 };
  constructor(page) {
    this.page = page;
  }
  #pointer(actions) {
    return this.page.perform({ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions });
  }
  #to(x, y) {
    this.#at = { x, y };
    return { type: 'pointerMove', duration: 0, origin: 'viewport', x: Math.round(x), y: Math.round(y) };
  }
  async move(x, y, { steps = 1 } = {}) {
    const from = this.#at;
    const moves = [];
    for (let i = 1; i <= steps; i++) {
      moves.push(this.#to(from.x + ((x - from.x) * i) / steps, from.y + ((y - from.y) * i) / steps));
    }
    await this.#pointer(moves);
  }
  /** Waits out the double-click time when the pointer is where the last press was, then records this press. */
  async #apart(x, y) {
    const last = this.#lastPress;
    const wait = last.time + DOUBLE_CLICK_MS - Date.now();
    if (wait > 0 && Math.abs(x - last.x) <= DOUBLE_CLICK_PX && Math.abs(y - last.y) <= DOUBLE_CLICK_PX)
      await sleep(wait);
    this.#lastPress = { x, y, time: Date.now() };
  }
  async down() {
    await this.#apart(this.#at.x, this.#at.y);
    await this.#pointer([{ type: 'pointerDown', button: 0 }]);
  }
  up() {
    return this.#pointer([{ type: 'pointerUp', button: 0 }]);
  }
  async click(x, y, { clickCount = 1 } = {}) {
    await this.#apart(x, y);
    const actions = [this.#to(x, y)];
    for (let i = 0; i < clickCount; i++) {
      actions.push({ type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 });
    }
    await this.#pointer(actions).catch((err) => {
      throw new Error(`${err.message} (a click at ${x}, ${y})`);
    });
    this.#lastPress.time = Date.now();
  }
}

class Keyboard {
  constructor(page) {
    this.page = page;
  }
  #keys(actions) {
    return this.page.perform({ type: 'key', id: 'keyboard', actions });
  }
  type(text) {
    return this.#keys(
      [...text].flatMap((c) => [
        { type: 'keyDown', value: c },
        { type: 'keyUp', value: c },
      ]),
    );
  }
  /** A key with modifiers, as "Control+Shift+F". */
  press(combination) {
    const keys = combination.split('+').map((name) => KEYS[name] ?? name);
    return this.#keys([
      ...keys.map((value) => ({ type: 'keyDown', value })),
      ...keys.reverse().map((value) => ({ type: 'keyUp', value })),
    ]);
  }
}

/** One WebDriver session's page. `start` opens the session (the driver starts the program) on the first goto. */
export class WebDriverPage {
  #session = null;
  #viewport = null;
  #errorListeners = [];

  /** `opened` (optional) is awaited at the end of every goto and reload: what the page must have done by then. */
  constructor({ driverUrl, capabilities, opened = async () => {} }) {
    this.driverUrl = driverUrl;
    this.capabilities = capabilities;
    this.opened = opened;
    this.mouse = new Mouse(this);
    this.keyboard = new Keyboard(this);
  }

  async #request(method, path, body) {
    const res = await fetch(`${this.driverUrl}${path}`, {
      method,
      headers: { 'content-type': 'application/json; charset=utf-8' },
      body: method === 'POST' ? JSON.stringify(body ?? {}) : undefined,
    });
    const reply = await res.json().catch(() => ({}));
    if (!res.ok || reply.value?.error) {
      const e = reply.value ?? {};
      throw new Error(`WebDriver ${method} ${path}: ${e.error ?? res.status} ${e.message ?? ''}`.trim());
    }
    return reply.value;
  }

  command(method, path, body) {
    if (!this.#session) throw new Error('the page is not open yet: call goto first');
    return this.#request(method, `/session/${this.#session}${path}`, body);
  }

  /** Runs a script body in the page with `arguments`; its value (awaited) is the answer. */
  async run(body, args = []) {
    const script = `const done = arguments[arguments.length - 1];
      (async function () { ${body} }).apply(null, Array.prototype.slice.call(arguments, 0, -1)).then(
        (value) => done({ value: value === undefined ? null : value }),
        (error) => done({ error: String((error && error.stack) || error) }));`;
    const reply = await this.command('POST', '/execute/async', { script, args });
    if (reply.error !== undefined) throw new Error(`in the page: ${reply.error}`);
    return reply.value;
  }

  perform(source) {
    return this.command('POST', '/actions', { actions: [source] });
  }

  async poll(test, what) {
    const end = Date.now() + WAIT_MS;
    for (;;) {
      if (await test()) return;
      if (Date.now() > end) throw new Error(`waited ${WAIT_MS} ms for ${what}`);
      await sleep(POLL_MS);
    }
  }

  async goto() {
    if (!this.#session) {
      const reply = await this.#request('POST', '/session', { capabilities: { alwaysMatch: this.capabilities } });
      this.#session = reply.sessionId;
      await this.command('POST', '/timeouts', { script: 60000 });
    } else {
      await this.command('POST', '/url', { url: await this.command('GET', '/url') });
    }
    await this.poll(() => this.run('return document.readyState === "complete";'), 'the page to load');
    this.#viewport = await this.run('return { width: innerWidth, height: innerHeight };');
    await this.opened();
  }
  async reload() {
    await this.command('POST', '/refresh');
    await this.poll(() => this.run('return document.readyState === "complete";'), 'the page to load again');
    await this.opened();
  }
  async close() {
    if (!this.#session) return;
    const session = this.#session;
    this.#session = null;
    await this.#request('DELETE', `/session/${session}`);
  }

  viewportSize() {
    return this.#viewport;
  }
  evaluate(fn, arg) {
    return this.run(`return (${fn})(arguments[0]);`, [arg]);
  }
  waitForFunction(fn, arg) {
    return this.poll(() => this.evaluate(fn, arg), `${fn}`);
  }
  waitForTimeout(ms) {
    return sleep(ms);
  }
  async screenshot({ path }) {
    await writeFile(path, Buffer.from(await this.command('GET', '/screenshot'), 'base64'));
  }

  /** Uncaught errors of the page, as the runner hears of them. */
  on(event, listener) {
    if (event === 'pageerror') this.#errorListeners.push(listener);
  }
  reportError(message) {
    for (const listener of this.#errorListeners) listener(new Error(message));
  }

  locator(css, options) {
    return new Locator(this, []).locator(css, options);
  }
  getByRole(role, options) {
    return new Locator(this, []).getByRole(role, options);
  }
  getByText(text) {
    return new Locator(this, []).getByText(text);
  }
  getByPlaceholder(text) {
    return new Locator(this, []).getByPlaceholder(text);
  }
}
