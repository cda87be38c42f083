// End-to-end: the page downloads the public holidays itself, from the dataset mirror its build names
// (in the test build a loopback server of this test, on TESSOLY_E2E_HOLIDAY_PORT), and keeps them
// in its local storage across a restart.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { dirname, join } from 'node:path';
import { test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';

import { App, by } from './app_driver.mjs';

const CACHE_KEY = 'tessoly:holiday-calendar:v1';
const PORT = Number(process.env.TESSOLY_E2E_HOLIDAY_PORT);

function holidayFixtures() {
  for (let dir = dirname(fileURLToPath(import.meta.url)); dirname(dir) !== dir; dir = dirname(dir)) {
    const candidate = join(dir, 'shared', 'fixtures', 'holidays');
    if (existsSync(candidate)) return candidate;
  }
  throw new Error('the shared holiday fixtures were not found above the repository');
}

// Stands in for the mirror: answers "/<year>.json" from the real files, or, while `holding`, keeps
// each request open without an answer. Every request is announced to the waiters.
function startMirror(fixtures) {
  const mirror = {
    requests: [],
    holding: false,
    // While set, every request gets a reply that never ends; `streams` records each one.
    endless: false,
    streams: [],
    waiters: [],
    open: new Set(),
    nextRequest(path) {
      return new Promise((resolve) => this.waiters.push({ path, resolve }));
    },
  };
  const server = createServer((request, response) => {
    mirror.requests.push(request.url);
    mirror.waiters = mirror.waiters.filter((w) => (w.path === request.url ? (w.resolve(), false) : true));
    if (mirror.holding) {
      mirror.open.add(response);
      return;
    }
    if (mirror.endless) {
      mirror.open.add(response);
      streamEndlessly(response, mirror.streams);
      return;
    }
    const file = join(fixtures, `${/^\/(\d{4})\.json$/.exec(request.url)?.[1]}.json`);
    const found = existsSync(file);
    response.writeHead(found ? 200 : 404, { 'content-type': 'application/json', 'access-control-allow-origin': '*' });
    response.end(found ? readFileSync(file) : '{}');
  });
  mirror.close = () => {
    for (const response of mirror.open) response.destroy();
    server.closeAllConnections();
    return new Promise((resolve) => server.close(resolve));
  };
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(PORT, '127.0.0.1', () => resolve(mirror));
  });
}

// A year file that never ends: the start of a valid file, then blanks as fast as the page takes
// them, until the page drops the connection.
function streamEndlessly(response, streams) {
  const stream = { startedAt: Date.now(), sent: 0, closedAt: null };
  streams.push(stream);
  const chunk = Buffer.alloc(64 * 1024, ' ');
  response.on('close', () => {
    stream.closedAt = Date.now();
  });
  response.writeHead(200, { 'content-type': 'application/json', 'access-control-allow-origin': '*' });
  response.write('{"year":2024,"days":[');
  const pump = () => {
    for (;;) {
      if (response.destroyed) return;
      stream.sent += chunk.length;
      if (!response.write(chunk)) break;
    }
    response.once('drain', pump);
  };
  pump();
}

function withDeadline(promise, ms, what) {
  let timer;
  const deadline = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out waiting for ${what}`)), ms);
  });
  return Promise.race([promise, deadline]).finally(() => clearTimeout(timer));
}

const cachedYear = (app, year) =>
  app.page.waitFor(`return JSON.parse(localStorage.getItem(${JSON.stringify(CACHE_KEY)}) || '{}')[${JSON.stringify(String(year))}]`);

test('the page loads a year of public holidays from the mirror, and the cache survives a restart', async (t) => {
  assert.ok(PORT > 0, 'TESSOLY_E2E_HOLIDAY_PORT names the port the test build asks (scripts/lib/test-e2e.sh sets it)');
  const fixtures = holidayFixtures();
  const year = new Date().getFullYear();
  if (!existsSync(join(fixtures, `${year}.json`))) {
    t.skip(`the fixtures hold no holiday file for ${year}`);
    return;
  }
  const expected = JSON.parse(readFileSync(join(fixtures, `${year}.json`), 'utf8')).days;
  const path = `/${year}.json`;

  const mirror = await startMirror(fixtures);
  const app = await App.launch();
  try {
    // Signing in loads the holidays of the shown month with a fresh download.
    const asked = mirror.nextRequest(path);
    await app.submitAuthForm('xiaoming', 'secret1', '创建并开始记录');
    await app.find(by.heading('全部事项'));
    await withDeadline(asked, 10000, `the page to ask the mirror for ${path}`);
    assert.deepEqual(await cachedYear(app, year), expected);

    // Offline after a restart: the start asks again and gets no answer, and the cache still holds the year.
    mirror.holding = true;
    const askedAgain = mirror.nextRequest(path);
    await app.restart();
    await withDeadline(askedAgain, 10000, `the restarted page to ask for ${path}`);
    assert.deepEqual(await cachedYear(app, year), expected);
  } finally {
    await app.dispose();
    await mirror.close();
  }
});

test('a mirror that streams an endless year file is cut off at once and the page keeps answering', async () => {
  const mirror = await startMirror(holidayFixtures());
  mirror.endless = true;
  const app = await App.launch();
  try {
    await app.submitAuthForm('xiaoming', 'secret1', '创建并开始记录');
    await app.find(by.heading('全部事项'));
    await app.page.waitFor('return true');
    for (const end = Date.now() + 10000; mirror.streams.length === 0; await sleep(50)) {
      assert.ok(Date.now() < end, 'the page did not ask the mirror within 10 s');
    }
    // While the mirror sends, the page answers at once and its views switch.
    for (let i = 0; i < 5; i += 1) {
      const asked = Date.now();
      assert.equal(await app.page.execute('return 1 + 1'), 2);
      assert.ok(Date.now() - asked < 1000, `a script took ${Date.now() - asked} ms`);
      await sleep(100);
    }
    await app.click('//nav[@aria-label="主导航"]//button[@aria-label="我的一月"]');
    await app.find('//*[@data-date]');
    // Every download was dropped by the page well before its 8-second time-out, after little data.
    for (const end = Date.now() + 10000; mirror.streams.some((s) => s.closedAt === null); await sleep(50)) {
      assert.ok(Date.now() < end, 'the page kept reading an endless reply for 10 s');
    }
    for (const stream of mirror.streams) {
      assert.ok(stream.closedAt - stream.startedAt < 4000, `a download ran for ${stream.closedAt - stream.startedAt} ms`);
      assert.ok(stream.sent < 64 * 1024 * 1024, `${stream.sent} bytes were sent before the page let go`);
    }
    assert.deepEqual(
      await app.page.execute(`return Object.keys(JSON.parse(localStorage.getItem(${JSON.stringify(CACHE_KEY)}) || '{}'))`),
      [],
    );
  } finally {
    await app.dispose();
    await mirror.close();
  }
});
