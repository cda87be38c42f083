// A small W3C WebDriver client for WebKitWebDriver, and helpers that start the app under it.
import { spawn } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, realpathSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { createInterface } from 'node:readline';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

export const APP = process.env.TESSOLY_APP;
if (!APP) throw new Error('TESSOLY_APP must name the test build of the program');

// Processes that run on a data folder (only our own processes show their environment): the program
// itself, and with `helpers` also the WebKit processes it started, which hold the page's storage, so
// a start on the same folder must wait for them too.
const WEBKIT_HELPERS = new Set(['WebKitWebProcess', 'WebKitNetworkProcess', 'WebKitGPUProcess']);

// The program files the tests start: the test build, and copies that a test installs updates over.
const PROGRAMS = new Set([realpathSync(APP)]);

export function programPids(dataHome, { helpers = false } = {}) {
  const pids = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      // A program whose file was replaced while it ran still counts.
      const exe = readlinkSync(`/proc/${entry}/exe`).replace(/ \(deleted\)$/, '');
      if (!PROGRAMS.has(exe) && !(helpers && WEBKIT_HELPERS.has(basename(exe)))) continue;
      if (readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0').includes(`XDG_DATA_HOME=${dataHome}`)) {
        pids.push(Number(entry));
      }
    } catch {
      // gone meanwhile, or someone else's
    }
  }
  return pids;
}

// The web processes of the program.
export function webProcessesOf(pid) {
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

// The TCP ports a process listens on. A server started on port 0 gets a free one from the kernel, and
// this is how we learn which: several runs on one machine never race for a number.
export function listeningPorts(pid) {
  const sockets = new Set();
  for (const fd of readdirSync(`/proc/${pid}/fd`)) {
    try {
      const socket = /^socket:\[(\d+)\]$/.exec(readlinkSync(`/proc/${pid}/fd/${fd}`));
      if (socket) sockets.add(socket[1]);
    } catch {
      // closed meanwhile
    }
  }
  const ports = new Set();
  for (const table of ['/proc/net/tcp', '/proc/net/tcp6']) {
    for (const line of readFileSync(table, 'utf8').split('\n').slice(1)) {
      const [, local, , state, , , , , , inode] = line.trim().split(/\s+/);
      if (state === '0A' && sockets.has(inode)) ports.add(parseInt(local.split(':')[1], 16));
    }
  }
  return [...ports];
}

// A port that is free now, chosen by the kernel, for programs that cannot be told to listen on port 0.
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Waits until the child listens and answers its port.
async function portOf(child, what, log) {
  for (const end = Date.now() + 10000; ; await sleep(50)) {
    if (child.exitCode !== null || child.signalCode !== null) throw new Error(`${what} ended before it listened\n${log()}`);
    const [port] = listeningPorts(child.pid);
    if (port) return port;
    if (Date.now() > end) throw new Error(`${what} did not listen within 10 s\n${log()}`);
  }
}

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

// A session bus of the test's own.
export async function startBus() {
  const daemon = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'] });
  const [address] = await Promise.race([
    new Promise((resolve) => createInterface({ input: daemon.stdout }).once('line', (line) => resolve([line]))),
    sleep(10000).then(() => [null]),
  ]);
  if (!address) {
    daemon.kill();
    throw new Error('dbus-daemon gave no address within 10 s');
  }
  return { address, stop: () => daemon.kill() };
}

// The user's web browser, as the program sees it under a test: it writes each address it is given to
// the file `openedLinksFile(home)` with the LANGUAGE it got, so a test sees a link reach it and no real
// browser starts.
const BROWSER_ENTRY = 'tessoly-e2e-browser.desktop';
export const openedLinksFile = (home) => join(home, 'opened-links');

function installTestBrowser(home) {
  const program = join(home, 'e2e-browser');
  writeFileSync(program, `#!/bin/sh\nprintf '%s LANGUAGE=%s\\n' "$1" "\${LANGUAGE-unset}" >>'${openedLinksFile(home)}'\n`);
  chmodSync(program, 0o755);
  mkdirSync(join(home, 'applications'), { recursive: true });
  writeFileSync(join(home, 'applications', BROWSER_ENTRY),
                `[Desktop Entry]\nType=Application\nName=e2e browser\nExec=${program} %u\n`);
  mkdirSync(join(home, 'config'), { recursive: true });
  writeFileSync(join(home, 'config', 'mimeapps.list'),
                `[Default Applications]\nx-scheme-handler/https=${BROWSER_ENTRY}\nx-scheme-handler/http=${BROWSER_ENTRY}\n`);
}

// One WebKitWebDriver with its own application-data folder; the app it starts inherits its environment.
// `env` adds to the environment of the driver and so of the program.
// `binary`: the program file to start instead of the test build (a copy that an update replaces).
export async function startDriver({ dataHome, env = {}, binary = APP } = {}) {
  PROGRAMS.add(realpathSync(binary));
  const home = dataHome ?? mkdtempSync(join(tmpdir(), 'tessoly-e2e-'));
  installTestBrowser(home);
  // No shader cache: the web process would go on writing it into the test folder after the app ended.
  const programEnv = { ...process.env, XDG_DATA_HOME: home, XDG_CONFIG_HOME: join(home, 'config'),
                       XDG_CACHE_HOME: join(home, 'cache'), MESA_SHADER_CACHE_DISABLE: 'true', ...env };
  const child = spawn('WebKitWebDriver', ['--port=0'], {
    env: programEnv,
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let log = '';
  child.stderr.on('data', (chunk) => (log += chunk));
  let base;
  try {
    base = `http://127.0.0.1:${await portOf(child, 'WebKitWebDriver', () => log)}`;
    await request(base, 'GET', '/status');
  } catch (error) {
    child.kill('SIGKILL');
    throw error;
  }
  return {
    dataHome: home,
    // The environment the program runs in, for a start of it beside the driver's.
    env: programEnv,
    log: () => log,
    // Waits until the driver's error output (which holds the program's) has a line with `text`.
    async waitForLog(text, timeoutMs = 10000) {
      for (const end = Date.now() + timeoutMs; !log.includes(text); await sleep(50)) {
        if (Date.now() > end) throw new Error(`timed out waiting for "${text}" in the program's output:\n${log}`);
      }
    },
    async session() {
      const created = await request(base, 'POST', '/session', {
        capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: ['--automation'] } } },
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
