// A small W3C WebDriver client for WebKitWebDriver, and helpers that start the app under it.
import { spawn } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

export const APP = process.env.TESSOLY_APP;
if (!APP) throw new Error('TESSOLY_APP must name the test build of the program');

let nextPort = 4444 + (process.pid % 2000);

async function request(base, method, path, body) {
  const response = await fetch(base + path, {
    method,
    headers: { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const reply = await response.json();
  if (!response.ok) {
    const error = new Error(`${method} ${path}: ${reply.value?.error}: ${reply.value?.message}`);
    error.webdriver = reply.value?.error;
    throw error;
  }
  return reply.value;
}

// One WebKitWebDriver with its own application-data folder; the app it starts inherits its environment.
export async function startDriver({ dataHome } = {}) {
  const port = nextPort++;
  const home = dataHome ?? mkdtempSync(join(tmpdir(), 'tessoly-e2e-'));
  const child = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: { ...process.env, XDG_DATA_HOME: home, XDG_CACHE_HOME: join(home, 'cache') },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let log = '';
  child.stderr.on('data', (chunk) => (log += chunk));
  const base = `http://127.0.0.1:${port}`;
  for (let attempt = 0; ; attempt++) {
    try {
      await request(base, 'GET', '/status');
      break;
    } catch (error) {
      if (attempt > 100) throw new Error(`WebKitWebDriver did not start: ${error.message}\n${log}`);
      await sleep(50);
    }
  }
  return {
    dataHome: home,
    log: () => log,
    async session() {
      const created = await request(base, 'POST', '/session', {
        capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: APP, args: ['--automation'] } } },
      });
      return new Session(base, created.sessionId);
    },
    stop() {
      child.kill('SIGTERM');
    },
  };
}

export class Session {
  constructor(base, id) {
    this.base = base;
    this.id = id;
  }
  call(method, path, body) {
    return request(this.base, method, `/session/${this.id}${path}`, body);
  }
  // Runs a script in the page; `args` are its arguments.
  execute(script, ...args) {
    return this.call('POST', '/execute/sync', { script, args });
  }
  // Runs an asynchronous script; it finishes by calling arguments[arguments.length - 1].
  executeAsync(script, ...args) {
    return this.call('POST', '/execute/async', { script, args });
  }
  // Calls the bridge and answers {ok, value} instead of rejecting.
  invoke(cmd, args = {}) {
    return this.executeAsync(
      `const done = arguments[arguments.length - 1];
       window.__TESSOLY_BRIDGE__.invoke(arguments[0], arguments[1])
         .then((value) => done({ ok: true, value }), (value) => done({ ok: false, value }));`,
      cmd,
      args,
    );
  }
  async waitFor(script, timeoutMs = 10000) {
    const end = Date.now() + timeoutMs;
    for (;;) {
      const value = await this.execute(script);
      if (value) return value;
      if (Date.now() > end) throw new Error(`timed out waiting for: ${script}`);
      await sleep(50);
    }
  }
  async close() {
    try {
      await this.call('DELETE', '');
    } catch {
      // the app may already have ended
    }
  }
}
