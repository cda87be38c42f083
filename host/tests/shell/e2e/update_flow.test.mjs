// End-to-end: the update flow of the real program against a loopback update server. The bell shows
// the notice found at start, its dialog shows the commits from a loopback compare interface as notes,
// the install downloads a package signed with minisign and replaces the program file, the program
// restarts, and the notice counts as installed.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { App, by } from './app_driver.mjs';
import { APP, programPids, webProcessesOf } from './webdriver.mjs';

const NEW_VERSION = '0.7.18';
// The test build's front end asks its commits of this port (scripts/lib/test-e2e.sh sets both).
const COMMITS_PORT = Number(process.env.TESSOLY_E2E_COMMITS_PORT);
const COMPARE_PATH = '/repos/tessoly/tessoly-desktop/compare/v0.7.16...v0.7.18';
const COMMITS = [
  { sha: 'abc1234def5678', commit: { message: '修复了备份的提示' }, html_url: 'https://code.example.test/commit/abc1234' },
  { sha: 'fed9876cba5432', commit: { message: '同步页面的状态表' } },
];

// The source-hosting service's compare interface, as the page asks it (from its own origin).
function serveCommits() {
  const asked = [];
  const server = createServer((request, response) => {
    asked.push(request.url);
    response.setHeader('access-control-allow-origin', '*');
    if (request.url !== COMPARE_PATH) {
      response.statusCode = 404;
      response.end();
      return;
    }
    response.setHeader('content-type', 'application/json');
    response.end(JSON.stringify({ commits: COMMITS }));
  });
  return new Promise((resolve) => server.listen(COMMITS_PORT, '127.0.0.1', () => resolve({ server, asked })));
}

// A password-less key, the package (a script that starts the test build, so the restart comes up)
// and its signature, all in `folder`.
function signedPackage(folder) {
  execFileSync('minisign', ['-G', '-W', '-p', join(folder, 'key.pub'), '-s', join(folder, 'key.sec')], { stdio: 'ignore' });
  const pkg = join(folder, 'tessoly-desktop-0.7.18');
  writeFileSync(pkg, `#!/bin/sh\nexec '${APP}' "$@"\n`);
  execFileSync('minisign', ['-S', '-s', join(folder, 'key.sec'), '-m', pkg, '-t', 'tessoly-desktop 0.7.18'], { stdio: 'ignore' });
  return {
    publicKey: readFileSync(join(folder, 'key.pub')).toString('base64'),
    bytes: readFileSync(pkg),
    signature: readFileSync(`${pkg}.minisig`, 'utf8'),
  };
}

function serve(pkg) {
  const server = createServer((request, response) => {
    const base = `http://127.0.0.1:${server.address().port}`;
    if (request.url === '/tessoly/latest.json') {
      response.setHeader('content-type', 'application/json');
      response.end(JSON.stringify({ version: NEW_VERSION, notes: '清单自带的说明', pub_date: null, url: `${base}/pkg`, signature: pkg.signature }));
    } else if (request.url === '/pkg') {
      response.setHeader('content-length', pkg.bytes.length);
      response.end(pkg.bytes);
    } else {
      response.statusCode = 404;
      response.end();
    }
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

test('the bell shows the update, its dialog installs the signed package, the program restarts and the notice is installed', async () => {
  assert.ok(COMMITS_PORT > 0, 'TESSOLY_E2E_COMMITS_PORT names the port the test build asks (scripts/lib/test-e2e.sh sets it)');
  const commits = await serveCommits();
  const home = mkdtempSync(join(tmpdir(), 'tessoly-e2e-'));
  const folder = join(home, 'update');
  mkdirSync(folder);
  const pkg = signedPackage(folder);
  const server = await serve(pkg);
  // The installed program is a copy in the test folder, so the install replaces only that.
  const program = join(folder, 'tessoly');
  copyFileSync(APP, program);
  const app = await App.launch({
    dataHome: home,
    binary: program,
    env: {
      TESSOLY_E2E_UPDATER_ENDPOINT: `http://127.0.0.1:${server.address().port}/tessoly/latest.json`,
      TESSOLY_E2E_UPDATER_PUBKEY: pkg.publicKey,
    },
  });
  try {
    await app.submitAuthForm('xiaoming', 'secret1', '创建并开始记录');
    await app.find(by.heading('全部事项'));
    // The check at start finds the release.
    await app.find('//button[@aria-label="通知"]//*[contains(@class,"notice-badge")][normalize-space()="1"]', 20000);
    await app.click(by.button('通知'));
    await app.click(by.text(`发现新版本 ${NEW_VERSION}`));
    // The notes are the commits between the two tags, each with its link.
    const notes = '//*[contains(@class,"update-notes")]';
    await app.find(`${notes}//h3[normalize-space()="abc1234"]`);
    await app.find(`${notes}//h3[normalize-space()="fed9876"]`);
    await app.find(`${notes}//*[normalize-space()="同步页面的状态表"]`);
    const links = await app.page.execute(
      `return [...document.querySelectorAll('.update-notes a')].map((a) => [a.textContent, a.getAttribute('href')]);`,
    );
    assert.deepEqual(links, [
      ['查看此提交', 'https://code.example.test/commit/abc1234'],
      ['查看此提交', `http://127.0.0.1:${COMMITS_PORT}/web/tessoly/tessoly-desktop/commit/fed9876cba5432`],
    ]);
    assert.deepEqual(commits.asked, [COMPARE_PATH]);

    const [pid] = programPids(home);
    const before = webProcessesOf(pid);
    await app.click(by.button('立即更新'));
    for (const end = Date.now() + 20000; !readFileSync(program).equals(pkg.bytes); await sleep(50)) {
      assert.ok(Date.now() < end, 'the package was not installed within 20 s');
    }
    for (const end = Date.now() + 20000; !webProcessesOf(pid).some((child) => !before.includes(child)); await sleep(100)) {
      assert.ok(Date.now() < end, 'the program did not restart within 20 s');
    }

    // The next start is the installed package, which runs the same test build (0.7.16): with the
    // release gone from the server its check finds nothing, and the notice reads as installed.
    server.closeAllConnections();
    await new Promise((resolve) => server.close(resolve));
    await app.restart();
    await app.click(by.button('通知'));
    await app.find(by.text(`已更新到 ${NEW_VERSION}`));
    await app.find(by.text('全部已读'));
  } finally {
    server.closeAllConnections();
    server.close();
    commits.server.closeAllConnections();
    commits.server.close();
    await app.dispose();
  }
});
