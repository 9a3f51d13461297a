// Registers a suite's tests (e2e/*.e2e.mjs) with Vitest, each run in the engine of the Vitest project
// (vitest.config.mjs): Debian's Chromium against the built page, or WebKitGTK, the engine that ships, inside the
// program itself (QUILLET_AUTOMATED_PROGRAM names the build that lets WebKitWebDriver drive it).
// A suite hands over a list of { name, run(args), reducedMotion?, onlyIn? } where args holds
//   page       Playwright's page in Chromium, the same subset over WebDriver in WebKitGTK (engines/webDriverPage.mjs)
//   baseUrl    where the page is served
//   inShell    whether the page runs inside the program's shell (WebKitGTK) or in a plain browser (Chromium)
//   store      the saved list: seed(text) before the first goto, read() the stored text or null,
//              asideCopies() the set-aside copies as [{ place, text }], place as the page names it
//   requested  () => the URLs the page asked for so far
//   writeClipboard  (text) => puts text on the clipboard
//   output     the folder for screenshots
// A test with `onlyIn: { engine, why }` runs in that engine only; the other skips it, with why.
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { inject, test } from 'vitest';
import { chromiumEngine } from './engines/chromium.mjs';
import { webkitgtkEngine } from './engines/webkitgtk.mjs';

const pageFolder = fileURLToPath(new URL('..', import.meta.url));
const engineName = inject('engine');
const output = join(process.env.QUILLET_TEST_OUTPUT ?? join(pageFolder, 'test-output'), `page-${engineName}`);

function makeEngine() {
  if (engineName === 'chromium') return chromiumEngine({ baseUrl: inject('baseUrl'), timeoutMs: 30000 });
  const program = process.env.QUILLET_AUTOMATED_PROGRAM;
  if (!program) throw new Error('QUILLET_AUTOMATED_PROGRAM names the build that WebKitWebDriver may drive');
  return webkitgtkEngine({ program });
}
let engine = null;

/** `promise`, or its end with the reason once Vitest aborts the test (its time ran out), so the engine cleans up. */
function untilAborted(promise, signal) {
  return new Promise((resolve, reject) => {
    const abort = () => reject(signal.reason ?? new Error('the test was aborted'));
    if (signal.aborted) abort();
    signal.addEventListener('abort', abort, { once: true });
    promise.then(resolve, reject).finally(() => signal.removeEventListener('abort', abort));
  });
}

export function inEngine(tests) {
  for (const t of tests) {
    test(t.name, async ({ skip, signal, onTestFinished }) => {
      if (t.onlyIn && t.onlyIn.engine !== engineName) skip(`${t.onlyIn.engine} only: ${t.onlyIn.why}`);
      engine ??= await makeEngine();
      await mkdir(output, { recursive: true });
      const run = engine.runOne(t, (args) => untilAborted(t.run({ ...args, output }), signal));
      // A test whose time ran out still ends its browser or program before the next one starts.
      onTestFinished(() => run.catch(() => {}));
      await run;
    });
  }
}
