import assert from 'node:assert/strict';
import { inEngine } from './inEngine.mjs';

inEngine([
  {
    name: 'the built page renders and asks for none of the shell bridge modules',
    onlyIn: { engine: 'chromium', why: 'it checks the page outside the shell, which the program never is' },
    async run({ page, baseUrl, requested }) {
      const errors = [];
      page.on('pageerror', (e) => errors.push(e.message));
      await page.goto(`${baseUrl}/index.html`);
      await page.waitForFunction(() => (document.getElementById('root')?.childElementCount ?? 0) > 0);
      await page.waitForLoadState('networkidle');
      assert.deepEqual(errors, []);
      const bridge = (await requested()).filter((u) => /\/assets\/(core|window|webviewWindow|menu)-/.test(u));
      assert.deepEqual(bridge, []);
    },
  },
]);
