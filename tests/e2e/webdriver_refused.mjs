// The shipped program lets no WebDriver session drive it: WebKitWebDriver starts it but never gets a session
// within the time the test build needs to answer (a few seconds). The test build answers, as a check that the
// driver and display work here.
//
//   node webdriver_refused.mjs SHIPPED-PROGRAM TEST-BUILD     (on a display: shell/testing/with-display)
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';

const WAIT_MS = 20000;

const freePort = () =>
  new Promise((resolve) => {
    const probe = createServer().listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });

/** Asks a fresh driver for a session on `binary`; answers the session's id, or null when none came in time. */
async function askForSession(binary) {
  const port = await freePort();
  const driver = spawn('/usr/bin/WebKitWebDriver', [`--port=${port}`], { stdio: 'ignore' });
  const url = `http://127.0.0.1:${port}`;
  try {
    for (let i = 0; !(await fetch(`${url}/status`).then((r) => r.ok, () => false)); i++) {
      assert.ok(i < 200, 'WebKitWebDriver answers');
      await new Promise((r) => setTimeout(r, 50));
    }
    const reply = await fetch(`${url}/session`, {
      method: 'POST',
      body: JSON.stringify({ capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: [] } } } }),
      signal: AbortSignal.timeout(WAIT_MS),
    }).then(
      (r) => r.json(),
      () => null,
    );
    const session = reply?.value?.sessionId ?? null;
    if (session) await fetch(`${url}/session/${session}`, { method: 'DELETE' }).catch(() => {});
    return session;
  } finally {
    driver.kill();
  }
}

const [shipped, testBuild] = process.argv.slice(2);
assert.ok(await askForSession(testBuild), 'the test build lets the driver in');
assert.equal(await askForSession(shipped), null, 'the shipped program lets no session in');
console.log('webdriver_refused: passed');
