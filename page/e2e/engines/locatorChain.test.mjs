// The locators of the WebKitGTK run (locatorChain.mjs) against Playwright's, in Chromium: on the page in each of
// the states the flows bring it to, every locator the flows use finds the same elements, in the same order, as
// Playwright's; and both refuse to act on one element when a locator finds several.
import assert from 'node:assert/strict';
import { inject, test } from 'vitest';
import { chromiumEngine } from './chromium.mjs';
import { IN_PAGE, LocatorChain, resolveChain } from './locatorChain.mjs';

const DAY_MS = 86400000;

function storedText(items) {
  const now = new Date().toISOString();
  return JSON.stringify({
    version: 1,
    tillet: {
      id: '4321',
      startedAt: now,
      celebrated: false,
      items: items.map(({ text, done = false, createdAt = new Date() }, i) => ({
        id: `item${i}`,
        text,
        done,
        createdAt: createdAt.toISOString(),
        completedAt: done ? now : null,
      })),
    },
    celebrating: false,
    archive: [],
    past: [],
    folded: false,
  });
}

const row = (p, text) => p.locator('.row:not(.composer)', { hasText: text });
const settled = (page) => page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'));

// Each state of the page, reached in Chromium, with the flows' locators that find something there.
const states = [
  {
    name: 'an empty list',
    items: [],
    async reach() {},
    locators: {
      placeholder: (p) => p.getByPlaceholder('add an item…'),
      'the composer by its name': (p) => p.getByRole('textbox', { name: 'Add an item' }),
    },
  },
  {
    name: 'a list with open, done and aged items',
    items: [
      { text: 'Buy milk', done: true },
      { text: 'Walk the dog', createdAt: new Date(Date.now() - 2 * DAY_MS) },
      { text: 'Buy more milk' },
    ],
    async reach() {},
    locators: {
      paper: (p) => p.locator('.paper'),
      'row texts': (p) => p.locator('.row:not(.composer) .row-text'),
      'a row by its text': (p) => row(p, 'Walk the dog'),
      'rows holding a text': (p) => p.locator('.row', { hasText: 'milk' }),
      'the composer by either name': (p) => p.getByRole('textbox', { name: /Add an item|Tillet is full/ }),
      'the composer by its name': (p) => p.getByRole('textbox', { name: 'Add an item' }),
      'a row’s tick': (p) => row(p, 'Walk the dog').getByRole('button', { name: 'Mark done' }),
      'every tick, exactly': (p) => p.getByRole('button', { name: 'Mark done', exact: true }),
      'the first tick': (p) => p.getByRole('button', { name: 'Mark done', exact: true }).first(),
      'a row’s delete': (p) => row(p, 'Walk the dog').getByRole('button', { name: 'Delete item' }),
      'a row’s text': (p) => row(p, 'Buy milk').locator('.row-text'),
      'a row’s age': (p) => row(p, 'Walk the dog').locator('.row-age'),
      'text of an item': (p) => p.getByText('Walk the dog'),
      'text held by two items': (p) => p.getByText('milk'),
      article: (p) => p.getByRole('article'),
      'quit button': (p) => p.getByRole('button', { name: 'Quit Quillet' }),
      'stage paper': (p) => p.locator('.stage-paper'),
      'paper shadow': (p) => p.locator('.paper-shadow'),
      'the layer’s shadow': (p) => p.locator('.stage-paper > .paper-layer > .paper-shadow'),
      'fold toggle': (p) => p.locator('.fold-toggle'),
      printer: (p) => p.locator('.printer'),
      hints: (p) => p.locator('.hints'),
      'footer line': (p) => p.locator('.footer-line'),
      list: (p) => p.locator('.list'),
      body: (p) => p.locator('body'),
    },
  },
  {
    name: 'an item being edited in place',
    items: [{ text: 'Walk the dog' }, { text: 'Walk the cat' }],
    async reach(page) {
      await row(page, 'Walk the dog').locator('.row-text').dblclick();
      await row(page, 'Walk the dog').locator('textarea').waitFor();
    },
    locators: {
      'the editor in its row': (p) => row(p, 'Walk the dog').locator('textarea'),
      'every textbox': (p) => p.getByRole('textbox'),
    },
  },
  {
    name: 'a full tillet after a paste, with its notice',
    items: [{ text: 'Walk the dog' }, { text: 'Buy milk' }],
    async reach(page, { writeClipboard }) {
      const lines = Array.from(
        { length: 12 },
        (_, i) => `pasted line ${i + 1}, long enough to wrap onto a second line`,
      );
      await writeClipboard(lines.join('\n'));
      await page.getByRole('textbox', { name: 'Add an item' }).click();
      await page.keyboard.press('Control+V');
      await page.getByRole('status').waitFor();
    },
    locators: {
      'the full composer': (p) => p.getByRole('textbox', { name: 'Tillet is full' }),
      'the composer by either name': (p) => p.getByRole('textbox', { name: /Add an item|Tillet is full/ }),
      notice: (p) => p.getByRole('status'),
      'the notice by its text': (p) => p.getByRole('status').filter({ hasText: 'Added 7 of 12 — the tillet holds 9.' }),
      'text of a pasted line': (p) => p.getByText('pasted line 7, long enough to wrap onto a second line'),
      'a notice’s text': (p) => p.getByRole('status').locator('span'),
      dismiss: (p) => p.getByRole('button', { name: 'Dismiss' }),
    },
  },
  {
    name: 'a folded list',
    items: [{ text: 'one' }, { text: 'two', done: true }],
    async reach(page) {
      await page.locator('.fold-toggle').click();
      await page.locator('.printer-readout').waitFor();
    },
    locators: {
      readout: (p) => p.locator('.printer-readout'),
      'fold toggle': (p) => p.locator('.fold-toggle'),
    },
  },
  {
    name: 'a finished list, then its ball',
    items: [{ text: 'all done', done: true }],
    async reach(page) {
      await page.getByRole('button', { name: 'scrunch it up' }).click();
      await page.getByRole('button', { name: 'Throw this tillet away' }).waitFor();
    },
    locators: {
      'the ball by its name': (p) => p.getByRole('button', { name: 'Throw this tillet away' }),
      ball: (p) => p.locator('.ball-grip'),
      'stage paper': (p) => p.locator('.stage-paper'),
    },
  },
];

// Locators by role alone, compared in every state: what is hidden from assistive technology is left out.
const everywhere = {
  'every button': (p) => p.getByRole('button'),
};

/** The elements `build` finds through Playwright and through the chain, compared inside the page. */
async function compare(page, build) {
  await build(page).evaluateAll((els) => (window.__playwrightFound = els));
  const { steps } = build(LocatorChain.root());
  return page.evaluate(`(() => {
    const ours = (${resolveChain})(${JSON.stringify(steps)});
    const theirs = window.__playwrightFound;
    const show = (els) => els.map((el) => el.outerHTML.slice(0, 80));
    return { ours: show(ours), theirs: show(theirs), same: ours.length === theirs.length && ours.every((el, i) => el === theirs[i]) };
  })()`);
}

const engine = () => chromiumEngine({ baseUrl: inject('baseUrl'), timeoutMs: 30000 });

for (const state of states) {
  test(`they find what Playwright finds: ${state.name}`, async () => {
    await engine().runOne({}, async (args) => {
      const { page, baseUrl, store } = args;
      await store.seed(storedText(state.items));
      await page.goto(`${baseUrl}/index.html`);
      await page.locator('.paper').waitFor({ state: 'attached' });
      await settled(page);
      await state.reach(page, args);
      await settled(page);
      for (const [name, build] of Object.entries({ ...state.locators, ...everywhere })) {
        const found = await compare(page, build);
        assert.ok(found.theirs.length > 0, `${name}: Playwright finds it here`);
        assert.ok(
          found.same,
          `${name}: ours ${JSON.stringify(found.ours)}, Playwright's ${JSON.stringify(found.theirs)}`,
        );
      }
    });
  });
}

test('like Playwright’s, they refuse to act on one element when they find several', async () => {
  await engine().runOne({}, async ({ page, baseUrl, store }) => {
    await store.seed(storedText([{ text: 'Buy milk' }, { text: 'Buy more milk' }]));
    await page.goto(`${baseUrl}/index.html`);
    await page.locator('.paper').waitFor();
    const several = (p) => p.locator('.row:not(.composer) .row-text');
    await assert.rejects(several(page).textContent({ timeout: 2000 }), /strict mode violation/);
    const { steps } = several(LocatorChain.root());
    const ours = await page.evaluate(`(() => {
      ${IN_PAGE}
      try {
        return theOnly(${JSON.stringify(steps)}, 'rows').textContent;
      } catch (err) {
        return String(err);
      }
    })()`);
    assert.match(ours, /strict mode violation: rows resolved to 2 elements/);
  });
});
