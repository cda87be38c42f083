// The benchmark of record for what the user feels: the real program (test build) in WebKitGTK against
// the real host, driven by WebKitWebDriver, on a data folder of 5,000 tasks in 20 categories made
// through the commands. Each run starts the program on a fresh copy of that folder and measures, in
// the page: a no-op command's round trip through the bridge ("plugin:app|version", and a name no
// handler takes, which goes the way of every command), one save of a
// task from the call to its answer, the longest gap between animation frames while a listing of all
// tasks, a save and a backup run, the view switches and month steps from the click to the first
// painted frame that shows the new view, and then the resident memory of all the program's processes.
// With --against, a second build runs in turns with the first (A B, B A, …), so both meet the same
// load; each figure is printed as median [min–max] per build and the median of the pairwise ratios.
//   DISPLAY=:N TESSOLY_APP=<test build> node program_bench.mjs [--against <other test build>] [--runs N]
//        [--floor <tessoly_webview_floor>] [--seed DIR] [--big-backup MB]
// --seed keeps the 5,000-task folder in DIR (made when DIR is missing). --big-backup also backs up a
// second folder whose database was grown to about MB megabytes through the commands (tasks with long
// notes), for the frame gap during a large backup. --floor measures the bare WebKitGTK window's
// memory in the same turns, for the memory ratio.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { APP, programPids, startDriver } from '../e2e/webdriver.mjs';

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(name);
  return at >= 0 ? args.splice(at, 2)[1] : fallback;
};
const AGAINST = option('--against', null);
const RUNS = Number(option('--runs', '5'));
const FLOOR = option('--floor', null);
const SEED = resolve(option('--seed', join(tmpdir(), 'tessoly-bench-seed-5000')));
const BIG_MB = Number(option('--big-backup', '0'));
const SEEDED = 'bench-seeded';
const TASKS = 5000;
const PASSWORD = 'bench-pass-1';

// Runs in the page: the account, 20 categories and `count` tasks (a tenth repeating daily or weekly,
// four in five dated within two months of today, a third of those timed, one in seven done), each
// through the bridge as the front end sends it; `notes` long notes on each task.
const SEED_SCRIPT = `
const [count, notesLength, done] = arguments;
const bridge = window.__TESSOLY_BRIDGE__;
(async () => {
  await bridge.invoke('create_account', { input: { username: 'bench', password: 'bench-pass-1' } });
  const categories = [];
  for (let i = 0; i < 20; i += 1) {
    categories.push(await bridge.invoke('save_user_category', { input: { name: '分类' + i, color: '#4D82D5', icon: 'tags', sortOrder: i } }));
  }
  const today = new Date();
  const day = (offset) => {
    const d = new Date(today.getFullYear(), today.getMonth(), today.getDate() + offset, 12);
    return d.getFullYear() + '-' + String(d.getMonth() + 1).padStart(2, '0') + '-' + String(d.getDate()).padStart(2, '0');
  };
  const priorities = ['urgent_important', 'important_not_urgent', 'urgent_not_important', 'not_urgent_not_important'];
  const notes = notesLength > 0 ? '备注'.repeat(Math.ceil(notesLength / 2)).slice(0, notesLength) : '';
  for (let i = 0; i < count; i += 1) {
    const repeating = i % 10 === 0;
    const plannedDate = repeating ? day(-30) : i % 5 === 4 ? null : day((i % 121) - 60);
    const timed = plannedDate !== null && i % 3 === 0;
    const task = await bridge.invoke('save_user_task', { input: {
      title: '事项 ' + i, categoryId: categories[i % 20].id, plannedDate,
      plannedTime: timed ? String(8 + (i % 12)).padStart(2, '0') + ':00' : null, plannedEndTime: null,
      scheduleKind: timed ? 'point' : 'all_day', priority: priorities[i % 4],
      repeatRule: repeating ? JSON.stringify({ kind: i % 20 === 0 ? 'daily' : 'weekly', interval: 1, endMode: 'never' }) : '{"kind":"none"}',
      occurrenceOverrides: '{}', reminderOffsets: timed && i % 2 === 0 ? [15] : [], parentTaskId: null, failureReason: null,
      notes: notes || (i % 4 === 0 ? '备注' : ''),
    } });
    if (i % 7 === 0 && !repeating) await bridge.invoke('set_user_task_status', { taskId: task.id, status: 'done' });
  }
})().then(() => done(null), (error) => done(String(error)));
`;

// Runs in the page: every figure of one run, in milliseconds.
const MEASURE_SCRIPT = `
const [backupPath, password, done] = arguments;
const bridge = window.__TESSOLY_BRIDGE__;
const frame = () => new Promise((go) => requestAnimationFrame(() => setTimeout(go)));
const sleep = (ms) => new Promise((go) => setTimeout(go, ms));
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
// The longest gap between two animation frames while 'work' runs (the frames go on beside it).
const longestGap = async (work) => {
  await frame();
  let last = performance.now();
  let longest = 0;
  let on = true;
  const tick = () => {
    const now = performance.now();
    longest = Math.max(longest, now - last);
    last = now;
    if (on) requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  await work();
  await frame();
  on = false;
  return longest;
};
const click = (label) => {
  const button = [...document.querySelectorAll('button')].find((b) => b.getAttribute('aria-label') === label || b.textContent.trim() === label || b.title === label);
  if (!button) throw new Error('no button ' + label);
  button.click();
};
(async () => {
  const figures = {};
  // The page's clock counts whole milliseconds here: calls are timed in batches, one after another.
  const perCall = async (count, call) => {
    const at = performance.now();
    for (let i = 0; i < count; i += 1) await call(i);
    return (performance.now() - at) / count;
  };
  const version = () => bridge.invoke('plugin:app|version');
  await perCall(20, version);
  const noop = [];
  for (let batch = 0; batch < 5; batch += 1) noop.push(await perCall(100, version));
  figures['no-op command round trip'] = median(noop);
  // A name no handler takes goes the way of every command (the lane, the dispatcher) and back.
  const unknown = () => bridge.invoke('no_such_command').catch(() => {});
  const lane = [];
  for (let batch = 0; batch < 5; batch += 1) lane.push(await perCall(100, unknown));
  figures['unmatched command round trip'] = median(lane);

  const tasks = await bridge.invoke('list_user_tasks', { query: { includeCompleted: true } });
  const task = tasks.find((t) => t.status === 'todo' && !t.parentTaskId);
  const input = (title) => ({ input: { id: task.id, title, categoryId: task.categoryId, plannedDate: task.plannedDate,
    plannedTime: task.plannedTime, plannedEndTime: task.plannedEndTime, scheduleKind: task.scheduleKind,
    priority: task.priority, repeatRule: task.repeatRule, occurrenceOverrides: task.occurrenceOverrides,
    reminderOffsets: task.reminderOffsets, parentTaskId: task.parentTaskId, failureReason: task.failureReason, notes: task.notes } });
  const saves = [];
  for (let batch = 0; batch < 5; batch += 1) {
    saves.push(await perCall(20, (i) => bridge.invoke('save_user_task', input(task.title + (i % 2 ? ' ' : '')))));
    await sleep(50);
  }
  figures['one save, call to answer'] = median(saves);

  const listings = [];
  for (let i = 0; i < 5; i += 1) listings.push(await perCall(1, () => bridge.invoke('list_user_tasks', { query: { includeCompleted: true } })));
  figures['listing of all 5,000, call to answer'] = median(listings);
  figures['longest frame gap: listing of all 5,000'] =
    await longestGap(() => bridge.invoke('list_user_tasks', { query: { includeCompleted: true } }));
  figures['longest frame gap: a save'] = await longestGap(() => bridge.invoke('save_user_task', input(task.title)));
  if (backupPath) {
    figures['longest frame gap: a backup'] =
      await longestGap(() => bridge.invoke('backup_app_data_command', { backupPath, password }));
  }

  const steps = [
    ['我的一周', '.week-day', 'switch: board to week'],
    ['我的一月', '.month-cell', 'switch: week to month'],
    ['我的一周', '.week-day', 'switch: month to week'],
    ['我的一月', '.month-cell', 'switch: week to month again'],
    ['下一个月', null, 'month step: next month'],
    ['上一个月', null, 'month step: back a month'],
    ['全部事项', '.board-card', 'switch: month to board'],
  ];
  for (const [label, ready, key] of steps) {
    await sleep(600);
    const at = performance.now();
    click(label);
    for (;;) {
      await frame();
      if (!ready || document.querySelector(ready)) break;
      if (performance.now() - at > 5000) throw new Error(key + ': no ' + ready);
    }
    figures[key] = performance.now() - at;
  }
  await sleep(600);
  return figures;
})().then((figures) => done({ figures }), (error) => done({ error: String(error) }));
`;

function rssKiB(pid) {
  try {
    return Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? 0);
  } catch {
    return 0;
  }
}

async function withProgram(binary, dataHome, work) {
  const driver = await startDriver({ dataHome, binary });
  const page = await driver.session();
  try {
    await page.call('POST', '/timeouts', { script: 900000 });
    await page.waitFor('return document.readyState === "complete" && !!document.querySelector("#app > :not(.loading-screen)")', 30000);
    return await work(page);
  } finally {
    await page.close();
    driver.stop();
  }
}

async function makeFolder(folder, count, notesLength) {
  rmSync(folder, { recursive: true, force: true });
  execFileSync('mkdir', ['-p', folder]);
  await withProgram(APP, folder, async (page) => {
    const error = await page.executeAsync(SEED_SCRIPT, count, notesLength);
    if (error) throw new Error(`seeding ${folder}: ${error}`);
  });
  writeFileSync(join(folder, SEEDED), '');
}

async function measureOnce(binary) {
  const home = mkdtempSync(join(tmpdir(), 'tessoly-bench-'));
  try {
    execFileSync('cp', ['-a', `${SEED}/.`, home]);
    const figures = await withProgram(binary, home, async (page) => {
      await page.waitFor('return !!document.querySelector(".board-card")', 30000);
      await sleep(1500);
      const answer = await page.executeAsync(MEASURE_SCRIPT, join(home, 'bench.tessoly-backup'), PASSWORD);
      if (answer.error) throw new Error(answer.error);
      let rss = 0;
      let web = 0;
      for (const pid of programPids(home, { helpers: true })) {
        rss += rssKiB(pid);
        if (readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('WebKitWebProces')) web += rssKiB(pid);
      }
      const host = programPids(home).reduce((sum, pid) => sum + rssKiB(pid), 0);
      answer.figures['memory: RSS of all processes (MiB)'] = rss / 1024;
      answer.figures['memory: the host process (MiB)'] = host / 1024;
      answer.figures['memory: the web process (MiB)'] = web / 1024;
      return answer.figures;
    });
    if (BIG_MB > 0) figures['longest frame gap: a large backup'] = await bigBackupGap(binary);
    return figures;
  } finally {
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
}

const BIG_SEED = `${SEED}-big`;
async function bigBackupGap(binary) {
  const home = mkdtempSync(join(tmpdir(), 'tessoly-bench-big-'));
  try {
    execFileSync('cp', ['-a', `${BIG_SEED}/.`, home]);
    return await withProgram(binary, home, async (page) => {
      await sleep(1500);
      const answer = await page.executeAsync(
        `const [path, password, done] = arguments;
         const frame = () => new Promise((go) => requestAnimationFrame(() => setTimeout(go)));
         (async () => {
           await frame();
           let last = performance.now(), longest = 0, on = true;
           const tick = () => { const now = performance.now(); longest = Math.max(longest, now - last); last = now; if (on) requestAnimationFrame(tick); };
           requestAnimationFrame(tick);
           await window.__TESSOLY_BRIDGE__.invoke('backup_app_data_command', { backupPath: path, password });
           await frame();
           on = false;
           return longest;
         })().then(done, (error) => done(String(error)));`,
        join(home, 'big.tessoly-backup'),
        PASSWORD,
      );
      if (typeof answer !== 'number') throw new Error(answer);
      return answer;
    });
  } finally {
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
}

// The bare WebKitGTK window: its processes' memory two seconds after start.
async function floorMemory() {
  const home = mkdtempSync(join(tmpdir(), 'tessoly-floor-'));
  const child = spawn(FLOOR, [], { env: { ...process.env, XDG_DATA_HOME: home, XDG_CACHE_HOME: join(home, 'cache') }, stdio: 'ignore' });
  await sleep(3000);
  const family = new Set([child.pid]);
  for (let grew = true; grew; ) {
    grew = false;
    for (const name of readdirSync('/proc')) {
      if (!/^\d+$/.test(name) || family.has(Number(name))) continue;
      try {
        const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
        const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
        if (family.has(ppid)) {
          family.add(Number(name));
          grew = true;
        }
      } catch {
        // gone meanwhile
      }
    }
  }
  const rss = [...family].reduce((sum, pid) => sum + rssKiB(pid), 0) / 1024;
  child.kill('SIGTERM');
  await new Promise((go) => child.once('exit', go));
  await sleep(500);
  for (const pid of family) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // ended with the window
    }
  }
  rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  return rss;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const spread = (values) => `${median(values).toFixed(2)} [${Math.min(...values).toFixed(2)}–${Math.max(...values).toFixed(2)}]`;

if (!existsSync(join(SEED, SEEDED))) {
  console.log(`making the ${TASKS}-task folder in ${SEED}`);
  await makeFolder(SEED, TASKS, 0);
}
if (BIG_MB > 0 && !existsSync(join(BIG_SEED, SEEDED))) {
  console.log(`making the large folder in ${BIG_SEED}`);
  // Notes of about 100 kB each (two-character text of three bytes a character).
  await makeFolder(BIG_SEED, Math.ceil((BIG_MB * 1024) / 100), Math.floor((100 * 1024) / 3));
}

const builds = [APP, ...(AGAINST ? [AGAINST] : [])];
const results = builds.map(() => []);
const floors = [];
for (let run = 0; run < RUNS; run += 1) {
  const order = run % 2 === 0 ? builds.map((_, i) => i) : builds.map((_, i) => builds.length - 1 - i);
  for (const at of order) results[at].push(await measureOnce(builds[at]));
  if (FLOOR) floors.push(await floorMemory());
  console.log(`run ${run + 1} of ${RUNS} done`);
}

console.log(`\n${RUNS} runs; A = ${APP}${AGAINST ? `, B = ${AGAINST}` : ''}; median [min–max], ms unless named\n`);
console.log(`| figure | A |${AGAINST ? ' B | A/B (median of pairs) |' : ''}`);
console.log(`|---|---|${AGAINST ? '---|---|' : ''}`);
const FIGURES = [
  'no-op command round trip', 'unmatched command round trip', 'one save, call to answer', 'listing of all 5,000, call to answer',
  'longest frame gap: listing of all 5,000',
  'longest frame gap: a save', 'longest frame gap: a backup', 'longest frame gap: a large backup',
  'switch: board to week', 'switch: week to month', 'switch: month to week', 'switch: week to month again',
  'month step: next month', 'month step: back a month', 'switch: month to board', 'memory: RSS of all processes (MiB)',
  'memory: the host process (MiB)', 'memory: the web process (MiB)',
];
for (const key of FIGURES.filter((name) => name in results[0][0])) {
  const a = results[0].map((r) => r[key]);
  let line = `| ${key} | ${spread(a)} |`;
  if (AGAINST) {
    const b = results[1].map((r) => r[key]);
    line += ` ${spread(b)} | ${median(a.map((value, i) => value / b[i])).toFixed(2)} |`;
  }
  console.log(line);
}
if (FLOOR) {
  console.log(`| memory: bare WebKitGTK window (MiB) | ${spread(floors)} |`);
  const memory = results[0].map((r) => r['memory: RSS of all processes (MiB)']);
  console.log(`| memory: A against the bare window | ${median(memory.map((m, i) => m / floors[i])).toFixed(2)}× |`);
}
