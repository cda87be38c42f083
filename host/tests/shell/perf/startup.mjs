// Start-up figures of the program beside a bare WebKitGTK window (the floor the web view sets):
// time from process start to the first command answered, and the resident memory of the host and
// web processes one second later. Needs a display (DISPLAY) and the test build.
// Usage: node startup.mjs TESSOLY FLOOR [RUNS]
import { spawn } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

const [app, floor, runsText = '7'] = process.argv.slice(2);
const runs = Number(runsText);

function processTable() {
  const table = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      const comm = stat.slice(stat.indexOf('(') + 1, close);
      const ppid = Number(stat.slice(close + 2).split(' ')[1]);
      const rss = Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${name}/status`, 'utf8'))?.[1] ?? 0);
      table.push({ pid: Number(name), ppid, comm, rssKiB: rss });
    } catch {
      // the process ended meanwhile
    }
  }
  return table;
}

function familyOf(rootPid, table = processTable()) {
  const family = new Set([rootPid]);
  for (let grew = true; grew; ) {
    grew = false;
    for (const p of table) {
      if (!family.has(p.pid) && family.has(p.ppid)) {
        family.add(p.pid);
        grew = true;
      }
    }
  }
  return family;
}

function memoryOf(rootPid) {
  const table = processTable();
  const family = familyOf(rootPid, table);
  let host = 0;
  let web = 0;
  let other = 0;
  for (const p of table) {
    if (!family.has(p.pid)) continue;
    if (p.pid === rootPid) host += p.rssKiB;
    else if (p.comm.startsWith('WebKitWebProces')) web += p.rssKiB;
    else other += p.rssKiB;
  }
  return { host, web, other };
}

async function once(binary, args) {
  const home = mkdtempSync(join(tmpdir(), 'tessoly-perf-'));
  const started = performance.now();
  const child = spawn(binary, args, {
    env: { ...process.env, XDG_DATA_HOME: home, XDG_CACHE_HOME: join(home, 'cache') },
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const answeredMs = await new Promise((resolve, reject) => {
    let seen = '';
    const timer = setTimeout(() => reject(new Error(`${binary}: no first command within 30 s`)), 30000);
    child.stdout.on('data', (chunk) => {
      seen += chunk;
      if (seen.includes('tessoly-mark first-command-answered')) {
        clearTimeout(timer);
        resolve(performance.now() - started);
      }
    });
    child.on('exit', (code) => reject(new Error(`${binary} ended with ${code}`)));
  });
  await sleep(1000);
  const memory = memoryOf(child.pid);
  const family = familyOf(child.pid);
  child.removeAllListeners('exit');
  child.kill('SIGTERM');
  await new Promise((resolve) => child.once('exit', resolve));
  // The web processes end when they notice the host is gone; wait for them before the next run.
  const alive = () => [...family].filter((pid) => { try { process.kill(pid, 0); return true; } catch { return false; } });
  for (const end = Date.now() + 5000; alive().length > 0 && Date.now() < end; ) await sleep(50);
  for (const pid of alive()) process.kill(pid, 'SIGKILL');
  // The web processes may still be writing their caches for a moment after the host ended.
  rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  return { answeredMs, ...memory };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const results = { app: [], floor: [] };
for (let i = 0; i < runs; i++) {
  results.floor.push(await once(floor, []));
  results.app.push(await once(app, ['--startup-probe']));
}
const row = (name, list) => {
  const ms = median(list.map((r) => r.answeredMs));
  const mib = (key) => (median(list.map((r) => r[key])) / 1024).toFixed(1);
  return { name, ms, line: `| ${name} | ${ms.toFixed(0)} | ${mib('host')} | ${mib('web')} | ${mib('other')} |` };
};
const appRow = row('Tessoly', results.app);
const floorRow = row('bare WebKitGTK window, empty page', results.floor);
console.log(`Medians of ${runs} runs each:\n`);
console.log('| program | start to first command answered (ms) | host RSS (MiB) | web process RSS (MiB) | other helpers RSS (MiB) |');
console.log('|---|---|---|---|---|');
console.log(appRow.line);
console.log(floorRow.line);
console.log(`\nstart-up ratio: ${(appRow.ms / floorRow.ms).toFixed(2)}× the floor`);
