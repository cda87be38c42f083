// End-to-end: the page downloads the public holidays itself, from the dataset mirror its build names
// (in the test build a loopback server of this test, on TESSOLY_E2E_HOLIDAY_PORT), and keeps them
// in its local storage across a restart.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { dirname, join } from 'node:path';
import { test } from 'node:test';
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
