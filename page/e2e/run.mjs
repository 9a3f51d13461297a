// Runs the end-to-end suites (e2e/*.e2e.mjs) in one engine: Debian's Chromium against the built page (dist/),
// the default, or WebKitGTK, the engine that ships, inside the program itself (engines/webkitgtk.mjs).
//
//   node e2e/run.mjs [--engine chromium|webkitgtk] [--program PATH] [--suite FILE] [NAME-PART]
//
// --program is the build of the program that lets WebKitWebDriver drive it (build/tests/e2e/quillet_automated);
// --suite runs one file (flows for flows.e2e.mjs); NAME-PART runs the tests whose label holds it.
// A suite exports `tests`: a list of { name, run(args), reducedMotion?, onlyIn? } where args holds
//   page       Playwright's page in Chromium, the same subset over WebDriver in WebKitGTK (webdriver.mjs)
//   baseUrl    where the page is served
//   inShell    whether the page runs inside the program's shell (WebKitGTK) or in a plain browser (Chromium)
//   store      the saved list: seed(text) before the first goto, read() the stored text or null,
//              asideCopies() the set-aside copies as [{ place, text }], place as the page names it
//   requested  () => the URLs the page asked for so far
//   writeClipboard  (text) => puts text on the clipboard
//   output     the folder for screenshots
// A test with `onlyIn: { engine, why }` runs in that engine only; the other lists it as left out, with why.
import { mkdir, readdir, stat } from 'node:fs/promises';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { chromiumEngine } from './engines/chromium.mjs';
import { webkitgtkEngine } from './engines/webkitgtk.mjs';

const here = fileURLToPath(new URL('.', import.meta.url));
const dist = join(here, '..', 'dist');
const TEST_TIMEOUT_MS = { chromium: 30000, webkitgtk: 90000 };

function withTimeout(promise, ms, what) {
  let timer;
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what} timed out after ${ms} ms`)), ms);
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

async function main() {
  const { values, positionals } = parseArgs({
    allowPositionals: true,
    options: {
      engine: { type: 'string', default: 'chromium' },
      program: { type: 'string' },
      suite: { type: 'string' },
    },
  });
  const timeoutMs = TEST_TIMEOUT_MS[values.engine];
  let engine;
  if (values.engine === 'chromium') {
    try {
      await stat(join(dist, 'index.html'));
    } catch {
      throw new Error('dist/index.html is missing; run npm run build first');
    }
    engine = await chromiumEngine({ dist, timeoutMs });
  } else if (values.engine === 'webkitgtk') {
    if (!values.program) throw new Error('--program names the build that WebKitWebDriver may drive');
    engine = await webkitgtkEngine({ program: values.program });
  } else {
    throw new Error(`no engine "${values.engine}": chromium or webkitgtk`);
  }
  const output = join(process.env.QUILLET_TEST_OUTPUT ?? join(here, '..', 'test-output'), `page-${engine.name}`);
  await mkdir(output, { recursive: true });

  const wanted = positionals[0];
  const files = (await readdir(here))
    .filter((f) => f.endsWith('.e2e.mjs'))
    .filter((f) => !values.suite || f === `${values.suite}.e2e.mjs`)
    .sort();
  let passed = 0;
  let failed = 0;
  let leftOut = 0;
  try {
    for (const file of files) {
      const { tests } = await import(join(here, file));
      for (const test of tests) {
        const label = `${file.replace(/\.e2e\.mjs$/, '')} › ${test.name}`;
        if (wanted && !label.includes(wanted)) continue;
        if (test.onlyIn && test.onlyIn.engine !== engine.name) {
          leftOut += 1;
          console.log(`  --    ${label}: ${test.onlyIn.engine} only (${test.onlyIn.why})`);
          continue;
        }
        try {
          await engine.runOne(test, (args) => withTimeout(test.run({ ...args, output }), timeoutMs, test.name));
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
    await engine.close();
  }
  const failedRun = failed > 0 || passed === 0;
  console.log(
    `e2e (${engine.name}): ${passed} passed, ${failed} failed, ${leftOut} left out${failedRun ? ' — FAILED' : ''}`,
  );
  return failedRun ? 1 : 0;
}

main().then(
  (code) => process.exit(code),
  (err) => {
    console.log(String(err?.stack ?? err));
    console.log('e2e: FAILED');
    process.exit(1);
  },
);
