// Benchmark of the task views on 5,000 tasks (a tenth repeating daily or weekly) answered by a fake
// bridge in Chromium: the time from the answer of list_user_tasks to the next painted frame, for the
// board, the week and the month view, and the time of a view switch (the click, the reload it asks
// and the painted frame after its answer), and for the first month view the frame with its lunar
// labels. Prints medians of RUNS runs.
//   npm run build && node bench/task_views.mjs [runs] [--profile DIR] [--trace] [--dist DIR] [--against DIR] [--collect] [--answer-later] [--after-idle]
// With --profile, one more run records a CPU profile of each step into DIR (open it in Chromium's
// DevTools) and prints the functions of most self time; build with `npx vite build --minify false`
// first so that they carry their names. With --trace, one more run records a trace of each switch
// and prints the renderer's main-thread time from the click to the painted frame by kind (script,
// style, layout, paint, garbage collection). --dist DIR serves another build than dist/, and
// --against DIR runs a second build (e.g. the front end before a change, built with
// `npx vite build --outDir DIR`) in turns with the first, so both meet the same load. --collect
// runs a full garbage collection before each step: steps follow each other at once here, so a
// collection falls into whichever step crosses the heap's limit, and a change of allocation moves
// it from one step to another; with it, each step pays only for its own garbage (a second figure,
// to compare builds; the figures of record are without it). --answer-later makes the fake bridge
// answer list_user_tasks in a task of its own (a posted message after the click's task), as the
// program's bridge does, instead of at once: a switch then paints the new view with the loaded list
// first and handles the reload's answer after, and each figure runs from the click to the frame
// painted after that answer, the first that shows the complete new view (a second figure beside
// the first; the goals are judged on the figures without it). --after-idle waits, after the boot's
// painted board, for a second and then for an idle period of the page (ten idle callbacks in a row
// with at least 40 ms each before their deadline) before the first click, as a user's first click
// comes well after start-up and the page's idle work is done by then (a second figure beside the
// first; the figures of record click right after the board paints).
import { mkdirSync, writeFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { chromium } from 'playwright-core';
import { preview } from 'vite';
import { find_chromium } from './chromium_path.mjs';

const args = process.argv.slice(2);
const profileAt = args.indexOf('--profile');
const PROFILE_DIR = profileAt >= 0 ? args.splice(profileAt, 2)[1] : null;
const traceAt = args.indexOf('--trace');
const TRACE = traceAt >= 0 && args.splice(traceAt, 1).length > 0;
const distAt = args.indexOf('--dist');
const DIST = distAt >= 0 ? args.splice(distAt, 2)[1] : 'dist';
const collectAt = args.indexOf('--collect');
const COLLECT = collectAt >= 0 && args.splice(collectAt, 1).length > 0;
const againstAt = args.indexOf('--against');
const AGAINST = againstAt >= 0 ? args.splice(againstAt, 2)[1] : null;
const laterAt = args.indexOf('--answer-later');
const ANSWER_LATER = laterAt >= 0 && args.splice(laterAt, 1).length > 0;
const idleAt = args.indexOf('--after-idle');
const AFTER_IDLE = idleAt >= 0 && args.splice(idleAt, 1).length > 0;
const RUNS = Number(args[0] ?? 7);
const TASKS = 5000;

function install_bridge({ count, later }) {
  const today = new Date();
  const day = (offset) => {
    const d = new Date(today.getFullYear(), today.getMonth(), today.getDate() + offset, 12);
    return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
  };
  const categories = Array.from({ length: 20 }, (_, i) => ({
    id: `cat-${i}`, name: `分类${i}`, color: '#4D82D5', icon: 'tags', sortOrder: i,
  }));
  const priorities = ['urgent_important', 'important_not_urgent', 'urgent_not_important', 'not_urgent_not_important'];
  const tasks = Array.from({ length: count }, (_, i) => {
    const repeating = i % 10 === 0;
    return {
      id: `task-${i}`, title: `事项 ${i}`, categoryId: `cat-${i % 20}`, categoryName: `分类${i % 20}`,
      categoryColor: '#4D82D5', categoryIcon: 'tags',
      plannedDate: repeating ? day(-90) : i % 5 === 4 ? null : day((i % 121) - 60),
      plannedTime: i % 3 === 0 ? `${String(8 + (i % 12)).padStart(2, '0')}:00` : null,
      plannedEndTime: null, scheduleKind: i % 3 === 0 ? 'point' : 'all_day', priority: priorities[i % 4],
      repeatRule: repeating ? JSON.stringify({ kind: i % 20 === 0 ? 'daily' : 'weekly', interval: 1, endMode: 'never' }) : '{"kind":"none"}',
      occurrenceOverrides: repeating ? JSON.stringify({ [day(1)]: { status: 'done' } }) : '{}',
      reminderOffsets: [], sortOrder: i, parentTaskId: null, status: i % 7 === 0 && !repeating ? 'done' : 'todo',
      progress: i % 9 === 0 ? 40 : 0, failureReason: null, notes: i % 4 === 0 ? '备注' : '',
      createdAt: 0, completedAt: null, updatedAt: 0,
    };
  });
  const marks = [];
  window.__taskAnswers = marks;
  const answers = {
    'plugin:event|listen': () => 1,
    'plugin:app|version': () => '0.7.16',
    get_boot_state: () => ({ needsSetup: false, session: { id: 'u', username: 'u', displayName: 'u', showCompletedByView: { all: false, week: false, month: false } } }),
    list_user_categories: () => categories,
    list_user_tasks: ({ query }) => tasks.filter((t) => query.includeCompleted || t.status === 'todo'),
    list_user_anniversaries: () => [],
    list_user_anniversary_records: () => [],
    get_user_last_task_category: () => null,
    get_user_last_task_priority: () => null,
    get_native_reminder_permission: () => ({ status: 'unsupported' }),
    sync_get_status: () => ({ configured: false, bound: false, username: '', remoteEmpty: null, lastSyncAt: null, pendingCount: 0, needsReauth: false, syncing: false, initializing: false, error: null, refusedCount: 0 }),
  };
  window.__TESSOLY_BRIDGE__ = {
    invoke(cmd, args = {}) {
      const answer = answers[cmd];
      if (!answer) return Promise.reject(`Command ${cmd} not found`);
      // A real answer arrives as parsed JSON, new objects each time.
      const value = structuredClone(answer(args));
      if (cmd !== 'list_user_tasks') return Promise.resolve(value);
      const answer_now = (done) => {
        const mark = { answered: performance.now(), painted: 0 };
        marks.push(mark);
        done(value);
        requestAnimationFrame(() =>
          setTimeout(() => {
            mark.painted = performance.now();
            console.timeStamp('bench:painted');
          }),
        );
      };
      if (!later) return new Promise(answer_now);
      // The answer as a message of its own, handled in a later task than the call.
      return new Promise((done) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => {
          channel.port1.close();
          answer_now(done);
        };
        channel.port2.postMessage(null);
      });
    },
    transformCallback: () => 1,
    unregisterCallback: () => {},
  };
}

function print_split(key, buffer) {
  const split = trace_split(JSON.parse(buffer.toString()).traceEvents);
  if (!split) return console.log(`${key}: no trace marks`);
  const parts = Object.entries(split).map(([kind, ms]) => `${kind} ${ms.toFixed(0)}`);
  console.log(`trace ${key.padEnd(26)} ${parts.join(', ')} ms`);
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// The functions of most self time in a CPU profile, by name and place.
function top_functions(profile, count = 12) {
  const self = new Map();
  const dt = new Map(profile.nodes.map((node) => [node.id, 0]));
  profile.samples.forEach((id, i) => dt.set(id, dt.get(id) + (profile.timeDeltas[i] ?? 0)));
  for (const node of profile.nodes) {
    const { functionName, url, lineNumber } = node.callFrame;
    const key = `${functionName || '(anonymous)'} ${url.split('/').pop()}:${lineNumber + 1}`;
    self.set(key, (self.get(key) ?? 0) + dt.get(node.id) / 1000);
  }
  return [...self].sort((a, b) => b[1] - a[1]).slice(0, count);
}

// Main-thread trace events by kind; anything else (tasks of the scheduler, parsing) is "other".
const KINDS = [
  ['gc', /GC|Gc|garbage/],
  ['style', /^(UpdateLayoutTree|RecalculateStyles|ParseAuthorStyleSheet|StyleRecalc)/],
  ['layout', /^(Layout|UpdateLayerTree|IntersectionObserverController)/],
  ['paint', /^(Paint|PrePaint|Layerize|PaintImage|CompositeLayers|Commit|UpdateLayer)/],
  ['script', /^(FunctionCall|EvaluateScript|TimerFire|FireAnimationFrame|EventDispatch|RunMicrotasks|V8\.|v8\.|FireIdleCallback)/],
];
const kind_of = (name) => KINDS.find(([, pattern]) => pattern.test(name))?.[0] ?? 'other';

// The self time of the main thread's events between the click's and the painted frame's stamps.
function trace_split(events) {
  const stamps = events.filter((e) => e.name === 'TimeStamp');
  const start = stamps.find((e) => e.args?.data?.message === 'bench:click');
  const end = start && stamps.find((e) => e.args?.data?.message === 'bench:painted' && e.ts > start.ts);
  if (!start || !end) return null;
  const thread = (e) => `${e.pid}:${e.tid}`;
  const main = thread(start);
  const spans = events
    .filter((e) => e.ph === 'X' && thread(e) === main && e.ts >= start.ts && e.ts < end.ts && e.dur > 0)
    .sort((a, b) => a.ts - b.ts || b.dur - a.dur);
  const split = { total: (end.ts - start.ts) / 1000 };
  // Each span's own time (less its children's) counts for its kind, or for its nearest ancestor's
  // when it has none of its own.
  const stack = [];
  for (const span of spans) {
    while (stack.length && stack.at(-1).span.ts + stack.at(-1).span.dur <= span.ts) stack.pop();
    const parent = stack.at(-1);
    const own = kind_of(span.name);
    const kind = own !== 'other' || !parent ? own : parent.kind;
    if (parent) split[parent.kind] -= span.dur / 1000;
    split[kind] = (split[kind] ?? 0) + span.dur / 1000;
    stack.push({ span, kind });
  }
  const busy = Object.entries(split).reduce((sum, [kind, ms]) => (kind === 'total' ? sum : sum + ms), 0);
  split.idle = split.total - busy;
  return split;
}

async function measure(browser, url, profileDir = null, trace = false) {
  const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
  await page.addInitScript(install_bridge, { count: TASKS, later: ANSWER_LATER });
  const cdp = profileDir ? await page.context().newCDPSession(page) : null;
  if (cdp) {
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.setSamplingInterval', { interval: 500 });
    await cdp.send('Profiler.start');
  }
  const profiled = async (key) => {
    if (!cdp) return;
    const { profile } = await cdp.send('Profiler.stop');
    const file = `${key.replace(/[^a-z]+/gi, '_')}.cpuprofile`;
    writeFileSync(resolve(profileDir, file), JSON.stringify(profile));
    console.log(`\n${key} (${file}):`);
    for (const [name, ms] of top_functions(profile)) console.log(`  ${ms.toFixed(1).padStart(8)} ms  ${name}`);
    await cdp.send('Profiler.start');
  };
  await page.goto(url);
  await page.locator('.board-card').first().waitFor();
  const last_mark = () =>
    page.waitForFunction(() => {
      const marks = window.__taskAnswers;
      const mark = marks[marks.length - 1];
      return mark && mark.painted > 0 ? { ...mark, count: marks.length } : null;
    }).then((handle) => handle.jsonValue());
  const boot = await last_mark();
  // Each step: from the click on the navigation to the painted frame after the reload's answer.
  const figures = { 'boot: answer to painted board': boot.painted - boot.answered };
  if (AFTER_IDLE) {
    await page.waitForTimeout(1000);
    await page.evaluate(
      () =>
        new Promise((done) => {
          let quiet = 0;
          const next = () =>
            requestIdleCallback((deadline) => {
              quiet = deadline.timeRemaining() >= 40 ? quiet + 1 : 0;
              if (quiet >= 10) done();
              else next();
            });
          next();
        }),
    );
  }
  await profiled('boot');
  const steps = [
    ['我的一周', '.week-day', 'board to week'],
    ['我的一月', '.month-cell', 'week to month'],
    ['我的一周', '.week-day', 'month to week'],
    ['我的一月', '.month-cell', 'week to month again'],
    ['下一个月', null, 'month: next month'],
    ['上一个月', null, 'month: back a month'],
    ['全部事项', '.board-card', 'month to board'],
  ];
  for (const [name, ready, key] of steps) {
    if (COLLECT) await page.evaluate(() => window.gc());
    if (trace) await browser.startTracing(page, { categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'v8', 'v8.execute', 'blink.user_timing'] });
    if (!ready) {
      // A new month reloads no tasks: from the click to the next painted frame.
      figures[key] = await page.evaluate(async (label) => {
        const button = [...document.querySelectorAll('button')].find((b) => b.getAttribute('aria-label') === label || b.textContent.trim() === label || b.title === label);
        const at = performance.now();
        console.timeStamp('bench:click');
        button.click();
        await new Promise((done) => requestAnimationFrame(() => setTimeout(done)));
        console.timeStamp('bench:painted');
        return performance.now() - at;
      }, name);
      await profiled(key);
      if (trace) print_split(key, await browser.stopTracing());
      continue;
    }
    const before = await page.evaluate(() => window.__taskAnswers.length);
    const clicked = await page.evaluate((label) => {
      const button = [...document.querySelectorAll('nav button')].find((b) => b.getAttribute('aria-label') === label);
      window.__labelledAt = 0;
      const watch = () => {
        if (document.querySelector('.month-cell-lunar')) window.__labelledAt = performance.now();
        else requestAnimationFrame(watch);
      };
      requestAnimationFrame(watch);
      const at = performance.now();
      console.timeStamp('bench:click');
      button.click();
      return at;
    }, name);
    await page.waitForFunction((n) => window.__taskAnswers.length > n && window.__taskAnswers.at(-1).painted > 0, before);
    await page.locator(ready).first().waitFor();
    const mark = await last_mark();
    figures[key] = mark.painted - clicked;
    if (key === 'week to month') {
      // The lunar labels may come in a later frame than the cells: from the same click to the frame
      // that has them (watched from the click on, frame by frame).
      const labelled = await page.waitForFunction(() => window.__labelledAt);
      figures['week to month: its lunar labels'] = (await labelled.jsonValue()) - clicked;
    }
    await profiled(key);
    if (trace) print_split(key, await browser.stopTracing());
  }
  if (cdp) await cdp.send('Profiler.stop');
  await page.close();
  return figures;
}

const root = resolve(import.meta.dirname, '..');
const serve = (outDir) => preview({ root, logLevel: 'warn', build: { outDir }, preview: { host: '127.0.0.1', port: 0 } });
const servers = [await serve(DIST), ...(AGAINST ? [await serve(AGAINST)] : [])];
const urls = servers.map((server) => server.resolvedUrls.local[0]);
const browser = await chromium.launch({ executablePath: find_chromium(), headless: true, args: ['--disable-gpu', ...(COLLECT ? ['--js-flags=--expose-gc'] : []), ...(process.getuid?.() === 0 ? ['--no-sandbox'] : [])] });
try {
  // With --against, the runs of both builds alternate, so both meet the same load.
  const runs = urls.map(() => []);
  for (let i = 0; i < RUNS; i += 1) {
    for (const [at, url] of urls.entries()) runs[at].push(await measure(browser, url));
  }
  if (PROFILE_DIR) {
    mkdirSync(PROFILE_DIR, { recursive: true });
    await measure(browser, urls[0], PROFILE_DIR);
  }
  if (TRACE) await measure(browser, urls[0], null, true);
  for (const [at, build] of [DIST, AGAINST].slice(0, urls.length).entries()) {
    if (urls.length > 1) console.log(`${build}:`);
    for (const key of Object.keys(runs[at][0] ?? {})) {
      const figures = runs[at].map((r) => r[key]);
      console.log(`${key.padEnd(32)} median ${median(figures).toFixed(1)} ms  (runs: ${figures.map((f) => f.toFixed(0)).join(', ')})`);
    }
  }
} finally {
  await browser.close();
  for (const server of servers) await server.close();
}
