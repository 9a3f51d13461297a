// Runs the end-to-end suites (e2e/*.e2e.mjs) in Debian's Chromium against the built page (dist/).
// A suite exports `tests`: a list of { name, run({ page, baseUrl, requests }) } where `requests`
// collects every URL the page asked for. Each test gets a fresh browser profile.
import { createServer } from 'node:http';
import { mkdtemp, readFile, readdir, rm, stat } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { extname, join, normalize, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = fileURLToPath(new URL('.', import.meta.url));
const dist = join(here, '..', 'dist');
const CHROMIUM = '/usr/bin/chromium';
const TEST_TIMEOUT_MS = 30000;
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

function withTimeout(promise, ms, what) {
  let timer;
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what} timed out after ${ms} ms`)), ms);
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

async function runOne(test, baseUrl) {
  const profile = await mkdtemp(join(tmpdir(), 'quillet-e2e-'));
  let context;
  try {
    context = await chromium.launchPersistentContext(profile, {
      executablePath: CHROMIUM,
      headless: true,
      args: FLAGS,
      viewport: { width: 460, height: 860 },
      timeout: TEST_TIMEOUT_MS,
    });
    const page = context.pages()[0] ?? (await context.newPage());
    const requests = [];
    context.on('request', (r) => requests.push(r.url()));
    await withTimeout(test.run({ page, baseUrl, requests }), TEST_TIMEOUT_MS, test.name);
  } finally {
    await context?.close().catch(() => {});
    await rm(profile, { recursive: true, force: true });
  }
}

async function main() {
  try {
    await stat(join(dist, 'index.html'));
  } catch {
    console.log('e2e: dist/index.html is missing; run npm run build first');
    console.log('e2e: FAILED');
    return 1;
  }
  const wanted = process.argv[2];
  const files = (await readdir(here)).filter((f) => f.endsWith('.e2e.mjs')).sort();
  const server = await serve(normalize(dist));
  const baseUrl = `http://127.0.0.1:${server.address().port}`;
  let passed = 0;
  let failed = 0;
  try {
    for (const file of files) {
      const { tests } = await import(join(here, file));
      for (const test of tests) {
        const label = `${file.replace(/\.e2e\.mjs$/, '')} › ${test.name}`;
        if (wanted && !label.includes(wanted)) continue;
        try {
          await runOne(test, baseUrl);
          passed += 1;
          console.log(`  ok    ${label}`);
        } catch (err) {
          failed += 1;
          console.log(
            `  FAIL  ${label}\n        ${String(err?.stack ?? err)
              .split('\n')
              .join('\n        ')}`,
          );
        }
      }
    }
  } finally {
    server.close();
  }
  console.log(`e2e: ${passed} passed, ${failed} failed${failed || passed === 0 ? ' — FAILED' : ''}`);
  return failed || passed === 0 ? 1 : 0;
}

main().then(
  (code) => process.exit(code),
  (err) => {
    console.log(String(err?.stack ?? err));
    console.log('e2e: FAILED');
    process.exit(1);
  },
);
