// WebKitWebDriver, Debian's WebDriver server for WebKitGTK, started on a free port of the loopback, and
// selenium-webdriver's sessions on it. Every use of the driver starts it here: the page's flows in WebKitGTK
// and the check that the shipped program refuses to be driven (tests/e2e/webdriver_refused.mjs).
import { spawn } from 'node:child_process';
import { Capabilities, WebDriver } from 'selenium-webdriver';
import { Executor, HttpClient } from 'selenium-webdriver/http/index.js';
import { waitForServer } from 'selenium-webdriver/http/util.js';
import { findFreePort } from 'selenium-webdriver/net/portprober.js';

const DRIVER = '/usr/bin/WebKitWebDriver';
const START_MS = 10000;

/**
 * Starts the driver with `env` (the program it starts inherits it) and waits until it answers. The driver's
 * standard output and error, where it passes on what the program writes, are kept as lines in `output`, and each
 * line is handed to the listeners given to `onLine`.
 */
export async function startWebKitWebDriver({ env = process.env } = {}) {
  const port = await findFreePort('127.0.0.1');
  if (typeof port !== 'number') throw new Error(`no free port for WebKitWebDriver: ${port}`);
  const driver = spawn(DRIVER, [`--port=${port}`], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  const output = [];
  const listeners = [];
  for (const stream of [driver.stdout, driver.stderr]) {
    let rest = '';
    stream.setEncoding('utf8');
    stream.on('data', (chunk) => {
      const parts = (rest + chunk).split('\n');
      rest = parts.pop();
      for (const line of parts) {
        output.push(line);
        for (const listener of listeners) listener(line);
      }
    });
  }
  const exited = new Promise((resolve) => driver.once('exit', resolve));
  // A program the driver started and left running (one that never gave it a session) still holds the driver's
  // standard output and error: they are let go with the driver.
  const stop = async () => {
    if (driver.exitCode === null && driver.signalCode === null) driver.kill('SIGTERM');
    await exited;
    driver.stdout.destroy();
    driver.stderr.destroy();
  };
  const url = `http://127.0.0.1:${port}`;
  try {
    await Promise.race([
      waitForServer(url, START_MS),
      exited.then(() => {
        throw new Error(`WebKitWebDriver ended: ${output.join('\n')}`);
      }),
    ]);
  } catch (err) {
    await stop();
    throw err;
  }
  return {
    url,
    output,
    onLine: (listener) => listeners.push(listener),
    /** A session on the program at `binary`, which the driver starts; awaiting `getSession()` waits for it. */
    session: (binary) =>
      WebDriver.createSession(
        new Executor(new HttpClient(url)),
        new Capabilities({ 'webkitgtk:browserOptions': { binary, args: [] } }),
      ),
    stop,
  };
}
