import assert from 'node:assert/strict';
import { join } from 'node:path';
import { inEngine } from './inEngine.mjs';

const rowTexts = (page) => page.locator('.row:not(.composer) .row-text').allTextContents();

async function rowBox(page, text) {
  const box = await page.locator('.row', { hasText: text }).boundingBox();
  assert.ok(box, `row "${text}" is on screen`);
  return box;
}

inEngine([
  {
    name: 'the paper: typing, a multi-line paste, a mouse reorder and a tick, as a person sees them',
    async run({ page, baseUrl, store, requested, writeClipboard, output }) {
      const errors = [];
      page.on('pageerror', (e) => errors.push(e.message));
      // Start from a saved empty tillet, so that a first run's sample items do not appear.
      const tillet = { id: '1234', startedAt: new Date().toISOString(), celebrated: false, items: [] };
      await store.seed(
        JSON.stringify({ version: 1, tillet, celebrating: false, archive: [], past: [], folded: false }),
      );
      await page.goto(`${baseUrl}/index.html`);

      const field = page.getByRole('textbox', { name: 'Add an item' });
      await field.waitFor();
      await page.waitForFunction(() => document.getAnimations().length === 0);
      assert.equal(await page.locator('.paper').evaluate((el) => el.offsetWidth), 340);
      assert.ok(await page.getByPlaceholder('add an item…').isVisible());
      const pixelFont = await page.evaluate(async () => {
        await document.fonts.ready;
        return [...document.fonts].filter((f) => f.family.replace(/"/g, '') === 'New Pixel').map((f) => f.status);
      });
      assert.deepEqual(pixelFont, ['loaded']);
      assert.ok(
        (await requested()).some((u) => /\/assets\/[\w-]+-[\w-]{8}\.woff2$/.test(u)),
        'the WOFF2 font came from /assets/',
      );

      await field.click();
      await page.keyboard.type('Buy milk');
      await page.keyboard.press('Enter');
      await page.keyboard.type('Walk the dog');
      await page.keyboard.press('Enter');
      assert.deepEqual(await rowTexts(page), ['Buy milk', 'Walk the dog']);

      // Press and hold the first row, then drag it below the second one.
      const first = await rowBox(page, 'Buy milk');
      const second = await rowBox(page, 'Walk the dog');
      await page.mouse.move(first.x + 60, first.y + first.height / 2);
      await page.mouse.down();
      await page.waitForTimeout(320);
      assert.equal(await page.locator('.row', { hasText: 'Buy milk' }).getAttribute('data-drag'), 'lift');
      for (let step = 1; step <= 6; step++) {
        await page.mouse.move(first.x + 60, first.y + first.height / 2 + (second.height * step) / 5);
      }
      await page.mouse.up();
      await page.waitForFunction(() => document.querySelector('.row[data-drag]') === null);
      assert.deepEqual(await rowTexts(page), ['Walk the dog', 'Buy milk']);
      assert.equal(await page.getByText('Buy milk').getAttribute('data-done'), 'false', 'the release click was eaten');

      const pasted = Array.from(
        { length: 12 },
        (_, i) => `pasted line ${i + 1}, long enough to wrap onto a second line`,
      );
      await writeClipboard(pasted.join('\n'));
      await field.click();
      await page.keyboard.press('Control+V');
      await page.getByRole('status').filter({ hasText: 'Added 7 of 12 — the tillet holds 9.' }).waitFor();
      assert.deepEqual(await rowTexts(page), ['Walk the dog', 'Buy milk', ...pasted.slice(0, 7)]);
      const full = page.getByRole('textbox', { name: 'Tillet is full' });
      assert.equal(await full.getAttribute('placeholder'), 'tillet full — tick one off and delete it');
      const list = page.locator('.list');
      assert.equal(await list.getAttribute('data-scrollable'), 'true');
      const atEnd = await list.evaluate((el) => el.scrollHeight - el.scrollTop - el.clientHeight <= 1);
      assert.ok(atEnd, 'the list scrolled to its end');

      const last = page.getByText(pasted[6]);
      await last.click();
      assert.equal(await last.getAttribute('data-done'), 'true');
      assert.equal(
        await page.getByRole('article').getAttribute('aria-label'),
        'Tillet. 9 items, 1 completed, 8 remaining',
      );
      assert.equal(await page.locator('.footer-line').textContent(), 'pomble is hopeful. keep it going!');

      await page.mouse.move(5, 5);
      await page.screenshot({ path: join(output, 'tillet.png') });
      assert.deepEqual(errors, []);
    },
  },
]);
