// End-to-end: the toolkit's own windows over the page of the real program: the backup file dialogs
// (their titles, the folder they start in, nothing printed when they close) and the tooltips of what
// was just pressed, which must not stay above the dialog that the press opened.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { App, by } from './app_driver.mjs';

const xdo = (...args) => execFileSync('xdotool', args.map(String));

// The program's visible windows but its main one, with their names: dialogs and tooltips.
function otherWindows(main) {
  const listed = spawnSync('xwininfo', ['-root', '-children'], { encoding: 'utf8' }).stdout;
  const type = (id) => /= (\S+)$/m.exec(spawnSync('xprop', ['-id', id, '_NET_WM_WINDOW_TYPE'], { encoding: 'utf8' }).stdout)?.[1] ?? '';
  const name = (id) => /= "(.*)"$/m.exec(spawnSync('xprop', ['-id', id, '_NET_WM_NAME'], { encoding: 'utf8' }).stdout)?.[1] ?? '';
  return [...listed.matchAll(/^\s+(0x[0-9a-f]+) /gm)]
    .map(([, id]) => ({ id, name: name(id), type: type(id) }))
    .filter(({ id }) => Number(id) !== main && /Map State: IsViewable/.test(spawnSync('xwininfo', ['-id', id], { encoding: 'utf8' }).stdout));
}

function mainWindow() {
  const found = spawnSync('xdotool', ['search', '--onlyvisible', '--class', '^tessoly-desktop$'], { encoding: 'utf8' }).stdout.trim().split('\n');
  return Number(found.at(-1));
}

async function openAbout(app) {
  await app.openAccountMenu();
  await app.click(by.menuItem('关于Tessoly'));
  await app.find(by.text('加密备份'));
}

// Waits for the program's window of the given name (a file dialog's title).
async function windowNamed(app, main, name) {
  for (const end = Date.now() + 10000; Date.now() < end; await sleep(100)) {
    const found = otherWindows(main).find((w) => w.name === name);
    if (found) return found;
  }
  throw new Error(`no window "${name}": ${JSON.stringify(otherWindows(main))}`);
}

test('the backup file dialogs have their titles, start in the home folder and close without a warning', async () => {
  // A home of its own, which the dialogs must start in (the tests run in a source checkout).
  const home = mkdtempSync(join(tmpdir(), 'tessoly-e2e-home-'));
  const app = await App.launch({ env: { HOME: home } });
  try {
    await app.submitAuthForm('xiaoming', 'secret1', '创建并开始记录');
    await app.find(by.heading('全部事项'));
    const main = mainWindow();
    await openAbout(app);
    const logBefore = app.driver.log().length;

    await app.click(by.button('导出备份'));
    await app.type(by.field('至少 8 位'), 'password-123');
    await app.type(by.field('再次输入备份密码'), 'password-123');
    await app.click(by.button('选择位置并导出'));
    const save = await windowNamed(app, main, '导出备份');
    // Enter takes the offered name in the folder the dialog started in.
    xdo('windowfocus', '--sync', save.id);
    xdo('key', 'Return');
    for (const end = Date.now() + 10000; !readdirSync(home).some((f) => f.endsWith('.tessoly-backup')) && Date.now() < end; ) await sleep(100);
    const today = await app.page.execute('const d = new Date(); return [d.getFullYear(), d.getMonth() + 1, d.getDate()].map((n) => String(n).padStart(2, "0")).join("-");');
    assert.ok(existsSync(join(home, `Tessoly-${today}.tessoly-backup`)), 'the backup was not saved in the home folder');

    await app.click(by.button('恢复备份'));
    await app.type(by.field('至少 8 位'), 'password-123');
    await app.click(by.button('选择备份并恢复'));
    const open = await windowNamed(app, main, '选择备份文件');
    xdo('windowfocus', '--sync', open.id);
    xdo('key', 'Escape');
    await sleep(1000);
    const printed = app.driver.log().slice(logBefore);
    assert.doesNotMatch(printed, /WARNING|CRITICAL/, printed);
  } finally {
    await app.dispose();
    rmSync(home, { recursive: true, force: true });
  }
});

// The centre of an element on the screen, from the window's own place (a window manager's frame
// moves the page away from where the page thinks it is).
async function screenPoint(app, main, selector) {
  const geometry = spawnSync('xwininfo', ['-id', String(main)], { encoding: 'utf8' }).stdout;
  const [x, y] = ['X', 'Y'].map((axis) => Number(new RegExp(`Absolute upper-left ${axis}:\\s+(-?\\d+)`).exec(geometry)[1]));
  const [left, top] = await app.page.execute(
    `const r = document.querySelector(arguments[0]).getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];`,
    selector,
  );
  return [Math.round(x + left), Math.round(y + top)];
}

const tooltips = (main) => otherWindows(main).filter((w) => w.type === '_NET_WM_WINDOW_TYPE_TOOLTIP');

test("the tooltip of what was pressed does not stay above the dialog it opened", async () => {
  const app = await App.launch();
  try {
    await app.submitAuthForm('xiaoming', 'secret1', '创建并开始记录');
    await app.find(by.heading('全部事项'));
    const main = mainWindow();
    await app.click('//nav[@aria-label="主导航"]//button[@aria-label="分类管理"]');
    await app.click(by.button('新增分类'));
    await app.type(by.field('例如：阅读'), '阅读');
    await app.click(by.button('保存分类'));
    await app.find(by.button('编辑分类'));
    await sleep(300);

    // Pressed as soon as the pointer is there, or once GTK shows its tooltip; then the pointer rests,
    // and moves a little, as a hand on the mouse does.
    const [x, y] = await screenPoint(app, main, 'button[aria-label="编辑分类"]');
    for (const wait of [false, true]) {
      xdo('mousemove', x - 4, y);
      xdo('mousemove', x, y);
      for (const end = Date.now() + 5000; wait && tooltips(main).length === 0; await sleep(100)) {
        if (Date.now() > end) throw new Error('GTK showed no tooltip for the button');
      }
      xdo('click', 1);
      await app.find('//form[@role="dialog"][.//h2[normalize-space()="编辑分类"]]');
      await sleep(1500);
      assert.deepEqual(tooltips(main), [], `pressed ${wait ? 'under its tooltip' : 'at once'}, the pointer resting`);
      xdo('mousemove', x + 2, y + 1);
      await sleep(1500);
      assert.deepEqual(tooltips(main), [], `pressed ${wait ? 'under its tooltip' : 'at once'}, the pointer moved`);
      await app.click(by.button('取消'));
      await app.waitGone('//form[@role="dialog"]');
    }
  } finally {
    await app.dispose();
  }
});
