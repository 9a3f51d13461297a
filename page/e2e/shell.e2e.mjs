// The page inside a stand-in for the shell's bridge object: what it reports about its interactive
// regions, when it lets the mouse through, and when it quits.
import assert from 'node:assert/strict';
import { inEngine } from './inEngine.mjs';

function installStandInShell() {
  const listeners = new Map();
  const shell = {
    calls: [],
    failSaves: false,
    // The real process ends as it answers quit; holding the answer keeps the page where the quit left it.
    holdQuit: false,
    invoke(cmd, args = {}) {
      shell.calls.push({ cmd, args: JSON.parse(JSON.stringify(args)) });
      if (cmd === 'save_state' && shell.failSaves) return Promise.reject('disk full');
      if (cmd === 'quit' && shell.holdQuit) return new Promise(() => {});
      if (cmd === 'shell:menu|new') return Promise.resolve(1);
      return Promise.resolve(null);
    },
    listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(handler);
      return () => listeners.get(event).delete(handler);
    },
    emit(event, payload) {
      for (const handler of listeners.get(event) ?? []) handler({ event, payload });
    },
  };
  Object.defineProperty(window, '__QUILLET_SHELL__', { value: shell });
}

const calls = (page, cmd) =>
  page.evaluate((name) => window.__QUILLET_SHELL__.calls.filter((c) => c.cmd === name).map((c) => c.args), cmd);
const lastRegions = async (page) => (await calls(page, 'update_regions')).at(-1)?.regions ?? [];

async function box(page, selector) {
  const b = await page.locator(selector).evaluate((el) => el.getBoundingClientRect().toJSON());
  return { x: b.x, y: b.y, w: b.width, h: b.height };
}

async function openInShell(page, baseUrl) {
  await page.addInitScript(installStandInShell);
  await page.goto(`${baseUrl}/index.html`);
  await page.locator('.paper').waitFor();
  await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'));
  await page.waitForFunction(() => window.__QUILLET_SHELL__.calls.some((c) => c.cmd === 'update_regions'));
}

/** A pointer release over the desk asks for a report; waits for it once the page stands still. */
// Ticks every open item, scrunches the finished tillet and waits for the ball.
async function scrunchIntoBall(page) {
  const markDone = page.getByRole('button', { name: 'Mark done', exact: true });
  while (await markDone.count()) await markDone.first().click();
  await page.getByRole('button', { name: 'scrunch it up' }).click();
  await page.locator('.ball-grip').waitFor();
}

async function freshRegions(page) {
  await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'));
  const reports = (await calls(page, 'update_regions')).length;
  await page.mouse.move(10, 845);
  await page.mouse.down();
  await page.mouse.up();
  await page.waitForFunction(
    (n) => window.__QUILLET_SHELL__.calls.filter((c) => c.cmd === 'update_regions').length > n,
    reports,
  );
  return lastRegions(page);
}

async function waitForRegions(page, count) {
  await page.waitForFunction(
    (n) => window.__QUILLET_SHELL__.calls.filter((c) => c.cmd === 'update_regions').at(-1)?.args.regions.length === n,
    count,
  );
  return lastRegions(page);
}

const flows = [
  {
    name: 'the shell marker, pass-through, and the regions of the printer, the paper, the scrunch button and the notice',
    async run({ page, baseUrl }) {
      await openInShell(page, baseUrl);
      assert.equal(await page.evaluate(() => document.documentElement.dataset.shell), 'desktop');
      assert.equal(
        await page.locator('body').evaluate((el) => getComputedStyle(el).backgroundColor),
        'rgba(0, 0, 0, 0)',
      );
      assert.equal(await page.locator('.hints').isVisible(), false);
      assert.deepEqual((await calls(page, 'load_state')).length, 1);
      assert.equal((await calls(page, 'save_state')).length >= 1, true, 'the first run is saved');

      // Pointer moves: over the desk the mouse passes through, over the paper it is taken again.
      await page.mouse.move(8, 840);
      await page.mouse.move(10, 845);
      assert.deepEqual(
        (await calls(page, 'set_click_through')).map((a) => a.ignore),
        [true],
      );
      await page.mouse.move(230, 300);
      assert.deepEqual(
        (await calls(page, 'set_click_through')).map((a) => a.ignore),
        [true, false],
      );
      await page.evaluate(() => window.__QUILLET_SHELL__.emit('click-through', true));
      await page.mouse.move(8, 840);
      assert.deepEqual(
        (await calls(page, 'set_click_through')).map((a) => a.ignore),
        [true, false],
        'the event set the copy',
      );

      // The start-up report may have caught the paper mid-print; a release measures it again.
      assert.deepEqual(await freshRegions(page), [await box(page, '.printer'), await box(page, '.paper-shadow')]);

      while (await page.getByRole('button', { name: 'Mark done', exact: true }).count()) {
        await page.getByRole('button', { name: 'Mark done', exact: true }).first().click();
      }
      const three = await freshRegions(page);
      assert.equal(three.length, 3);
      assert.deepEqual(three[2], await box(page, '.toss'));

      // A notice: the bar and its Dismiss button take the mouse too.
      await page.keyboard.press('Control+z');
      await page.evaluate(() => (window.__QUILLET_SHELL__.failSaves = true));
      await page.keyboard.press('Control+z');
      await page.getByRole('status').waitFor();
      const withNotice = await waitForRegions(page, 3);
      assert.deepEqual(withNotice[2], await box(page, '.notice'));
      await page.evaluate(() => (window.__QUILLET_SHELL__.failSaves = false));
      await page.getByRole('button', { name: 'Dismiss' }).click();
      await waitForRegions(page, 2);
    },
  },
  {
    name: 'the hidden paper under the ball and the folded paper are left out of the regions',
    async run({ page, baseUrl }) {
      await openInShell(page, baseUrl);
      await scrunchIntoBall(page);
      const ballRegions = await freshRegions(page);
      assert.deepEqual(
        ballRegions,
        [await box(page, '.printer'), await box(page, '.ball-grip')],
        'the hidden paper is left out',
      );

      await page.locator('.ball-grip').click();
      await page.locator('.ball-grip').waitFor({ state: 'detached' });
      await page.locator('.fold-toggle').click();
      await page.waitForFunction(() => document.querySelector('.stage-paper').hasAttribute('data-folded'));
      assert.deepEqual(await waitForRegions(page, 1), [await box(page, '.printer')], 'the folded paper is left out');
    },
  },
  {
    name: 'quitting waits for the latest save and does not quit after a failed one',
    async run({ page, baseUrl, reduced }) {
      await openInShell(page, baseUrl);
      await page.evaluate(() => (window.__QUILLET_SHELL__.failSaves = true));
      await page.getByRole('textbox', { name: 'Add an item' }).click();
      await page.keyboard.type('typed, not yet added');
      await page.getByRole('button', { name: 'Quit Quillet' }).click();
      await page.getByRole('status').waitFor();
      assert.match(
        await page.getByRole('status').textContent(),
        /^Couldn't save — your list is only in this window\. disk full/,
      );
      await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'));
      assert.equal((await calls(page, 'quit')).length, 0);
      assert.ok(await page.locator('.paper').isVisible(), 'the paper shows again');
      const lastSave = (await calls(page, 'save_state')).at(-1);
      assert.match(lastSave.contents, /typed, not yet added/, 'the composer text was added before the save');

      await page.evaluate(() => (window.__QUILLET_SHELL__.failSaves = false));
      await page.getByRole('button', { name: 'Mark done', exact: true }).first().click();
      await page.getByRole('button', { name: 'Quit Quillet' }).click();
      if (!reduced)
        assert.equal(
          await page.locator('.stage-paper').evaluate((el) => el.getAnimations().length),
          1,
          'the paper prints in',
        );
      await page.waitForFunction(() => window.__QUILLET_SHELL__.calls.some((c) => c.cmd === 'quit'));
      assert.equal((await calls(page, 'quit')).length, 1);
    },
  },
  {
    name: 'a double-click on the power button quits once and does not fold',
    async run({ page, baseUrl }) {
      await openInShell(page, baseUrl);
      await page.evaluate(() => (window.__QUILLET_SHELL__.holdQuit = true));
      await page.getByRole('button', { name: 'Quit Quillet' }).dblclick();
      await page.waitForFunction(() => window.__QUILLET_SHELL__.calls.some((c) => c.cmd === 'quit'));
      await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'));
      assert.equal((await calls(page, 'quit')).length, 1);
      assert.equal(await page.locator('.fold-toggle').getAttribute('aria-expanded'), 'true');
    },
  },
  {
    name: 'the printer menu offers fold and quit in the tillet phase',
    async run({ page, baseUrl }) {
      await openInShell(page, baseUrl);
      await page.locator('.printer').click({ button: 'right', position: { x: 150, y: 10 } });
      await page.waitForFunction(() => window.__QUILLET_SHELL__.calls.some((c) => c.cmd === 'shell:menu|popup'));
      assert.deepEqual((await calls(page, 'shell:menu|new'))[0].items, [
        { id: 'printer-0', text: 'Fold the list away' },
        { id: 'printer-1', text: 'Quit Quillet' },
      ]);
      await page.evaluate(() => window.__QUILLET_SHELL__.emit('shell:menu', { id: 'printer-0' }));
      await page.waitForFunction(() => document.querySelector('.stage-paper').hasAttribute('data-folded'));
    },
  },
  {
    name: 'the printer menu offers only quitting while the paper is a ball',
    async run({ page, baseUrl }) {
      await openInShell(page, baseUrl);
      await scrunchIntoBall(page);
      await page.locator('.printer').click({ button: 'right', position: { x: 150, y: 10 } });
      await page.waitForFunction(() => window.__QUILLET_SHELL__.calls.some((c) => c.cmd === 'shell:menu|popup'));
      assert.deepEqual((await calls(page, 'shell:menu|new'))[0].items, [{ id: 'printer-0', text: 'Quit Quillet' }]);
      await page.evaluate(() => window.__QUILLET_SHELL__.emit('shell:menu', { id: 'printer-0' }));
      await page.waitForFunction(() => window.__QUILLET_SHELL__.calls.some((c) => c.cmd === 'quit'));
      assert.ok(await page.locator('.ball-grip').isVisible(), 'the ball stays');
    },
  },
];

const tests = [false, true].flatMap((reduced) =>
  flows.map((flow) => ({
    name: `${flow.name}${reduced ? ' (reduced motion)' : ''}`,
    reducedMotion: reduced,
    // The program's own bridge answers for real there; its regions, pass-through and quitting are proven in
    // the program's real-window tests (tests/e2e).
    onlyIn: { engine: 'chromium', why: 'the flows watch a stand-in for the shell bridge' },
    async run(args) {
      const errors = [];
      args.page.on('pageerror', (e) => errors.push(e.message));
      await flow.run({ ...args, reduced });
      assert.deepEqual(errors, []);
    },
  })),
);

inEngine(tests);
