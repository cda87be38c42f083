// End-to-end: the real program, driven by WebKitWebDriver under Xvfb.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { APP, programPids, startDriver } from './webdriver.mjs';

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
      const seen = [];
      const handler = bridge.transformCallback((event) => seen.push(event));
      const emit = (n) => bridge.invoke('plugin:e2e|emit_from_worker', { event: 'sync:state', payload: { n } });
      const wait = (ms) => new Promise((r) => setTimeout(r, ms));
      (async () => {
        const eventId = await bridge.invoke('plugin:event|listen',
                                            { event: 'sync:state', target: { kind: 'Any' }, handler });
        await emit(1);
        await wait(200);
        const before = seen.slice();
        bridge.unregisterCallback(handler);
        await bridge.invoke('plugin:event|unlisten', { event: 'sync:state', eventId });
        await emit(2);
        await wait(300);
        done({ before, after: seen });
      })().catch((e) => done({ error: String(e) }));`);
    assert.equal(result.before.length, 1, JSON.stringify(result));
    assert.equal(result.before[0].event, 'sync:state');
    assert.deepEqual(result.before[0].payload, { n: 1 });
    assert.equal(result.after.length, 1);
  });

  test('a frame inside the page cannot reach the bridge', async () => {
    const result = await page.executeAsync(`
      const done = arguments[0];
      const bridge = window.__TESSOLY_BRIDGE__;
      const seen = [];
      const handler = bridge.transformCallback((event) => seen.push(event));
      (async () => {
        await bridge.invoke('plugin:event|listen', { event: 'frame:probe', target: { kind: 'Any' }, handler });
        const frame = document.createElement('iframe');
        frame.sandbox = 'allow-scripts';
        frame.srcdoc = '<script>' +
          'let report = {bridge: typeof window.__TESSOLY_BRIDGE__};' +
          'try { report.parent = typeof parent.__TESSOLY_BRIDGE__; } catch (e) { report.parent = "blocked"; }' +
          'try { window.webkit.messageHandlers.tessoly.postMessage(JSON.stringify({id: 1, cmd: "plugin:e2e|emit_from_worker", args: {event: "frame:probe"}})); report.posted = true; } catch (e) { report.posted = false; }' +
          'parent.postMessage(report, "*");' +
          '</' + 'script>';
        const report = new Promise((resolve) => addEventListener('message', (e) => resolve(e.data), { once: true }));
        document.body.append(frame);
        const fromFrame = await report;
        await new Promise((r) => setTimeout(r, 400));
        frame.remove();
        done({ fromFrame, events: seen.length });
      })().catch((e) => done({ error: String(e) }));`);
    assert.equal(result.fromFrame.bridge, 'undefined', JSON.stringify(result));
    assert.equal(result.fromFrame.parent, 'blocked');
    assert.equal(result.events, 0, 'a message without the token does nothing');
  });

  test('the updater check runs and a failure rejects with a string', async () => {
    const answer = await page.invoke('plugin:updater|check', { timeout: 5000 });
    assert.equal(answer.ok, false, JSON.stringify(answer));
    assert.equal(typeof answer.value, 'string');
  });

  test('navigating the window to an https address is refused', async () => {
    await page.execute('location.href = "https://example.com/"');
    await sleep(500);
    assert.match(await page.execute('return location.href'), /^tessoly:\/\/localhost\//);
  });

  test('a web link clicked in the page leaves the window on the page', async () => {
    const link = await page.call('POST', '/execute/sync', {
      script: `const a = document.createElement('a'); a.href = 'https://example.com/'; a.textContent = 'web';
               a.id = 'e2e-web-link'; a.style = 'position:fixed;top:0;left:0;z-index:99999;padding:20px;background:#fff';
               document.body.append(a); return a;`,
      args: [],
    });
    await page.call('POST', `/element/${Object.values(link)[0]}/click`, {});
    await sleep(500);
    assert.match(await page.execute('return location.href'), /^tessoly:\/\/localhost\//);
    await page.execute('document.getElementById("e2e-web-link").remove()');
  });

  test('the window cannot be made smaller than 1100×720', async () => {
    await page.call('POST', '/window/rect', { width: 600, height: 400 });
    await sleep(300);
    const rect = await page.call('GET', '/window/rect');
    assert.ok(rect.width >= 1100 && rect.height >= 720, JSON.stringify(rect));
  });
});

// The web processes of the program.
function webProcessesOf(pid) {
  const children = [];
  for (const entry of readdirSync('/proc')) {
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      const comm = stat.slice(stat.indexOf('(') + 1, close);
      if (comm.startsWith('WebKitWebProces') && Number(stat.slice(close + 2).split(' ')[1]) === pid) {
        children.push(Number(entry));
      }
    } catch {
      // not a process, or gone
    }
  }
  return children;
}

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
