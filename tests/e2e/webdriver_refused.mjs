// The shipped program lets no WebDriver session drive it: WebKitWebDriver starts it but never gets a session
// within the time the test build needs to answer (a few seconds). The test build answers, as a check that the
// driver and display work here. The driver is started and asked as the page's flows in WebKitGTK do it
// (page/e2e/engines/webKitWebDriver.mjs).
//
//   node webdriver_refused.mjs SHIPPED-PROGRAM TEST-BUILD     (on a display: shell/testing/with-display)
import assert from 'node:assert/strict';
import { startWebKitWebDriver } from '../../page/e2e/engines/webKitWebDriver.mjs';

const WAIT_MS = 20000;

/** Asks a fresh driver for a session on `binary`; answers the session's id, or null when none came in time. */
async function askForSession(binary) {
  const driver = await startWebKitWebDriver();
  try {
    const session = driver.session(binary);
    let timer;
    const late = new Promise((resolve) => (timer = setTimeout(() => resolve(null), WAIT_MS)));
    const id = await Promise.race([
      session.getSession().then(
        (s) => s.getId(),
        () => null,
      ),
      late,
    ]);
    clearTimeout(timer);
    if (id) await session.quit().catch(() => {});
    return id;
  } finally {
    await driver.stop();
  }
}

const [shipped, testBuild] = process.argv.slice(2);
assert.ok(await askForSession(testBuild), 'the test build lets the driver in');
assert.equal(await askForSession(shipped), null, 'the shipped program lets no session in');
console.log('webdriver_refused: passed');
