// The program itself in WebKitGTK, the engine that ships: a build of it that lets WebKitWebDriver drive its page
// (tests/e2e/automated_program.cc), started by the driver for each test on a fresh data, config and cache
// folder, on the display it is given. The saved list is the program's tillet.json; reduced motion is GTK's
// gtk-enable-animations switched off in the test's own settings.ini.
import { spawn } from 'node:child_process';
import { mkdir, mkdtemp, readFile, readdir, rm, stat, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { vi } from 'vitest';
import { WebDriverPage } from './webDriverPage.mjs';
import { startWebKitWebDriver } from './webKitWebDriver.mjs';

const DATA_FOLDER = 'org.quillet.tillet';

/** The saved-list file; a seed is written before the program starts. */
function fileStore(folder) {
  return {
    async seed(text) {
      await mkdir(folder, { recursive: true, mode: 0o700 });
      await writeFile(join(folder, 'tillet.json'), text);
    },
    read: () => readFile(join(folder, 'tillet.json'), 'utf8').catch(() => null),
    /** Which file tillet.json is now: every save replaces it with a new one. */
    version: () =>
      stat(join(folder, 'tillet.json')).then(
        (s) => `${s.ino}:${s.mtimeMs}`,
        () => null,
      ),
    async asideCopies() {
      const names = (await readdir(folder).catch(() => [])).filter((n) => /^tillet\.corrupt\.\d+\.json$/.test(n));
      return Promise.all(
        names.map(async (n) => ({ place: join(folder, n), text: await readFile(join(folder, n), 'utf8') })),
      );
    },
  };
}

/** Puts `text` on the X clipboard: xclip holds it until it is killed (kept in `owners`). */
async function offerClipboard(text, env, owners) {
  const owner = spawn('xclip', ['-selection', 'clipboard', '-in'], { env, stdio: ['pipe', 'ignore', 'ignore'] });
  owners.push(owner);
  owner.stdin.end(text);
  // xclip owns the selection once it has read its input; it answers a request for the text from then on.
  await vi.waitFor(
    async () => {
      const held = await new Promise((resolve) => {
        const probe = spawn('xclip', ['-selection', 'clipboard', '-out'], { env, stdio: ['ignore', 'pipe', 'ignore'] });
        let out = '';
        probe.stdout.on('data', (d) => (out += d));
        probe.on('close', () => resolve(out));
      });
      if (held !== text) throw new Error('xclip did not take the clipboard');
    },
    { timeout: 5000, interval: 20 },
  );
}

export async function webkitgtkEngine({ program }) {
  if (!process.env.DISPLAY) throw new Error('the WebKitGTK run needs a display (see shell/testing/with-display)');
  return {
    name: 'webkitgtk',
    async runOne(test, body) {
      const home = await mkdtemp(join(tmpdir(), 'quillet-e2e-webkit-'));
      const folders = { data: join(home, 'data'), config: join(home, 'config'), cache: join(home, 'cache') };
      for (const folder of Object.values(folders)) await mkdir(folder, { mode: 0o700 });
      if (test.reducedMotion) {
        await mkdir(join(folders.config, 'gtk-3.0'));
        await writeFile(join(folders.config, 'gtk-3.0', 'settings.ini'), '[Settings]\ngtk-enable-animations=false\n');
      }
      const env = {
        ...process.env,
        XDG_DATA_HOME: folders.data,
        XDG_CONFIG_HOME: folders.config,
        XDG_CACHE_HOME: folders.cache,
      };
      const driver = await startWebKitWebDriver({ env });
      const clipboards = [];
      // The page's start-up load goes through the bridge and ends a moment after the page shows; it replaces the
      // whole list, so what a flow typed before would go. The load is in place once the page has saved the list
      // it loaded (a save that replaces tillet.json). In Chromium the load is done before the first input lands.
      const store = fileStore(join(folders.data, DATA_FOLDER));
      let before = null;
      const page = new WebDriverPage({
        open: () => driver.session(program),
        opened: async () => {
          await page.poll(async () => (await store.version()) !== before, 'the start-up load to be saved back');
          before = await store.version();
        },
      });
      const seed = store.seed;
      store.seed = async (text) => {
        await seed(text);
        before = await store.version();
      };
      // The view writes the page's console to the program's standard output, which the driver passes on. The
      // engine's notice that it left resize observations for the next frame is no error of the page's code, and
      // Chromium's page errors leave it out too.
      driver.onLine((line) => {
        const error = /CONSOLE JS ERROR (.*)$/.exec(line);
        if (error && !error[1].startsWith('ResizeObserver loop completed')) page.reportError(error[1]);
      });
      try {
        const baseUrl = 'app://localhost';
        await body({
          page,
          baseUrl,
          inShell: true,
          store,
          // Resource timing leaves out the program's own scheme: the page's scripts, style sheets and the fonts'
          // sources are what it asked for.
          requested: () =>
            page.evaluate(() => {
              const fonts = [...document.styleSheets].flatMap((sheet) =>
                [...sheet.cssRules]
                  .filter((rule) => rule instanceof CSSFontFaceRule)
                  .flatMap((rule) =>
                    [...rule.style.getPropertyValue('src').matchAll(/url\("?([^")]+)"?\)/g)].map(
                      (m) => new URL(m[1], sheet.href ?? location.href).href,
                    ),
                  ),
              );
              const files = [...document.querySelectorAll('script[src], link[href]')].map((el) => el.src || el.href);
              return [location.href, ...files, ...fonts];
            }),
          // The page may not write the clipboard without a user's gesture: the text is offered on the X
          // clipboard, as another program would.
          writeClipboard: (text) => offerClipboard(text, env, clipboards),
        });
      } catch (err) {
        const log = driver.output.slice(-20).join('\n        ');
        if (log) err.message += `\n        the driver and the program said:\n        ${log}`;
        throw err;
      } finally {
        await page.close().catch(() => {});
        await driver.stop();
        for (const owner of clipboards) owner.kill();
        // The engine's own processes may still be writing their caches as the program ends.
        await rm(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
      }
    },
  };
}
