// Debian's Chromium through playwright-core, on the built page served over local HTTP; the saved list lives in
// the page's local storage. Each test gets a fresh browser profile.
import { createServer } from 'node:http';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { extname, join, normalize, sep } from 'node:path';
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
const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.json': 'application/json',
};

function serve(root) {
  const server = createServer(async (req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname);
    const file = normalize(join(root, path === '/' ? 'index.html' : path));
    if (!file.startsWith(root + sep)) {
      res.writeHead(403).end();
      return;
    }
    try {
      const body = await readFile(file);
      res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve(server));
  });
}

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

export async function chromiumEngine({ dist, timeoutMs }) {
  const server = await serve(normalize(dist));
  const baseUrl = `http://127.0.0.1:${server.address().port}`;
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
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}
