// End-to-end: the account flow of the real program, from a fresh data folder through restarts.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

import { App, ESCAPE, by } from './app_driver.mjs';

const PASSWORD = 'secret1';
const WORKSPACE_TITLE = '全部事项';

async function bootState(app) {
  const answer = await app.page.invoke('get_boot_state');
  assert.equal(answer.ok, true, JSON.stringify(answer));
  return answer.value;
}

async function assertWorkspaceOf(app, displayName) {
  await app.find(by.heading(WORKSPACE_TITLE));
  await app.find('//nav[@aria-label="主导航"]');
  await app.openAccountMenu();
  assert.equal(await app.text('//*[@role="menu"]//*[@class="account-name"]'), displayName);
  await app.press(ESCAPE);
  await app.waitGone('//*[@role="menu"]');
}

// The characters of a label that draw as the missing-glyph mark: each is drawn on a canvas in the
// label's own computed font and compared with a private-use character, which no font draws.
const MISSING_GLYPHS = `
  const [text] = arguments;
  const label = [...document.querySelectorAll('body *')]
    .find((element) => element.children.length === 0 && element.textContent.trim() === text);
  if (!label) return { error: 'nothing shows ' + text };
  const font = getComputedStyle(label).font;
  const canvas = document.createElement('canvas');
  canvas.width = canvas.height = 96;
  const context = canvas.getContext('2d', { willReadFrequently: true });
  const draw = (character) => {
    context.clearRect(0, 0, 96, 96);
    context.font = font;
    context.textBaseline = 'top';
    context.fillText(character, 8, 8);
    return context.getImageData(0, 0, 96, 96).data.join();
  };
  const blank = draw(' ');
  const mark = draw('\\uE000');
  return { font, missing: [...text].filter((character) => [blank, mark].includes(draw(character))) };`;

async function withApp(body) {
  const app = await App.launch();
  try {
    await body(app);
  } finally {
    await app.dispose();
  }
}

async function createAccount(app, username) {
  await app.submitAuthForm(username, PASSWORD, '创建并开始记录');
  await app.find(by.heading(WORKSPACE_TITLE));
}

test('the Chinese labels of the first-run form draw with real glyphs', () =>
  withApp(async (app) => {
    for (const label of ['创建本机账号', '首次使用', '把日子安排在心里']) {
      await app.find(by.text(label));
      const result = await app.page.execute(MISSING_GLYPHS, label);
      assert.deepEqual(result.missing, [], `${label} in ${result.font ?? result.error}`);
    }
  }));

test("the web view's own form hints are in the page's language", () =>
  withApp(async (app) => {
    await app.type(by.field('至少 6 位'), 'abc');
    const hint = await app.page.execute('return document.querySelector(\'input[placeholder="至少 6 位"]\').validationMessage');
    assert.match(hint, /^[^A-Za-z]*\p{Script=Han}[^A-Za-z]*6[^A-Za-z]*$/u, hint);
    assert.equal(await app.page.execute('return navigator.language'), 'zh-CN');
  }));

test('a data file that is not a database: the start shows which file failed, offers no sign-in, and leaves it as it was', async () => {
  const dataHome = mkdtempSync(join(tmpdir(), 'tessoly-e2e-'));
  const file = join(dataHome, 'app.tessoly.desktop', 'tessoly.sqlite3');
  mkdirSync(join(dataHome, 'app.tessoly.desktop'));
  const bytes = randomBytes(64 * 1024);
  writeFileSync(file, bytes);
  const app = await App.launch({ dataHome });
  try {
    await app.find(by.heading('Tessoly无法打开'));
    assert.equal(await app.text('//*[@role="alert"]'), `无法打开数据文件 ${file}：file is not a database`);
    assert.equal(await app.page.execute('return document.querySelectorAll("form, input").length'), 0);
    assert.ok(readFileSync(file).equals(bytes), 'the data file is unchanged');
  } finally {
    await app.dispose();
  }
});

test('first run: the form creates the local account and opens the workspace, which a restart reopens', () =>
  withApp(async (app) => {
    await app.find(by.text('首次使用'));
    await app.find(by.text('创建本机账号'));
    assert.deepEqual(await bootState(app), { needsSetup: true, session: null });

    // The host refuses a one-character name; its message shows on the form, which stays filled.
    await app.submitAuthForm('x', PASSWORD, '创建并开始记录');
    assert.equal(await app.text(by.formError), '用户名需为 2 至 24 个字符');
    assert.equal(await app.value(by.field('输入用户名')), 'x');
    assert.equal(await app.value(by.field('至少 6 位')), PASSWORD);

    await createAccount(app, ' xiaoming ');
    await app.waitGone(by.text('创建本机账号'));
    await assertWorkspaceOf(app, 'xiaoming');

    // The session lives in the database: the next start opens the workspace at once.
    await app.restart();
    await assertWorkspaceOf(app, 'xiaoming');
    const state = await bootState(app);
    assert.equal(state.needsSetup, false);
    assert.equal(state.session?.username, 'xiaoming');
  }));

test('after signing out, a restart greets with 欢迎回来, signs in, and signs out again', () =>
  withApp(async (app) => {
    await createAccount(app, 'xiaoming');
    await app.signOut();
    await app.restart();

    await app.find(by.text('欢迎回来'));
    await app.find(by.text('登录你的时光'));
    assert.equal((await bootState(app)).session, null);

    const refusals = [
      { name: 'a wrong password', username: 'xiaoming', password: 'wrong-password' },
      { name: 'an unknown user name', username: 'nobody', password: PASSWORD },
    ];
    for (const { name, username, password } of refusals) {
      await app.submitAuthForm(username, password, '进入Tessoly');
      assert.equal(await app.text(by.formError), '用户名或密码错误', name);
      assert.equal(await app.value(by.field('输入用户名')), username, name);
      assert.equal(await app.value(by.field('至少 6 位')), password, name);
    }

    // The name is matched without regard to case; the session carries it as it was created.
    await app.submitAuthForm('XiaoMing', PASSWORD, '进入Tessoly');
    await assertWorkspaceOf(app, 'xiaoming');
    assert.equal((await bootState(app)).session?.username, 'xiaoming');

    await app.signOut();
    await app.find(by.text('登录你的时光'));
    assert.equal(await app.value(by.field('输入用户名')), 'XiaoMing');
    assert.equal(await app.value(by.field('至少 6 位')), '');
    assert.equal((await bootState(app)).session, null);
  }));
