// End-to-end: every screen and dialog of the real program in WebKitGTK, at the smallest window and a
// large one. Each is kept as a screenshot (TESSOLY_E2E_SHOTS, under build/) and checked for the faults
// that show only in the real web view: a dialog whose box changes after its first frame, a control
// that another covers, text cut to a stub or spilling from its box, a progress label drawn in the
// colour of the track behind it.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { App, ESCAPE, by } from './app_driver.mjs';
import { contrast, decodePng } from './png_pixels.mjs';

const SHOTS = process.env.TESSOLY_E2E_SHOTS;
const SIZES = [
  [1100, 720],
  [1600, 1000],
];
const NAV = (name) => `//nav[@aria-label="主导航"]//button[@aria-label="${name}"]`;
const DIALOG = '[role="dialog"], [role="alertdialog"], [role="menu"], section.tdp';
const LONG = '团队季度目标复盘与下一阶段计划讨论';

async function invoke(app, command, args = {}) {
  const answer = await app.page.invoke(command, args);
  assert.equal(answer.ok, true, `${command}: ${JSON.stringify(answer)}`);
  return answer.value;
}

// The faults of what is shown now: inside the topmost dialog when one is open, else the whole page.
const LAYOUT_FAULTS = `
  const dialogs = [...document.querySelectorAll(${JSON.stringify(DIALOG)})].filter((d) => d.getClientRects().length);
  const scope = dialogs.find((d) => d.closest('.es-backdrop, .tdp')) ?? dialogs.at(-1) ?? document.body;
  const faults = [];
  const name = (el) => (el.getAttribute('aria-label') || el.textContent.trim().slice(0, 24) || el.className || el.tagName).toString();
  const shown = (el) => {
    const r = el.getBoundingClientRect();
    if (r.width < 1 || r.height < 1) return false;
    const style = getComputedStyle(el);
    if (style.visibility !== 'visible' || Number(style.opacity) === 0) return false;
    return r.bottom > 0 && r.right > 0 && r.top < innerHeight && r.left < innerWidth;
  };
  // The part of an element that its clipping ancestors leave visible.
  const visibleRect = (el) => {
    let { left, top, right, bottom } = el.getBoundingClientRect();
    for (let p = el.parentElement; p; p = p.parentElement) {
      const s = getComputedStyle(p);
      if (s.overflowX === 'visible' && s.overflowY === 'visible') continue;
      const q = p.getBoundingClientRect();
      left = Math.max(left, q.left); top = Math.max(top, q.top);
      right = Math.min(right, q.right); bottom = Math.min(bottom, q.bottom);
    }
    return { left, top, right: Math.min(right, innerWidth), bottom: Math.min(bottom, innerHeight) };
  };
  for (const el of scope.querySelectorAll('*')) {
    if (!shown(el) || el.closest('svg')) continue;
    const text = [...el.childNodes].filter((n) => n.nodeType === 3).map((n) => n.textContent).join('').trim();
    if (text) {
      const style = getComputedStyle(el);
      const size = parseFloat(style.fontSize);
      const cut = el.scrollWidth > el.clientWidth + 1 && style.overflowX !== 'visible';
      const v = visibleRect(el);
      if (cut && el.clientWidth < Math.min(3.5 * size, el.scrollWidth)) faults.push('cut to a stub: ' + text);
      else if (cut && el.dataset.whole !== undefined) faults.push('cut: ' + text);
      else if (v.right - v.left < Math.min(2.5 * size, el.getBoundingClientRect().width) - 1 && v.right > v.left)
        faults.push('hidden by its container: ' + text);
      if ([...text].length <= 6) {
        // A short label broken over two lines ("周" above "日").
        const lines = new Set();
        for (const node of [...el.childNodes].filter((n) => n.nodeType === 3 && n.textContent.trim())) {
          const range = document.createRange();
          range.selectNodeContents(node);
          for (const r of range.getClientRects()) if (r.width > 0) lines.add(Math.round(r.top));
        }
        if (lines.size > 1) faults.push('broken over lines: ' + text);
      }
    }
    if (el.matches('button, input, select, textarea, a[href], [role="button"]') && !el.disabled) {
      const v = visibleRect(el);
      if (v.right - v.left < 4 || v.bottom - v.top < 4) continue;
      const x = (v.left + v.right) / 2, y = (v.top + v.bottom) / 2;
      const hit = document.elementFromPoint(x, y);
      if (!hit || el.contains(hit) || hit.contains(el)) continue;
      const over = hit.closest('button, input, select, textarea, a[href], [role="button"]');
      if (over && !over.contains(el)) faults.push('"' + name(el) + '" covered by "' + name(over) + '"');
    }
  }
  return faults;`;

// Watches the dialog boxes frame by frame from now on.
const TOP_DIALOG = `
  const shown = [...document.querySelectorAll(${JSON.stringify(DIALOG)})].filter((d) => d.getClientRects().length);
  const top = shown.find((d) => d.closest('.es-backdrop, .tdp')) ?? shown.at(-1);`;
const WATCH_BOXES = `
  window.__boxes = [];
  const before = new Set(document.querySelectorAll(${JSON.stringify(DIALOG)}));
  let frames = 0;
  const tick = () => {
    const shown = [...document.querySelectorAll(${JSON.stringify(DIALOG)})]
      .filter((d) => !before.has(d) && d.getClientRects().length && getComputedStyle(d).visibility === 'visible');
    const box = shown.find((d) => d.closest('.es-backdrop, .tdp')) ?? shown.at(-1);
    if (box) window.__boxes.push([box, [box.offsetWidth, box.offsetHeight, Math.round(box.getBoundingClientRect().top)]]);
    if (frames++ < 90) requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);`;

async function shot(app, name) {
  await sleep(350);  // transitions end
  const png = Buffer.from(await app.page.call('GET', '/screenshot'), 'base64');
  if (SHOTS) {
    mkdirSync(SHOTS, { recursive: true });
    writeFileSync(join(SHOTS, `${name}.png`), png);
  }
  return png;
}

// Scrolls every scrolling box to its end (or back): a control that the floating button covers counts
// only when no scrolling takes it clear.
const SCROLL = `
  for (const el of document.querySelectorAll('*')) {
    const s = getComputedStyle(el);
    if (el.scrollHeight <= el.clientHeight || !['auto', 'scroll'].includes(s.overflowY)) continue;
    if (arguments[0]) { el.dataset.e2eScroll = el.scrollTop; el.scrollTop = el.scrollHeight; }
    else if (el.dataset.e2eScroll !== undefined) { el.scrollTop = Number(el.dataset.e2eScroll); delete el.dataset.e2eScroll; }
  }`;

async function checkScreen(app, name, faults) {
  await shot(app, name);
  const atStart = await app.page.execute(LAYOUT_FAULTS);
  // Only the page itself scrolls for this: a popup may close or move when the box under it scrolls.
  const dialogOpen = await app.page.execute(`${TOP_DIALOG} return !!top;`);
  let atEnd = atStart;
  if (!dialogOpen) {
    await app.page.execute(SCROLL, true);
    await sleep(100);
    atEnd = await app.page.execute(LAYOUT_FAULTS);
    await app.page.execute(SCROLL, false);
  }
  for (const fault of atStart) {
    if (!fault.includes(' covered by ') || atEnd.includes(fault)) faults.push(`${name}: ${fault}`);
  }
}

const BOX = `${TOP_DIALOG} return [top.offsetWidth, top.offsetHeight, Math.round(top.getBoundingClientRect().top)].join(' ');`;

// Opens a dialog by `open` and checks that its box in the first frame is its box later, and after a
// press on its heading (WebKitGTK laid some boxes out again only then, moving what the press aimed at).
async function checkDialog(app, name, open, faults) {
  await app.page.execute(WATCH_BOXES);
  await open();
  await sleep(600);
  // The frames of the dialog that ended on top, from the first in which it showed.
  const boxes = await app.page.execute(`${TOP_DIALOG} return window.__boxes.filter(([el]) => el === top).map(([, box]) => box);`);
  assert.ok(boxes.length > 0, `${name}: no dialog opened`);
  const first = boxes[0].join(' '), last = boxes.at(-1).join(' ');
  if (first !== last) faults.push(`${name}: the dialog's box went from ${first} in its first frame to ${last}`);
  await checkScreen(app, name, faults);
  // A press on the box's own padding, at its top left corner, where nothing answers it.
  const corner = await app.page.execute(`${TOP_DIALOG}
    const r = top.getBoundingClientRect();
    const [x, y] = [r.left + 5, r.top + 5];
    return document.elementFromPoint(x, y) === top ? [Math.round(x + window.screenX), Math.round(y + window.screenY)] : null;`);
  if (corner) {
    execFileSync('xdotool', ['mousemove', ...corner.map(String), 'click', '1']);
    await sleep(300);
    const after = await app.page.execute(BOX);
    if (after !== last) faults.push(`${name}: a press in the dialog moved its box from ${last} to ${after}`);
  }
}

// A submit that the dialog refuses with its error line leaves the box where it was.
async function checkErrorLine(app, name, submit, faults) {
  const before = await app.page.execute(BOX);
  await app.click(submit);
  await app.find('//*[@role="dialog"]//*[@role="alert"]');
  await sleep(300);
  const after = await app.page.execute(BOX);
  if (after !== before) faults.push(`${name}: the error line moved the dialog's box from ${before} to ${after}`);
  await checkScreen(app, `${name}-错误`, faults);
}

// Closes the topmost dialog by its own cancel or close button, else by Escape.
async function close(app) {
  const clicked = await app.page.execute(`
    // A dialog still fading out (its closing transition) is no longer the one on top.
    const shown = [...document.querySelectorAll(${JSON.stringify(DIALOG)})]
      .filter((d) => d.getClientRects().length && !d.closest('.te-leave-active'));
    // The dialog on top: one nested over the editor is drawn above it whatever its place in the page.
    const box = shown.find((d) => d.closest('.es-backdrop, .tdp')) ?? shown.at(-1);
    const button = box && [...box.querySelectorAll('button')].find((b) => ['取消', '关闭'].includes(b.textContent.trim()) ||
                                                                      b.getAttribute('aria-label') === '关闭');
    if (button) button.click();
    return !!button;`);
  if (!clicked) await app.press(ESCAPE);
  await sleep(250);
}

// The ring's label drawn over the track must stand out from it, in what the web view drew (an element
// screenshot of an SVG comes out black in WebKitGTK, so the window's is cut to the ring).
async function checkRing(app, name, faults) {
  await app.find('//form[@aria-label="编辑事项"]//*[name()="svg"][contains(@aria-label, "进度")]');
  const [left, top, size] = await app.page.execute(`
    const r = document.querySelector('form[aria-label="编辑事项"] svg[aria-label^="进度"]').getBoundingClientRect();
    return [Math.round(r.left), Math.round(r.top), Math.round(r.width)];`);
  const image = decodePng(await shot(app, `${name}-ring`));
  const track = image.at(left + Math.round(size * 0.5), top + Math.round(size * 0.14));
  let best = 1;
  for (let y = top + Math.round(size * 0.36); y < top + size * 0.64; y += 1) {
    for (let x = left + Math.round(size * 0.2); x < left + size * 0.8; x += 1) best = Math.max(best, contrast(image.at(x, y), track));
  }
  if (best < 3) faults.push(`${name}: the ring's label stands out from the track by ${best.toFixed(2)} only`);
}

test('every screen and dialog is whole at the smallest window and a large one', { timeout: 200000 }, async () => {
  const app = await App.launch();
  const faults = [];
  try {
    await app.submitAuthForm('xiaoming', 'secret1', '创建并开始记录');
    await app.find(by.heading('全部事项'));
    const today = await app.page.execute(
      'const d = new Date(); return [d.getFullYear(), d.getMonth() + 1, d.getDate()].map((n) => String(n).padStart(2, "0")).join("-");',
    );
    // The month's last day: in the bottom row, under the floating button.
    const lastDay = `${today.slice(0, 8)}${new Date(Number(today.slice(0, 4)), Number(today.slice(5, 7)), 0).getDate()}`;
    const category = await invoke(app, 'save_user_category', { input: { name: '工作', color: '#4D82D5', icon: 'book-open', sortOrder: 0 } });
    const tasks = {};
    for (const [key, title, date, progress] of [
      ['zero', LONG, today, 0],
      ['third', '读完一本书', today, 33],
      ['last', '月末总结', lastDay, 0],
      ['lastToo', '准备年货清单', lastDay, 0],
    ]) {
      const time = key === 'third' ? { plannedTime: '09:00', scheduleKind: 'point' } : {};
      tasks[key] = await invoke(app, 'save_user_task', { input: { title, categoryId: category.id, plannedDate: date, notes: '', ...time } });
      if (progress) await invoke(app, 'set_user_task_progress', { taskId: tasks[key].id, progress });
    }
    await invoke(app, 'save_user_task', { input: { title: '没有分类的事项', plannedDate: today, notes: '' } });

    for (const [width, height] of SIZES) {
      await app.page.call('POST', '/window/rect', { x: 0, y: 0, width, height });
      await sleep(500);
      const size = `${width}x${height}`;
      for (const view of ['全部事项', '我的一周', '我的一月', '分类管理', '纪念日']) {
        await app.click(NAV(view));
        await sleep(300);
        await checkScreen(app, `${size}-${view}`, faults);
      }

      await app.click(NAV('全部事项'));
      await checkDialog(app, `${size}-新建事项`, () => app.click(by.button('新建事项')), faults);
      await close(app);
      for (const key of ['zero', 'third']) {
        await checkDialog(app, `${size}-编辑事项-${key}`, () => app.click(`//article[@data-task-id="${tasks[key].id}"]`), faults);
        await checkRing(app, `${size}-编辑事项-${key}`, faults);
        if (key === 'third') {
          for (const row of ['日期与时间', '提醒', '重复']) {
            const button = `//form[@aria-label="编辑事项"]//button[contains(@class, "te-row")][.//span[normalize-space()="${row}"]]`;
            await checkDialog(app, `${size}-编辑事项-${row}`, () => app.click(button), faults);
            if (row === '重复') {
              // A repeat shows its end choice.
              await app.click('//*[@role="option"][.//span[normalize-space()="每天"]]');
              await app.find('//select[@aria-label="结束方式"]');
              await checkScreen(app, `${size}-编辑事项-重复-每天`, faults);
            }
            await close(app);
          }
        }
        await close(app);
        await app.waitGone('//form[@aria-label="编辑事项"]');
      }

      await app.click(NAV('分类管理'));
      await checkDialog(app, `${size}-新建分类`, () => app.click(by.button('新增分类')), faults);
      await close(app);
      await checkDialog(app, `${size}-编辑分类`, () => app.click(by.button('编辑分类')), faults);
      await close(app);
      await checkDialog(app, `${size}-删除分类`, () => app.click(by.button('删除分类')), faults);
      await app.click('//*[@role="alertdialog"]//button[normalize-space()="取消"]');

      await app.click(NAV('纪念日'));
      await checkDialog(app, `${size}-新增纪念日`, () => app.click(by.button('新增纪念日')), faults);
      await checkErrorLine(app, `${size}-新增纪念日`, by.button('保存纪念日'), faults);
      await checkDialog(app, `${size}-新增纪念日-日期`, () => app.click('//button[contains(@class, "adp-trigger")]'), faults);
      await app.press(ESCAPE);
      await app.waitGone('//*[contains(@class, "adp-panel")]');
      await close(app);

      await checkDialog(app, `${size}-账户菜单`, () => app.openAccountMenu(), faults);
      await app.click(by.menuItem('关于Tessoly'));
      await app.find(by.text('加密备份'));
      await checkScreen(app, `${size}-关于`, faults);
      for (const [mode, submit] of [['导出备份', '选择位置并导出'], ['恢复备份', null]]) {
        await checkDialog(app, `${size}-${mode}`, () => app.click(by.button(mode)), faults);
        if (submit) await checkErrorLine(app, `${size}-${mode}`, by.button(submit), faults);
        await close(app);
      }
    }
    assert.deepEqual(faults, []);
  } finally {
    await app.dispose();
  }
});
