import assert from 'node:assert/strict';

export const tests = [
  {
    name: 'the built page renders and asks for none of the shell bridge modules',
    async run({ page, baseUrl, requests }) {
      const errors = [];
      page.on('pageerror', (e) => errors.push(e.message));
      await page.goto(`${baseUrl}/index.html`);
      await page.waitForFunction(() => (document.getElementById('root')?.childElementCount ?? 0) > 0);
      await page.waitForLoadState('networkidle');
      assert.deepEqual(errors, []);
      const bridge = requests.filter((u) => /\/assets\/(core|window|webviewWindow|menu)-/.test(u));
      assert.deepEqual(bridge, []);
    },
  },
];
