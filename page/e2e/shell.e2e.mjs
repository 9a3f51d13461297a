import assert from 'node:assert/strict';

// A stand-in for the shell's injected script: records every command and answers like the shell.
function standInShell() {
  const handlers = new Map();
  const calls = [];
  let rid = 0;
  const replies = {
    load_state: () => null,
    save_state: () => null,
    update_regions: () => null,
    set_click_through: () => null,
    'shell:menu|new': () => ++rid,
  };
  Object.defineProperty(window, '__QUILLET_SHELL__', {
    value: {
      invoke(cmd, args) {
        const text = JSON.stringify({ cmd, args: args ?? {} });
        calls.push(JSON.parse(text));
        const reply = replies[cmd] ?? (cmd.startsWith('shell:') ? () => null : undefined);
        return reply ? Promise.resolve(reply()) : Promise.reject(`command ${cmd} not found`);
      },
      listen(event, handler) {
        if (!handlers.has(event)) handlers.set(event, new Set());
        handlers.get(event).add(handler);
        return () => handlers.get(event).delete(handler);
      },
    },
  });
  window.__standInCalls = calls;
}

const bridgeChunk = /\/assets\/(core|window|webviewWindow|menu)-[A-Za-z0-9_-]{8}\.js$/;

export const tests = [
  {
    name: 'inside the shell the page loads and saves through the commands, requesting each bridge module once',
    async run({ page, baseUrl, requests }) {
      const errors = [];
      page.on('pageerror', (e) => errors.push(e.message));
      await page.addInitScript(standInShell);
      await page.goto(`${baseUrl}/index.html`);
      await page.waitForFunction(() => window.__standInCalls.some((c) => c.cmd === 'save_state'));
      await page.waitForLoadState('networkidle');

      assert.equal(await page.getAttribute('html', 'data-shell'), 'desktop');
      const calls = await page.evaluate(() => window.__standInCalls);
      const saves = calls.filter((c) => c.cmd === 'save_state');
      assert.equal(saves.length, 1);
      const saved = JSON.parse(saves[0].args.contents);
      assert.deepEqual(
        saved.tillet.items.map((i) => i.text),
        ['book the dentist', 'return the parcel', 'email the landlord'],
      );
      assert.deepEqual(Object.keys(saved), ['version', 'tillet', 'celebrating', 'archive', 'past', 'folded']);
      assert.deepEqual(saved.past, []);

      const chunks = requests.filter((u) => bridgeChunk.test(u)).map((u) => u.replace(/^.*\/assets\//, ''));
      assert.equal(new Set(chunks).size, chunks.length, `a bridge module was requested twice: ${chunks}`);
      assert.ok(chunks.some((c) => c.startsWith('core-')), `core was not loaded: ${chunks}`);
      assert.ok(!chunks.some((c) => c.startsWith('menu-')), 'the menu module loaded before any menu was asked for');
      assert.deepEqual(errors, []);
    },
  },
];
