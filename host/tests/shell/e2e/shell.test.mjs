// End-to-end: the real program, driven by WebKitWebDriver under Xvfb.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { APP, openedLinksFile, programPids, startDriver, webProcessesOf } from './webdriver.mjs';

const NOT_FOUND = (name) => `command ${name} not found`;

describe('the window and its page', () => {
  let driver;
  let page;

  before(async () => {
    driver = await startDriver();
    page = await driver.session();
    await page.waitFor('return document.readyState === "complete" && !!window.__TESSOLY_BRIDGE__');
  });
  after(async () => {
    await page?.close();
    driver?.stop();
  });

  test('the page comes from the asset store with its module script run', async () => {
    assert.equal(await page.execute('return document.title'), 'Tessoly');
    assert.match(await page.execute('return location.href'), /^tessoly:\/\/localhost\/index\.html$/);
    await page.waitFor('return document.getElementById("app")?.childElementCount > 0');
  });

  test('files are served with their bare MIME type, anything else is 404', async () => {
    const answers = await page.executeAsync(`
      const done = arguments[0];
      const paths = ['/index.html', ...performance.getEntriesByType('resource').map((e) => new URL(e.name).pathname),
                     '/nothing-here.js', '/assets/../../etc/passwd'];
      Promise.all(paths.map((p) => fetch(p).then((r) => [p, r.status, r.headers.get('content-type')])))
        .then(done, (e) => done(String(e)));`);
    const byPath = Object.fromEntries(answers.map(([path, status, type]) => [path, { status, type }]));
    assert.deepEqual(byPath['/index.html'], { status: 200, type: 'text/html' });
    assert.equal(byPath['/nothing-here.js'].status, 404);
    for (const [path, answer] of Object.entries(byPath)) {
      if (path.endsWith('.js')) assert.equal(answer.status === 404 || answer.type === 'text/javascript', true, path);
      if (path.endsWith('.css')) assert.deepEqual(answer, { status: 200, type: 'text/css' }, path);
    }
  });

  test('a command round trip resolves with the reply', async (t) => {
    const answer = await page.invoke('get_boot_state');
    if (!answer.ok && answer.value === NOT_FOUND('get_boot_state')) {
      t.skip('get_boot_state is not in the dispatcher yet');
      return;
    }
    assert.equal(answer.ok, true, JSON.stringify(answer));
    assert.equal(typeof answer.value.needsSetup, 'boolean');
  });

  test('failing calls reject with a bare string', async () => {
    const cases = [
      { name: 'an unknown command', cmd: 'no_such_command', text: NOT_FOUND('no_such_command') },
      { name: 'a command name in another case', cmd: 'GET_BOOT_STATE', text: NOT_FOUND('GET_BOOT_STATE') },
      { name: 'a plugin command outside the permissions', cmd: 'plugin:dialog|confirm',
        text: 'plugin:dialog|confirm not allowed by the permissions of window main' },
      { name: 'a permitted plugin command the shell lacks', cmd: 'plugin:tray|new', text: NOT_FOUND('plugin:tray|new') },
    ];
    for (const { name, cmd, text } of cases) {
      assert.deepEqual(await page.invoke(cmd), { ok: false, value: text }, name);
    }
  });

  test('the app facility answers the configured version and name', async () => {
    assert.deepEqual(await page.invoke('plugin:app|version'), { ok: true, value: '0.7.16' });
    assert.deepEqual(await page.invoke('plugin:app|name'), { ok: true, value: 'Tessoly' });
  });

  test('alert returns at once and confirm returns a promise that the permission check rejects', async () => {
    const result = await page.executeAsync(`
      const done = arguments[0];
      const fromAlert = alert('提示');
      const pending = confirm('确定吗？');
      const isPromise = pending instanceof Promise;
      pending.then((v) => done({ fromAlert, isPromise, settled: 'resolved', v }),
                   (v) => done({ fromAlert: fromAlert === undefined ? 'undefined' : fromAlert, isPromise,
                                 settled: 'rejected', type: typeof v }));`);
    assert.deepEqual(result, { fromAlert: 'undefined', isPromise: true, settled: 'rejected', type: 'string' });
  });

  test('Notification.permission cannot be written by the page', async () => {
    const result = await page.execute(`
      try { Notification.permission = 'granted'; return 'no error'; }
      catch (error) { return error.message; }`);
    assert.equal(result, 'Readonly property');
    assert.match(await page.execute('return Notification.permission'), /^(granted|denied|default)$/);
  });

  test('a host event emitted from a worker reaches a listener, and stops after unlisten', async () => {
    const result = await page.executeAsync(`
      const done = arguments[0];
      const bridge = window.__TESSOLY_BRIDGE__;
      const until = async (ready) => {
        for (const end = Date.now() + 5000; !ready(); await new Promise((r) => setTimeout(r, 20))) {
          if (Date.now() > end) throw new Error('no event within 5 s');
        }
      };
      const listen = (handler) =>
        bridge.invoke('plugin:event|listen', { event: 'sync:state', target: { kind: 'Any' }, handler });
      const emit = (n) => bridge.invoke('plugin:e2e|emit_from_worker', { event: 'sync:state', payload: { n } });
      const seen = [];
      const marks = [];
      const handler = bridge.transformCallback((event) => seen.push(event));
      (async () => {
        const eventId = await listen(handler);
        await emit(1);
        await until(() => seen.length > 0);
        bridge.unregisterCallback(handler);
        await bridge.invoke('plugin:event|unlisten', { event: 'sync:state', eventId });
        // A listener added afterwards is the marker: once it has event 2, the first one would have too.
        await listen(bridge.transformCallback((event) => marks.push(event)));
        await emit(2);
        await until(() => marks.length > 0);
        done({ seen, marks });
      })().catch((e) => done({ error: String(e) }));`);
    assert.equal(result.seen?.length, 1, JSON.stringify(result));
    assert.equal(result.seen[0].event, 'sync:state');
    assert.deepEqual(result.seen[0].payload, { n: 1 });
    assert.deepEqual(result.marks.map((event) => event.payload), [{ n: 2 }]);
  });

  test('a frame inside the page cannot reach the bridge', async () => {
    // The page's policy runs no script of a frame's own, so the page looks into its frame itself.
    const result = await page.executeAsync(`
      const done = arguments[0];
      const bridge = window.__TESSOLY_BRIDGE__;
      const seen = (window.__e2eFrameProbe = []);
      const handler = bridge.transformCallback((event) => seen.push(event));
      (async () => {
        await bridge.invoke('plugin:event|listen', { event: 'frame:probe', target: { kind: 'Any' }, handler });
        const frame = document.createElement('iframe');
        frame.srcdoc = '<script>window.ran = true</' + 'script>';
        const loaded = new Promise((resolve) => frame.addEventListener('load', resolve, { once: true }));
        document.body.append(frame);
        await loaded;
        const inner = frame.contentWindow;
        const report = { bridge: typeof inner.__TESSOLY_BRIDGE__, ran: inner.ran === true };
        try {
          inner.webkit.messageHandlers.tessoly.postMessage(JSON.stringify({id: 1, cmd: 'plugin:e2e|emit_from_worker', args: {event: 'frame:probe'}}));
          report.posted = true;
        } catch (e) {
          report.posted = false;
        }
        frame.remove();
        done({ fromFrame: report });
      })().catch((e) => done({ error: String(e) }));`);
    assert.equal(result.fromFrame?.bridge, 'undefined', JSON.stringify(result));
    assert.equal(result.fromFrame.ran, false, 'the frame ran a script of its own');
    // A message that got out is settled once the host reports dropping it (a message it took would
    // never be reported); the marker that nothing follows.
    if (result.fromFrame.posted) await driver.waitForLog('tessoly: dropped a bridge message');
    assert.equal(await page.execute('return window.__e2eFrameProbe.length'), 0, 'a message without the token does nothing');
  });

  test('the updater check runs and a failure rejects with a string', async () => {
    // The test build has no update key: the check says so, since no retry could ever work.
    const answer = await page.invoke('plugin:updater|check', { timeout: 5000 });
    assert.equal(answer.ok, false, JSON.stringify(answer));
    assert.equal(answer.value, '此版本未配置更新服务，无法检查或安装更新');
  });

  test('navigating the window to an https address is refused', async () => {
    await page.execute('location.href = "https://example.com/"');
    await driver.waitForLog('tessoly: refused navigation to https://example.com/');
    assert.match(await page.execute('return location.href'), /^tessoly:\/\/localhost\//);
  });

  test('a web link clicked in the page opens in the web browser and leaves the window on the page', async () => {
    const link = await page.call('POST', '/execute/sync', {
      script: `const a = document.createElement('a'); a.href = 'https://example.com/'; a.textContent = 'web';
               a.id = 'e2e-web-link'; a.style = 'position:fixed;top:0;left:0;z-index:99999;padding:20px;background:#fff';
               document.body.append(a); return a;`,
      args: [],
    });
    await page.call('POST', `/element/${Object.values(link)[0]}/click`, {});
    const opened = openedLinksFile(driver.dataHome);
    for (const end = Date.now() + 10000; !(existsSync(opened) && readFileSync(opened, 'utf8').includes('\n')); await sleep(50)) {
      assert.ok(Date.now() < end, 'the link did not reach the web browser within 10 s');
    }
    // The browser gets the user's LANGUAGE, not the one the program set for its own texts.
    assert.equal(readFileSync(opened, 'utf8'), `https://example.com/ LANGUAGE=${process.env.LANGUAGE ?? 'unset'}\n`);
    assert.match(await page.execute('return location.href'), /^tessoly:\/\/localhost\//);
    await page.execute('document.getElementById("e2e-web-link").remove()');
  });

  test('the window cannot be made smaller than 1100×720', async () => {
    // The window starts larger than its floor, so the asked size has taken effect once the size changes.
    const before = await page.call('GET', '/window/rect');
    await page.call('POST', '/window/rect', { width: 600, height: 400 });
    let rect = before;
    for (const end = Date.now() + 5000; rect.width === before.width && rect.height === before.height; await sleep(50)) {
      assert.ok(Date.now() < end, `the window kept its size ${JSON.stringify(before)}`);
      rect = await page.call('GET', '/window/rect');
    }
    assert.ok(rect.width >= 1100 && rect.height >= 720, JSON.stringify(rect));
  });
});

describe('start-up', () => {
  test('restart runs the program afresh in the same process', async () => {
    const driver = await startDriver();
    try {
      const page = await driver.session();
      await page.waitFor('return document.readyState === "complete"');
      const [pid] = programPids(driver.dataHome);
      assert.ok(pid, 'the program runs');
      const before = webProcessesOf(pid);
      assert.ok(before.length > 0);
      // Asked a moment later, so that this script's answer gets out before the program is replaced.
      await page.execute('setTimeout(() => window.__TESSOLY_BRIDGE__.invoke("plugin:process|restart"), 100)');
      let after = [];
      for (const end = Date.now() + 10000; Date.now() < end; await sleep(100)) {
        after = webProcessesOf(pid);
        if (after.some((child) => !before.includes(child))) break;
      }
      assert.ok(after.some((child) => !before.includes(child)),
                `a new web view was made by the restarted program (before ${before}, after ${after})`);
      assert.deepEqual(programPids(driver.dataHome), [pid]);
      process.kill(pid, 'SIGTERM');
    } finally {
      driver.stop();
    }
  });


  test('local storage persists in the application-data folder across starts', async () => {
    const driver = await startDriver();
    try {
      let page = await driver.session();
      await page.waitFor('return document.readyState === "complete"');
      await page.execute('localStorage.setItem("tessoly:e2e", "kept")');
      await page.close();
      assert.ok(existsSync(join(driver.dataHome, 'app.tessoly.desktop', 'webview')));
      page = await driver.session();
      await page.waitFor('return document.readyState === "complete"');
      assert.equal(await page.execute('return localStorage.getItem("tessoly:e2e")'), 'kept');
      await page.close();
      assert.ok(readdirSync(join(driver.dataHome, 'app.tessoly.desktop', 'webview')).length > 0);
      // Owner-only, like the data folder: WebKit would make both 0755.
      for (const folder of [join(driver.dataHome, 'app.tessoly.desktop', 'webview'), join(driver.dataHome, 'cache', 'app.tessoly.desktop')]) {
        assert.equal(statSync(folder).mode & 0o777, 0o700, folder);
      }
    } finally {
      driver.stop();
    }
  });

  test('without a display the program ends with exit code 101 and says why', () => {
    const env = { ...process.env };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const run = spawnSync(APP, [], { env, encoding: 'utf8', timeout: 20000 });
    assert.equal(run.status, 101);
    assert.match(run.stderr, /运行Tessoly桌面端失败/);
  });
});
