// End-to-end: the notification centre of the real program. A link in the update notes opens in the
// user's browser and the window stays on the page.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { App, by } from './app_driver.mjs';
import { openedLinksFile } from './webdriver.mjs';

const COMMITS = ['abc1234def', 'fed9876cba'].map((sha) => ({ sha, url: `https://code.example.test/commit/${sha}` }));
const NOTES = COMMITS.map(({ sha, url }) => `### ${sha.slice(0, 7)}\n\n修复 ${sha}\n\n[查看此提交](${url})`).join('\n\n---\n\n');

const NOTICE = {
  id: 'app-update:0.7.18',
  type: 'app-update',
  title: '发现新版本 0.7.18',
  summary: '当前版本 0.7.16，点击查看更新内容。',
  createdAt: '2026-12-20T08:05:00.000Z',
  read: false,
  updateInfo: { currentVersion: '0.7.16', latestVersion: '0.7.18', body: NOTES, checkedAt: '2026-12-20T08:05:00.000Z' },
};

async function openedLinks(home, count) {
  const file = openedLinksFile(home);
  for (const end = Date.now() + 10000; ; await sleep(50)) {
    const lines = existsSync(file) ? readFileSync(file, 'utf8').split('\n').filter(Boolean) : [];
    if (lines.length >= count) return lines.map((line) => line.split(' ')[0]);
    assert.ok(Date.now() < end, `only ${lines.length} of ${count} links reached the web browser within 10 s`);
  }
}

test("every 查看此提交 link of the update notes opens in the user's browser, never in the window", async () => {
  const app = await App.launch();
  try {
    await app.submitAuthForm('xiaoming', 'secret1', '创建并开始记录');
    await app.find(by.heading('全部事项'));
    await app.page.execute(`localStorage.setItem('tessoly:notifications', ${JSON.stringify(JSON.stringify([NOTICE]))})`);
    await app.page.execute('location.reload()');
    await app.find(by.heading('全部事项'));

    await app.click(by.button('通知'));
    await app.find(by.text('1 条未读'));
    await app.click(by.text('发现新版本 0.7.18'));
    await app.find(by.text('更新内容'));
    const link = '//*[contains(@class,"update-notes")]//a[normalize-space()="查看此提交"]';
    await app.find(link);
    const ids = (await app.page.call('POST', '/elements', { using: 'xpath', value: link })).map(Object.values).flat();
    assert.equal(ids.length, COMMITS.length);
    for (const id of ids) await app.page.call('POST', `/element/${id}/click`, {});

    assert.deepEqual(await openedLinks(app.dataHome, COMMITS.length), COMMITS.map((c) => c.url));
    assert.match(await app.page.execute('return location.href'), /^tessoly:\/\/localhost\//);
    // Still the same page: the dialog is open and the notice is read.
    await app.find(by.text('更新内容'));
    await app.click(by.button('暂不更新'));
    await app.waitGone('//*[contains(@class,"update-dialog")]');
  } finally {
    await app.dispose();
  }
});
