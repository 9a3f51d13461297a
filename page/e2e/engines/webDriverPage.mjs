// The part of Playwright's page that the flows use, over a WebDriver session of selenium-webdriver (here
// WebKitWebDriver driving the program's own window). Locators are chains resolved again inside the page at every
// use, and strict, as Playwright's are (locatorChain.mjs); actions wait until their one element is there and
// visible, then send WebDriver input; waits are selenium's.
import { writeFile } from 'node:fs/promises';
import { Button, Key, Origin, error } from 'selenium-webdriver';
import { IN_PAGE, LocatorChain } from './locatorChain.mjs';

const WAIT_MS = 20000;
const POLL_MS = 30;
// Playwright's names of the keys the flows press.
const KEYS = {
  Control: Key.CONTROL,
  Shift: Key.SHIFT,
  Alt: Key.ALT,
  Meta: Key.META,
  Enter: Key.ENTER,
  Escape: Key.ESCAPE,
  Backspace: Key.BACK_SPACE,
  Tab: Key.TAB,
  Delete: Key.DELETE,
  Home: Key.HOME,
  End: Key.END,
  ArrowLeft: Key.ARROW_LEFT,
  ArrowUp: Key.ARROW_UP,
  ArrowRight: Key.ARROW_RIGHT,
  ArrowDown: Key.ARROW_DOWN,
  Space: ' ',
};

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

class Locator extends LocatorChain {
  constructor(page, steps = []) {
    super(steps);
    this.page = page;
  }
  with(step) {
    return new Locator(this.page, [...this.steps, step]);
  }

  /** Runs fn(element or null, arg) in the page on the one element found; more than one fails. */
  #onTheOne(fn, arg) {
    return this.page.run(
      `${IN_PAGE} const [steps, description, arg] = arguments;
       return (${fn})(theOnly(steps, description), arg);`,
      [this.steps, this.describe(), arg],
    );
  }

  count() {
    return this.page.run(`${IN_PAGE} return resolveChain(arguments[0]).length;`, [this.steps]);
  }
  allTextContents() {
    return this.page.run(`${IN_PAGE} return resolveChain(arguments[0]).map((el) => el.textContent);`, [this.steps]);
  }
  isVisible() {
    return this.#onTheOne((el) => {
      if (!el) return false;
      const r = el.getBoundingClientRect();
      return r.width > 0 && r.height > 0 && getComputedStyle(el).visibility === 'visible';
    });
  }

  async waitFor({ state = 'visible' } = {}) {
    const want = {
      attached: (s) => s.attached,
      detached: (s) => !s.attached,
      visible: (s) => s.visible,
      hidden: (s) => !s.visible,
    }[state];
    await this.page.poll(
      async () =>
        want(
          await this.#onTheOne((el) => {
            if (!el) return { attached: false, visible: false };
            const r = el.getBoundingClientRect();
            return {
              attached: true,
              visible: r.width > 0 && r.height > 0 && getComputedStyle(el).visibility === 'visible',
            };
          }),
        ),
      `${this.describe()} to be ${state}`,
    );
  }

  async evaluate(fn, arg) {
    await this.waitFor({ state: 'attached' });
    return this.#onTheOne(`(el, arg) => (${fn})(el, arg)`, arg);
  }
  async textContent() {
    await this.waitFor({ state: 'attached' });
    return this.#onTheOne((el) => el && el.textContent);
  }
  async getAttribute(name) {
    await this.waitFor({ state: 'attached' });
    return this.#onTheOne((el, n) => el && el.getAttribute(n), name);
  }
  async inputValue() {
    await this.waitFor({ state: 'attached' });
    return this.#onTheOne((el) => el && el.value);
  }
  async boundingBox() {
    await this.waitFor({ state: 'attached' });
    const r = await this.#onTheOne((el) => {
      if (!el) return null;
      const b = el.getBoundingClientRect();
      return { x: b.x, y: b.y, width: b.width, height: b.height };
    });
    return r && r.width + r.height > 0 ? r : null;
  }

  /** Scrolls the element into view when it is not and answers its centre, or a point given from its corner. */
  async #point(position) {
    await this.waitFor();
    const r = await this.#onTheOne((el) => {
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
        if (!(err instanceof error.MoveTargetOutOfBoundsError) || Date.now() > end) throw err;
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
    await this.#onTheOne((el) => el.focus());
  }
  async screenshot({ path }) {
    await this.waitFor();
    const element = await this.page.driver.executeScript(
      `${IN_PAGE} return theOnly(arguments[0], arguments[1]);`,
      this.steps,
      this.describe(),
    );
    await writeFile(path, Buffer.from(await element.takeScreenshot(), 'base64'));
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
  #actions() {
    return this.page.driver.actions({ async: true });
  }
  #to(actions, x, y) {
    this.#at = { x, y };
    return actions.move({ x: Math.round(x), y: Math.round(y), duration: 0, origin: Origin.VIEWPORT });
  }
  async move(x, y, { steps = 1 } = {}) {
    const from = this.#at;
    const actions = this.#actions();
    for (let i = 1; i <= steps; i++) {
      this.#to(actions, from.x + ((x - from.x) * i) / steps, from.y + ((y - from.y) * i) / steps);
    }
    await actions.perform();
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
    await this.#actions().press(Button.LEFT).perform();
  }
  up() {
    return this.#actions().release(Button.LEFT).perform();
  }
  async click(x, y, { clickCount = 1 } = {}) {
    await this.#apart(x, y);
    const actions = this.#actions();
    this.#to(actions, x, y);
    for (let i = 0; i < clickCount; i++) actions.press(Button.LEFT).release(Button.LEFT);
    try {
      await actions.perform();
    } catch (err) {
      err.message += ` (a click at ${x}, ${y})`;
      throw err;
    }
    this.#lastPress.time = Date.now();
  }
}

class Keyboard {
  constructor(page) {
    this.page = page;
  }
  type(text) {
    const actions = this.page.driver.actions({ async: true });
    for (const c of text) actions.keyDown(c).keyUp(c);
    return actions.perform();
  }
  /** A key with modifiers, as "Control+Shift+F". */
  press(combination) {
    const keys = combination.split('+').map((name) => KEYS[name] ?? name);
    const actions = this.page.driver.actions({ async: true });
    for (const key of keys) actions.keyDown(key);
    for (const key of keys.reverse()) actions.keyUp(key);
    return actions.perform();
  }
}

/** One WebDriver session's page. The session opens (the driver starts the program) on the first goto. */
export class WebDriverPage {
  #open;
  #driver = null;
  #viewport = null;
  #errorListeners = [];

  /**
   * `open` answers a new session (a selenium WebDriver); `opened` (optional) is awaited at the end of every goto
   * and reload: what the page must have done by then.
   */
  constructor({ open, opened = async () => {} }) {
    this.#open = open;
    this.opened = opened;
    this.mouse = new Mouse(this);
    this.keyboard = new Keyboard(this);
  }

  get driver() {
    if (!this.#driver) throw new Error('the page is not open yet: call goto first');
    return this.#driver;
  }

  /** Runs a script body in the page with `arguments`; its value (awaited) is the answer. */
  async run(body, args = []) {
    const script = `const done = arguments[arguments.length - 1];
      (async function () { ${body} }).apply(null, Array.prototype.slice.call(arguments, 0, -1)).then(
        (value) => done({ value: value === undefined ? null : value }),
        (error) => done({ error: String((error && error.stack) || error) }));`;
    const reply = await this.driver.executeAsyncScript(script, ...args);
    if (reply.error !== undefined) throw new Error(`in the page: ${reply.error}`);
    return reply.value;
  }

  /** Waits until `test` answers true; what it throws ends the wait. */
  async poll(test, what) {
    await this.driver.wait(async () => (await test()) === true, WAIT_MS, `waited for ${what}`, POLL_MS);
  }

  async goto() {
    if (!this.#driver) {
      const driver = this.#open();
      await driver.getSession();
      this.#driver = driver;
      await driver.manage().setTimeouts({ script: 60000 });
    } else {
      await this.#driver.navigate().to(await this.#driver.getCurrentUrl());
    }
    await this.poll(() => this.run('return document.readyState === "complete";'), 'the page to load');
    this.#viewport = await this.run('return { width: innerWidth, height: innerHeight };');
    await this.opened();
  }
  async reload() {
    await this.driver.navigate().refresh();
    await this.poll(() => this.run('return document.readyState === "complete";'), 'the page to load again');
    await this.opened();
  }
  async close() {
    if (!this.#driver) return;
    const driver = this.#driver;
    this.#driver = null;
    await driver.quit();
  }

  viewportSize() {
    return this.#viewport;
  }
  evaluate(fn, arg) {
    return this.run(`return (${fn})(arguments[0]);`, [arg]);
  }
  waitForFunction(fn, arg) {
    return this.poll(async () => Boolean(await this.evaluate(fn, arg)), `${fn}`);
  }
  waitForTimeout(ms) {
    return sleep(ms);
  }
  async screenshot({ path }) {
    await writeFile(path, Buffer.from(await this.driver.takeScreenshot(), 'base64'));
  }

  /** Uncaught errors of the page, as the engine hears of them. */
  on(event, listener) {
    if (event === 'pageerror') this.#errorListeners.push(listener);
  }
  reportError(message) {
    for (const listener of this.#errorListeners) listener(new Error(message));
  }

  locator(css, options) {
    return new Locator(this).locator(css, options);
  }
  getByRole(role, options) {
    return new Locator(this).getByRole(role, options);
  }
  getByText(text) {
    return new Locator(this).getByText(text);
  }
  getByPlaceholder(text) {
    return new Locator(this).getByPlaceholder(text);
  }
}
