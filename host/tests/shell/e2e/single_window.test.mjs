// One window per data folder: a second start on the folder of a running window brings that window
// forward and ends, on the session bus; without one, the running window's lock file tells it to end.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { rmSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { App } from './app_driver.mjs';
import { APP, programPids, startBus, startDriver, webProcessesOf } from './webdriver.mjs';

const NO_BUS = 'unix:path=/nonexistent/tessoly-e2e-bus';

function secondStart(app) {
  return spawnSync(APP, [], { env: app.driver.env, encoding: 'utf8', timeout: 20000 });
}

// The program's visible top-level windows, by X window id.
function visibleWindows(pid) {
  const found = spawnSync('xdotool', ['search', '--onlyvisible', '--pid', String(pid)], { encoding: 'utf8' });
  return found.stdout.split('\n').filter(Boolean);
}

test('without a session bus a second start on the folder says the window runs, and ends', async () => {
  const app = await App.launch({ env: { DBUS_SESSION_BUS_ADDRESS: NO_BUS } });
  try {
    const [first] = programPids(app.dataHome);
    const second = secondStart(app);
    assert.equal(second.status, 1, second.stderr);
    assert.match(second.stderr, /Tessoly已在运行/);
    assert.ok(second.stderr.includes(join(app.dataHome, 'app.tessoly.desktop')), second.stderr);
    assert.deepEqual(programPids(app.dataHome), [first]);
    assert.equal(await app.page.execute('return document.readyState'), 'complete');
  } finally {
    await app.dispose();
  }
});

test('on the session bus a second start brings the running window forward, and ends', async () => {
  const bus = await startBus();
  try {
    const app = await App.launch({ env: { DBUS_SESSION_BUS_ADDRESS: bus.address } });
    try {
      const [first] = programPids(app.dataHome);
      const [window] = visibleWindows(first);
      assert.ok(window, 'the window is shown');
      // Out of sight first (as if on another workspace), so that coming forward can be seen.
      spawnSync('xdotool', ['windowunmap', '--sync', window]);
      await app.page.waitFor('return document.visibilityState === "hidden"');

      const second = secondStart(app);
      assert.equal(second.status, 0, second.stderr);
      await app.page.waitFor('return document.visibilityState === "visible"');
      assert.deepEqual(visibleWindows(first), [window]);
      assert.deepEqual(programPids(app.dataHome), [first]);
    } finally {
      await app.dispose();
    }
  } finally {
    bus.stop();
  }
});

test('on the session bus a restarted program holds the folder again: a second start comes to it', async () => {
  const bus = await startBus();
  const driver = await startDriver({ env: { DBUS_SESSION_BUS_ADDRESS: bus.address } });
  try {
    const page = await driver.session();
    await page.waitFor('return document.readyState === "complete"');
    const [pid] = programPids(driver.dataHome);
    const before = webProcessesOf(pid);
    // Asked a moment later, so that this script's answer gets out before the program is replaced.
    await page.execute('setTimeout(() => window.__TESSOLY_BRIDGE__.invoke("plugin:process|restart"), 100)');
    // The restarted program has claimed the folder once its window's web process runs.
    for (const end = Date.now() + 10000; !webProcessesOf(pid).some((child) => !before.includes(child)); await sleep(50)) {
      assert.ok(Date.now() < end, 'the restarted program made no web view within 10 s');
    }
    const second = spawnSync(APP, [], { env: driver.env, encoding: 'utf8', timeout: 20000 });
    assert.equal(second.status, 0, second.stderr);
    assert.deepEqual(programPids(driver.dataHome), [pid]);
    process.kill(pid, 'SIGTERM');
    for (const end = Date.now() + 10000; programPids(driver.dataHome, { helpers: true }).length > 0; await sleep(50)) {
      assert.ok(Date.now() < end, 'the program did not end within 10 s');
    }
  } finally {
    driver.stop();
    bus.stop();
    rmSync(driver.dataHome, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 });
  }
});
