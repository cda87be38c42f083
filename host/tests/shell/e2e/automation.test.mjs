// Automation is a test-build option only: a release build given the same start does not listen.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { APP, freePort, listeningPorts, webProcessesOf } from './webdriver.mjs';

const RELEASE_APP = process.env.TESSOLY_RELEASE_APP;

function listening(port) {
  return new Promise((resolve) => {
    const socket = connect({ host: '127.0.0.1', port }, () => {
      socket.destroy();
      resolve(true);
    });
    socket.on('error', () => resolve(false));
  });
}

// Starts the program as WebKitWebDriver would and tells whether its inspector port opens. WebKit opens
// it while it makes the web context, before it starts the page's web process, so once that process
// runs a closed port stays closed.
async function acceptsAutomation(binary) {
  const port = await freePort();
  const home = mkdtempSync(join(tmpdir(), 'tessoly-e2e-'));
  const child = spawn(binary, ['--automation'], {
    env: { ...process.env, XDG_DATA_HOME: home, XDG_CACHE_HOME: join(home, 'cache'),
           WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${port}` },
    stdio: 'ignore',
  });
  try {
    for (const end = Date.now() + 10000; Date.now() < end; await sleep(50)) {
      if (await listening(port)) return true;
      if (webProcessesOf(child.pid).length > 0) {
        return (await listening(port)) || listeningPorts(child.pid).length > 0;
      }
    }
    throw new Error(`${binary} neither listened nor started its page within 10 s`);
  } finally {
    child.kill('SIGTERM');
  }
}

test('the test build accepts automation and a release build does not', { skip: !RELEASE_APP && 'no release build given' },
  async () => {
    assert.equal(await acceptsAutomation(APP), true, 'the test build listens for WebDriver');
    assert.equal(await acceptsAutomation(RELEASE_APP), false, 'a release build must not');
  });
