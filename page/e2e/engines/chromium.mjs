// Debian's Chromium through playwright-core, on the built page as Vite's preview server serves it
// (previewServer.mjs); the saved list lives in the page's local storage. Each test gets a fresh browser profile.
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

const CHROMIUM = '/usr/bin/chromium';
const KEY = 'tillet.state.v1';
const FLAGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

/** The saved list in local storage; a seed is stored before the first load only, so a reload reads the saves. */
function localStore(page) {
  return {
    seed: (text) =>
      page.addInitScript(
        ([key, value]) => {
          if (sessionStorage.getItem('seeded')) return;
          sessionStorage.setItem('seeded', '1');
          localStorage.setItem(key, value);
        },
        [KEY, text],
      ),
    read: () => page.evaluate((key) => localStorage.getItem(key), KEY),
    asideCopies: () =>
      page.evaluate(
        (key) =>
          Object.keys(localStorage)
            .filter((k) => k.startsWith(`${key}.corrupt.`))
            .map((k) => ({ place: `browser storage, under "${k}"`, text: localStorage.getItem(k) })),
        KEY,
      ),
  };
}

/** `baseUrl` is where the built page is served; `timeoutMs` bounds the browser's start. */
export function chromiumEngine({ baseUrl, timeoutMs }) {
  return {
    name: 'chromium',
    async runOne(test, body) {
      const profile = await mkdtemp(join(tmpdir(), 'quillet-e2e-'));
      let context;
      try {
        context = await chromium.launchPersistentContext(profile, {
          executablePath: CHROMIUM,
          headless: true,
          args: FLAGS,
          viewport: { width: 460, height: 860 },
          reducedMotion: test.reducedMotion ? 'reduce' : 'no-preference',
          timeout: timeoutMs,
        });
        const page = context.pages()[0] ?? (await context.newPage());
        const requests = [];
        context.on('request', (r) => requests.push(r.url()));
        await body({
          page,
          baseUrl,
          inShell: false,
          store: localStore(page),
          requested: async () => [...requests],
          writeClipboard: async (text) => {
            await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: baseUrl });
            await page.evaluate((t) => navigator.clipboard.writeText(t), text);
          },
        });
      } finally {
        await context?.close().catch(() => {});
        await rm(profile, { recursive: true, force: true });
      }
    },
  };
}
