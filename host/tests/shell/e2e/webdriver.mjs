// A small W3C WebDriver client for WebKitWebDriver, and helpers that start the app under it.
import { spawn } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, readlinkSync, realpathSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

export const APP = process.env.TESSOLY_APP;
if (!APP) throw new Error('TESSOLY_APP must name the test build of the program');

// Processes that run on a data folder (only our own processes show their environment): the program
// itself, and with `helpers` also the WebKit processes it started, which hold the page's storage, so
// a start on the same folder must wait for them too.
const WEBKIT_HELPERS = new Set(['WebKitWebProcess', 'WebKitNetworkProcess', 'WebKitGPUProcess']);

export function programPids(dataHome, { helpers = false } = {}) {
  const app = realpathSync(APP);
  const pids = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const exe = readlinkSync(`/proc/${entry}/exe`);
      if (exe !== app && !(helpers && WEBKIT_HELPERS.has(basename(exe)))) continue;
      if (readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0').includes(`XDG_DATA_HOME=${dataHome}`)) {
        pids.push(Number(entry));
      }
    } catch {
      // gone meanwhile, or someone else's
    }
  }
  return pids;
}

let nextPort = 4444 + (process.pid % 2000);

async function request(base, method, path, body) {
  const response = await fetch(base + path, {
    method,
    headers: { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
    // A driver that stops answering fails the test instead of hanging the run.
    signal: AbortSignal.timeout(60000),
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
    // No shader cache: the web process would go on writing it into the test folder after the app ended.
    env: { ...process.env, XDG_DATA_HOME: home, XDG_CACHE_HOME: join(home, 'cache'), MESA_SHADER_CACHE_DISABLE: 'true' },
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
      return new Session(base, created.sessionId, home);
    },
    // Ends the driver and the program it started; a driver that hangs is killed a second later, and
    // neither keeps the test process alive.
    stop() {
      child.stderr.destroy();
      child.kill('SIGTERM');
      setTimeout(() => child.kill('SIGKILL'), 1000).unref();
      child.unref();
      // The driver does not always end the program it started when it is ended itself.
      for (const pid of programPids(home, { helpers: true })) process.kill(pid, 'SIGTERM');
    },
  };
}

export class Session {
  constructor(base, id, dataHome) {
    this.base = base;
    this.id = id;
    this.dataHome = dataHome;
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
  // Ends the session and waits until the program has ended, so that the next start on the same
  // data folder is a fresh one (a second instance would wait on the first one's storage).
  async close() {
    try {
      await this.call('DELETE', '');
    } catch {
      // the app may already have ended
    }
    for (const [grace, signal] of [[10000, 'SIGTERM'], [2000, 'SIGKILL']]) {
      const running = () => programPids(this.dataHome, { helpers: true });
      for (const end = Date.now() + grace; running().length > 0 && Date.now() < end; ) await sleep(50);
      const left = running();
      if (left.length === 0) return;
      for (const pid of left) process.kill(pid, signal);
    }
  }
}
