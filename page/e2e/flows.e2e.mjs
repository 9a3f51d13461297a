// What a person does with the tillet, in each engine the runner drives; every flow runs twice, the second time
// with reduced motion, where each movement takes effect at once.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { inEngine } from './inEngine.mjs';

const DAY_MS = 86400000;

function storedText({ items = [], startedAt = new Date(), folded = false } = {}) {
  const now = new Date().toISOString();
  return JSON.stringify({
    version: 1,
    tillet: {
      id: '4321',
      startedAt: startedAt.toISOString(),
      celebrated: false,
      items: items.map((item, i) => {
        const { text, done = false, createdAt = new Date() } = typeof item === 'string' ? { text: item } : item;
        return { id: `item${i}`, text, done, createdAt: createdAt.toISOString(), completedAt: done ? now : null };
      }),
    },
    celebrating: false,
    archive: [],
    past: [],
    folded,
  });
}

/** Opens the page on a stored text and waits for the paper to reach `paperState`; a reload reads what the page
 * saved since. */
async function openWith({ page, baseUrl, store }, text, paperState = 'visible') {
  await store.seed(text);
  await page.goto(`${baseUrl}/index.html`);
  await page.locator('.paper').waitFor({ state: paperState });
  await settled(page);
}

/** Waits until nothing moves and the frame after it, whose step sends the finished animations' events, has run. */
async function settled(page) {
  await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'));
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
}
const saved = async (store) => JSON.parse((await store.read()) ?? 'null');
const rowTexts = (page) => page.locator('.row:not(.composer) .row-text').allTextContents();
const row = (page, text) => page.locator('.row:not(.composer)', { hasText: text });
const composer = (page) => page.getByRole('textbox', { name: /Add an item|Tillet is full/ });
const paperHost = (page) => page.locator('.stage-paper');
const moving = (page, selector) =>
  page.locator(selector).evaluate((el) => el.getAnimations().some((a) => a.playState === 'running'));

async function add(page, ...texts) {
  await composer(page).click();
  for (const text of texts) {
    await page.keyboard.type(text);
    await page.keyboard.press('Enter');
  }
}

/** Waits until the stored list passes `test`. */
async function waitSaved({ store }, test) {
  const end = Date.now() + 20000;
  for (;;) {
    const last = await saved(store);
    if (last !== null && test(last)) return;
    if (Date.now() > end) assert.fail(`the stored list never passed ${test}; last stored: ${JSON.stringify(last)}`);
    await new Promise((resolve) => setTimeout(resolve, 30));
  }
}

/** Checks a movement: with motion it runs on the element; with reduced motion the end state is there at once. */
async function expectMovement(page, reduced, selector, endState) {
  if (reduced) {
    assert.equal(await moving(page, selector), false, `${selector} does not move under reduced motion`);
    assert.ok(await endState(), `${selector} reached its end state at once`);
  } else {
    assert.ok(await moving(page, selector), `${selector} moves`);
    await settled(page);
    assert.ok(await endState(), `${selector} reached its end state`);
  }
}

const flows = [
  {
    name: 'add, tick, edit in place, delete and undo, then a reload keeps the list',
    async run(args) {
      const { page } = args;
      await openWith(args, storedText());
      await add(page, 'Buy milk', 'Walk the dog');
      assert.deepEqual(await rowTexts(page), ['Buy milk', 'Walk the dog']);

      await row(page, 'Buy milk').getByRole('button', { name: 'Mark done' }).click();
      assert.equal(await row(page, 'Buy milk').locator('.row-text').getAttribute('data-done'), 'true');

      await row(page, 'Walk the dog').locator('.row-text').dblclick();
      const editor = row(page, 'Walk the dog').locator('textarea');
      await editor.waitFor();
      await page.keyboard.type(' twice');
      await page.keyboard.press('Enter');
      assert.deepEqual(await rowTexts(page), ['Buy milk', 'Walk the dog twice']);
      assert.equal(await row(page, 'twice').locator('.row-text').getAttribute('data-done'), 'false');

      await row(page, 'Buy milk').hover();
      await row(page, 'Buy milk').getByRole('button', { name: 'Delete item' }).click();
      assert.deepEqual(await rowTexts(page), ['Walk the dog twice']);

      await page.keyboard.press('Control+z');
      assert.deepEqual(await rowTexts(page), ['Buy milk', 'Walk the dog twice']);

      // Inside the composer Ctrl+Z is the list's undo, and the typed text stays.
      await composer(page).click();
      await page.keyboard.type('half typed');
      await page.keyboard.press('Control+z');
      assert.deepEqual(await rowTexts(page), ['Buy milk', 'Walk the dog']);
      assert.equal(await composer(page).inputValue(), 'half typed');
      await page.keyboard.press('Escape');

      await waitSaved(args, (s) => s.tillet.items.map((i) => i.text).join('|') === 'Buy milk|Walk the dog');
      await page.reload();
      await page.locator('.paper').waitFor();
      await page.waitForFunction(() => document.querySelectorAll('.row:not(.composer)').length === 2);
      assert.deepEqual(await rowTexts(page), ['Buy milk', 'Walk the dog']);
      assert.equal(await row(page, 'Buy milk').locator('.row-text').getAttribute('data-done'), 'true');
    },
  },
  {
    name: 'reorder by holding a row and dragging it down',
    async run(args) {
      const { page, reduced } = args;
      await openWith(args, storedText({ items: ['first', 'second', 'third'] }));
      const from = await row(page, 'first').boundingBox();
      const to = await row(page, 'third').boundingBox();
      await page.mouse.move(from.x + 60, from.y + from.height / 2);
      await page.mouse.down();
      await page.waitForFunction(() => document.querySelector('.row[data-drag="lift"]') !== null);
      await page.mouse.move(from.x + 60, to.y + to.height / 2 + 4, { steps: 8 });
      await page.mouse.up();
      if (!reduced) assert.equal(await row(page, 'first').getAttribute('data-drag'), 'settle');
      await page.waitForFunction(() => document.querySelector('.row[data-drag]') === null);
      assert.deepEqual(await rowTexts(page), ['second', 'third', 'first']);
      assert.equal(
        await row(page, 'first').locator('.row-text').getAttribute('data-done'),
        'false',
        'the drop ticks nothing',
      );
    },
  },
  {
    name: 'Ctrl+N starts a new tillet that carries the open items',
    async run(args) {
      const { page, reduced } = args;
      const yesterdayItem = { text: 'open and old', createdAt: new Date(Date.now() - 2 * DAY_MS) };
      await openWith(args, storedText({ items: [{ text: 'done one', done: true }, yesterdayItem, 'open too'] }));
      const before = (await saved(args.store)).tillet.startedAt;
      await page.keyboard.press('Control+n');
      assert.deepEqual(await rowTexts(page), ['open and old', 'open too']);
      await expectMovement(page, reduced, '.stage-paper', async () => (await rowTexts(page)).length === 2);
      await waitSaved(args, (s) => s.archive.length === 1);
      const state = await saved(args.store);
      assert.notEqual(state.tillet.startedAt, before);
      assert.deepEqual(
        state.archive[0].items.map((i) => i.text),
        ['done one', 'open and old', 'open too'],
      );
      assert.equal(
        state.tillet.items[0].createdAt,
        yesterdayItem.createdAt.toISOString(),
        'a carried item keeps its age',
      );
      assert.equal(await row(page, 'open and old').locator('.row-age').textContent(), '2d');
    },
  },
  {
    name: 'fold and unfold by the toggle, by a double-click on the bar and by Ctrl+Shift+F',
    async run(args) {
      const { page, reduced } = args;
      await openWith(args, storedText({ items: ['one', { text: 'two', done: true }] }));
      const folded = () => paperHost(page).evaluate((el) => el.hasAttribute('data-folded'));
      const unfolded = async () => !(await folded()) && (await page.locator('.paper').isVisible());

      const ways = [
        ['the toggle', () => page.locator('.fold-toggle').click()],
        // Inside the shell the bar is also the window's drag region, where a double-click toggles the maximised
        // window as well; the page's fold is what counts here.
        ['a double-click on the bar', () => page.locator('.printer').dblclick({ position: { x: 120, y: 12 } })],
        ['Ctrl+Shift+F', () => page.keyboard.press('Control+Shift+F')],
      ];
      for (const [how, act] of ways) {
        await act();
        await expectMovement(page, reduced, '.stage-paper', folded);
        assert.equal(await page.locator('.printer-readout').textContent(), '1 left', how);
        assert.equal(await page.locator('.hints').count(), 0, `no hints while folded (${how})`);
        assert.equal(await page.locator('.fold-toggle').getAttribute('aria-expanded'), 'false');
        await act();
        assert.equal(await page.locator('.printer-readout').count(), 0, 'the readout goes as the unfold starts');
        if (!reduced)
          await page.waitForFunction(() => document.querySelector('.stage-paper').getAnimations().length > 0);
        await expectMovement(page, reduced, '.stage-paper', unfolded);
        assert.equal(await page.locator('.hints').count(), 1);
      }

      // Ctrl+Shift+F while a row is being edited commits the edit first.
      await row(page, 'one').locator('.row-text').dblclick();
      await row(page, 'one').locator('textarea').waitFor();
      await page.keyboard.type(' more');
      await page.keyboard.press('Control+Shift+F');
      await page.waitForFunction(() => document.querySelector('.stage-paper').hasAttribute('data-folded'));
      await waitSaved(args, (s) => s.folded && s.tillet.items[0].text === 'one more');
      await page.reload();
      await page.locator('.printer-readout').waitFor();
      assert.ok(await folded(), 'a saved fold shows at once after a reload');
    },
  },
  {
    name: "an unfold during the fold's print-in prints the paper out again and never shows it folded",
    withMotionOnly: true,
    async run(args) {
      const { page } = args;
      await openWith(args, storedText({ items: ['one'] }));
      await page.evaluate(() => {
        const host = document.querySelector('.stage-paper');
        window.seen = { folded: false, inAtUnfold: null };
        new MutationObserver(() => {
          if (host.hasAttribute('data-folded') || document.querySelector('.printer-readout')) window.seen.folded = true;
        }).observe(document.querySelector('.stage'), { subtree: true, childList: true, attributes: true });
        window.addEventListener(
          'keydown',
          (e) => {
            if (e.key !== 'F') return;
            window.seen.inAtUnfold = host
              .getAnimations()
              .some((a) => a.effect.getTiming().duration === 560 && a.playState === 'running');
          },
          { capture: true },
        );
      });
      await page.keyboard.press('Control+Shift+F');
      assert.equal(await page.locator('.fold-toggle').getAttribute('aria-expanded'), 'false');
      await page.keyboard.press('Control+Shift+F');
      assert.equal(await page.evaluate(() => window.seen.inAtUnfold), true, 'the unfold came during the print-in');
      await page.waitForFunction(() =>
        document
          .querySelector('.stage-paper')
          .getAnimations()
          .some((a) => a.effect.getTiming().duration === 880),
      );
      await settled(page);
      assert.ok(await page.locator('.paper').isVisible());
      assert.equal(await page.locator('.fold-toggle').getAttribute('aria-expanded'), 'true');
      assert.equal(
        await page.evaluate(() => window.seen.folded),
        false,
        'neither the folded paper nor the readout showed',
      );
      await waitSaved(args, (s) => !s.folded);
    },
  },
  {
    name: 'the paper has a compositing layer of its own only while it prints out, folds or unfolds',
    withMotionOnly: true,
    async run(args) {
      const { page } = args;
      await openWith(args, storedText({ items: ['one'] }));
      const layer = () =>
        page.evaluate(() => {
          const el = document.querySelector('.stage-paper > .paper-layer');
          const style = getComputedStyle(el);
          return { moving: el.dataset.moving ?? null, willChange: style.willChange, transform: style.transform };
        });
      const atRest = { moving: null, willChange: 'auto', transform: 'none' };
      const whileMoving = { moving: 'true', willChange: 'transform', transform: 'none' };
      assert.equal(await page.locator('.stage-paper > .paper-layer > .paper-shadow').count(), 1);
      assert.deepEqual(await layer(), atRest, 'at rest after the start');
      // Whether the layer was marked at each moment the folded paper showed again.
      await page.evaluate(() => {
        const host = document.querySelector('.stage-paper');
        window.markedOnShow = [];
        new MutationObserver((records) => {
          for (const r of records) {
            if (r.oldValue !== null && !host.hasAttribute('data-folded')) {
              window.markedOnShow.push(host.querySelector(':scope > .paper-layer').dataset.moving ?? null);
            }
          }
        }).observe(host, { attributes: true, attributeFilter: ['data-folded'], attributeOldValue: true });
      });

      const steps = [
        ['a new tillet', () => page.keyboard.press('Control+n')],
        ['a fold', () => page.keyboard.press('Control+Shift+F')],
        ['an unfold', () => page.keyboard.press('Control+Shift+F')],
      ];
      for (const [what, act] of steps) {
        await act();
        await page.waitForFunction(() => document.querySelector('.stage-paper').getAnimations().length > 0);
        assert.deepEqual(await layer(), whileMoving, `while ${what} moves`);
        await settled(page);
        assert.deepEqual(await layer(), atRest, `after ${what}`);
      }
      assert.deepEqual(await page.evaluate(() => window.markedOnShow), ['true'], 'marked as the paper shows again');

      // A fold cancelled by an unfold halfway, and the unfold's print-out cut short by a new tillet.
      await page.keyboard.press('Control+Shift+F');
      await page.waitForTimeout(200);
      await page.keyboard.press('Control+Shift+F');
      await page.waitForFunction(() =>
        document
          .querySelector('.stage-paper')
          .getAnimations()
          .some((a) => a.effect.getTiming().duration === 880),
      );
      await page.keyboard.press('Control+n');
      assert.deepEqual(await layer(), whileMoving, 'while the new tillet prints out');
      await settled(page);
      assert.deepEqual(await layer(), atRest, 'after them all');
      assert.ok(await page.locator('.paper').isVisible());
    },
  },
  {
    name: 'the last tick celebrates; scrunch, drag and throw the ball, and a new tillet prints out',
    async run(args) {
      const { page, reduced } = args;
      await openWith(args, storedText({ items: [{ text: 'done already', done: true }, 'last one'] }));
      assert.equal(await page.locator('.toss').count(), 0, 'no scrunch button while an item is open');
      await row(page, 'last one').getByRole('button', { name: 'Mark done' }).click();
      assert.equal(await page.locator('.paper').getAttribute('data-celebrating'), 'true');
      assert.equal(await moving(page, '.paper'), !reduced, 'the paper curls only with motion');
      await page
        .locator('.paper')
        .screenshot({ path: join(args.output, `celebration${reduced ? '-reduced' : ''}.png`) });
      await page.waitForFunction(() => !document.querySelector('.paper').hasAttribute('data-celebrating'));
      await waitSaved(args, (s) => s.tillet.celebrated);

      await page.getByRole('button', { name: 'scrunch it up' }).click();
      if (!reduced) {
        assert.equal(await paperHost(page).getAttribute('data-crumpling'), 'true');
        await page.waitForTimeout(260);
        await page.screenshot({ path: join(args.output, 'crumpling.png') });
      }
      const grip = page.getByRole('button', { name: 'Throw this tillet away' });
      await grip.waitFor();
      assert.equal(await paperHost(page).getAttribute('data-gone'), 'true');
      assert.equal(await page.locator('.toss').count(), 0);
      if (reduced) {
        // Colour and opacity fades stay under reduced motion; nothing else may run.
        const running = await page.evaluate(() =>
          document
            .getAnimations()
            .filter((a) => !(a instanceof CSSTransition && a.transitionProperty === 'opacity'))
            .map((a) => `${a.animationName ?? a.transitionProperty ?? 'script'} on ${a.effect.target.className}`),
        );
        assert.deepEqual(running, []);
      }
      await settled(page);
      await page.screenshot({ path: join(args.output, `ball${reduced ? '-reduced' : ''}.png`) });

      const box = await grip.boundingBox();
      const start = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
      await page.mouse.move(start.x, start.y);
      await page.mouse.down();
      await page.mouse.move(start.x + 40, start.y - 30, { steps: 6 });
      assert.match(
        await grip.evaluate((el) => el.style.transform),
        /^translate\(calc\(-50% \+ 40px\), calc\(-50% - 30px\)\)$/,
      );
      await page.mouse.up();
      if (!reduced) assert.ok(await moving(page, '.ball-grip'), 'the ball flies');
      await grip.waitFor({ state: 'detached' });
      await waitSaved(args, (s) => s.archive.length === 1 && s.tillet.items.length === 0);
      assert.equal(await paperHost(page).getAttribute('data-gone'), null);
      assert.equal(await moving(page, '.stage-paper'), !reduced, 'the new tillet prints out only with motion');
      await settled(page);
      assert.ok(await page.getByPlaceholder('add an item…').isVisible());
      assert.equal(await page.locator('.footer-line').textContent(), 'pomble is waiting for one small task.');
    },
  },
  {
    name: 'Enter throws the focused ball once, however often it is pressed',
    async run(args) {
      const { page, reduced } = args;
      await openWith(args, storedText({ items: [{ text: 'all done', done: true }] }));
      await page.getByRole('button', { name: 'scrunch it up' }).click();
      const grip = page.getByRole('button', { name: 'Throw this tillet away' });
      await grip.waitFor();
      await settled(page);
      await grip.focus();
      await page.keyboard.press('Enter');
      if (!reduced) {
        assert.ok(await moving(page, '.ball-grip'), 'the ball flies');
        await page.keyboard.press('Enter');
        assert.ok(await moving(page, '.ball-grip'), 'the second Enter came during the flight');
      } else {
        await page.keyboard.press('Enter');
      }
      await grip.waitFor({ state: 'detached' });
      await waitSaved(args, (s) => s.archive.length >= 1);
      await settled(page);
      assert.equal((await saved(args.store)).archive.length, 1, 'one new tillet');
    },
  },
  {
    name: 'an unreadable stored text is set aside under its .corrupt. key with a notice',
    async run(args) {
      const { page } = args;
      await openWith(args, '{"version":1,"tillet":');
      const notice = page.getByRole('status');
      await notice.waitFor();
      const copies = await args.store.asideCopies();
      assert.equal(copies.length, 1, 'one copy set aside');
      assert.equal(
        await notice.locator('span').textContent(),
        `Couldn't read your saved list (it wasn't valid JSON). The old copy is kept at ${copies[0].place}.`,
      );
      assert.equal(copies[0].text, '{"version":1,"tillet":');
      // A long notice takes the bar's whole width, min(the paper's 340px - 16px, 100vw - 32px), before it wraps.
      const bar = await notice.boundingBox();
      const viewport = page.viewportSize();
      assert.ok(
        Math.abs(bar.width - Math.min(340 - 16, viewport.width - 32)) <= 1,
        `the notice bar is ${bar.width} px wide`,
      );
      assert.ok(Math.abs(bar.x + bar.width / 2 - viewport.width / 2) <= 1, 'the notice bar is centred');
      await waitSaved(args, (s) => s.version === 1 && s.tillet.items.length === 0);
      await page.getByRole('button', { name: 'Dismiss' }).click();
      assert.equal(await page.getByRole('status').count(), 0);
    },
  },
  {
    name: 'stored dates and flags the page cannot show open as today, unfolded, with the items kept',
    async run(args) {
      const { page, reduced } = args;
      const text = JSON.stringify({
        version: 1,
        tillet: {
          id: '4321',
          startedAt: 'yesterday-ish',
          celebrated: 'no',
          items: [
            { id: 'a', text: 'still here', done: false, createdAt: '+999999-01-01T00:00:00Z', completedAt: null },
            { id: 'b', text: 'and this', done: false, createdAt: 'soon', completedAt: 'never' },
          ],
        },
        celebrating: false,
        archive: [],
        past: [],
        folded: 'false',
      });
      await openWith(args, text, 'attached');
      await waitSaved(args, (s) => s.version === 1);
      const state = await saved(args.store);

      const shown = await page.evaluate((startedAt) => {
        const date = new Date(startedAt);
        const text = (selector) => document.querySelector(selector)?.textContent;
        return {
          day: [text('.day-name'), date.toLocaleDateString(undefined, { weekday: 'long' })],
          date: [text('.meta'), date.toLocaleDateString(undefined, { month: 'short', day: 'numeric' }).toUpperCase()],
          foot: [
            text('.foot'),
            `PRINTED ${date.toLocaleTimeString(undefined, { hour: 'numeric', minute: '2-digit' }).toUpperCase()}`,
          ],
        };
      }, state.tillet.startedAt);
      for (const [where, [got, wanted]] of Object.entries(shown)) {
        assert.doesNotMatch(got, /invalid/i, `the ${where} reads "${got}"`);
        assert.equal(got, wanted, `the ${where} shows the tillet's start`);
      }
      assert.equal(await paperHost(page).getAttribute('data-folded'), null, 'the list opens unfolded');
      assert.equal(await page.locator('.fold-toggle').getAttribute('aria-expanded'), 'true');
      assert.deepEqual(await rowTexts(page), ['still here', 'and this']);
      await page.screenshot({ path: join(args.output, `mended-at-load${reduced ? '-reduced' : ''}.png`) });

      assert.equal(new Date(state.tillet.startedAt).toDateString(), new Date().toDateString());
      assert.deepEqual(
        state.tillet.items.map((i) => [i.createdAt, i.completedAt]),
        [
          [state.tillet.startedAt, null],
          [state.tillet.startedAt, null],
        ],
      );
      assert.equal(state.tillet.celebrated, false);
      assert.equal(state.folded, false);
    },
  },
  {
    name: 'a stored tillet from an earlier day rolls over at load',
    async run(args) {
      const { page } = args;
      const yesterday = new Date(Date.now() - DAY_MS);
      const text = storedText({
        startedAt: yesterday,
        items: [
          { text: 'still to do', createdAt: yesterday },
          { text: 'done', done: true },
        ],
      });
      await openWith(args, text);
      await waitSaved(args, (s) => s.archive.length === 1);
      const state = await saved(args.store);
      assert.equal(state.archive[0].startedAt, yesterday.toISOString());
      assert.equal(new Date(state.tillet.startedAt).toDateString(), new Date().toDateString());
      assert.deepEqual(await rowTexts(page), ['still to do']);
      assert.equal(await row(page, 'still to do').locator('.row-age').textContent(), '1d');
    },
  },
  {
    name: 'the whole page at 460 × 860',
    async run(args) {
      const { page, reduced } = args;
      const aged = { text: 'return the parcel', createdAt: new Date(Date.now() - 5 * DAY_MS) };
      await openWith(
        args,
        storedText({ items: [{ text: 'book the dentist', done: true }, aged, 'email the landlord'] }),
      );
      await page.evaluate(() => document.fonts.ready);
      const paper = await page.locator('.paper-shadow').boundingBox();
      const bar = await page.locator('.printer').boundingBox();
      assert.equal(Math.round(bar.width), 366);
      assert.ok(paper.y < bar.y + bar.height, 'the paper starts under the printer bar');
      assert.equal(
        await page.locator('.hints').isVisible(),
        !args.inShell,
        'the key hints show outside the shell only',
      );
      await page.screenshot({ path: join(args.output, `whole-page${reduced ? '-reduced' : ''}.png`) });
    },
  },
];

const tests = [false, true].flatMap((reduced) =>
  flows
    .filter((flow) => !(reduced && flow.withMotionOnly))
    .map((flow) => ({
      name: `${flow.name}${reduced ? ' (reduced motion)' : ''}`,
      reducedMotion: reduced,
      async run(args) {
        const errors = [];
        args.page.on('pageerror', (e) => errors.push(e.message));
        await flow.run({ ...args, reduced });
        assert.deepEqual(errors, []);
      },
    })),
);

inEngine(tests);
