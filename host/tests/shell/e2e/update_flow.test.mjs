// End-to-end: the update flow of the real program against a loopback update server. The bell shows
// the notice found at start, its dialog shows the notes, the install downloads a package signed with
// minisign and replaces the program file, the program restarts, and the notice counts as installed.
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
      response.end(JSON.stringify({ version: NEW_VERSION, notes: '修复了备份的提示', pub_date: null, url: `${base}/pkg`, signature: pkg.signature }));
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
    await app.find('//*[contains(@class,"update-notes")]//*[normalize-space()="修复了备份的提示"]');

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
    await app.dispose();
  }
});
