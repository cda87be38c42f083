// End-to-end: an encrypted backup exported from the about page and restored over changed data; the
// page reloads and reads the restored records. The test build answers the file dialogs with paths.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { App, by } from './app_driver.mjs';

const BACKUP_PASSWORD = 'backup-pass-1';

async function invoke(app, cmd, args = {}) {
  const answer = await app.page.invoke(cmd, args);
  assert.equal(answer.ok, true, `${cmd}: ${JSON.stringify(answer)}`);
  return answer.value;
}

// The next file dialog answers `path` (null: the user cancelled) instead of opening.
const answerFileDialog = (app, path) => invoke(app, 'plugin:e2e|answer_file_dialog', { answer: path });

const category = (name, sortOrder) => ({ input: { name, color: '#4D82D5', icon: 'book-open', sortOrder } });

async function categoryNames(app) {
  return (await invoke(app, 'list_user_categories')).map((c) => c.name);
}

async function openAbout(app) {
  await app.openAccountMenu();
  await app.click(by.menuItem('关于Tessoly'));
  await app.find(by.text('加密备份'));
}

async function fillBackupDialog(app, password, confirmation) {
  await app.type(by.field('至少 8 位'), password);
  if (confirmation !== undefined) await app.type(by.field('再次输入备份密码'), confirmation);
}

test('a backup exported from the about page restores the data it held, and the page reloads with it', async () => {
  const app = await App.launch();
  try {
    await app.submitAuthForm('xiaoming', 'secret1', '创建并开始记录');
    await app.find(by.heading('全部事项'));
    await invoke(app, 'save_user_category', category('阅读', 0));
    await openAbout(app);
    const backupPath = join(app.dataHome, 'Tessoly-e2e.tessoly-backup');

    await app.click(by.button('导出备份'));
    await app.find(by.text('留一份安心的副本'));
    // Refused before any file dialog (none is answered yet, so one that opened would hang the test).
    await fillBackupDialog(app, 'short7!', 'short7!');
    await app.click(by.button('选择位置并导出'));
    assert.equal(await app.text('//*[@role="dialog"]//*[@role="alert"]'), '备份密码至少需要 8 位');
    await fillBackupDialog(app, BACKUP_PASSWORD, `${BACKUP_PASSWORD}x`);
    await app.click(by.button('选择位置并导出'));
    assert.equal(await app.text('//*[@role="dialog"]//*[@role="alert"]'), '两次输入的备份密码不一致');

    // A cancelled save dialog leaves the dialog open and idle, without a message.
    await fillBackupDialog(app, BACKUP_PASSWORD, BACKUP_PASSWORD);
    await answerFileDialog(app, null);
    await app.click(by.button('选择位置并导出'));
    await app.find(by.button('选择位置并导出'));
    await app.waitGone('//*[@role="dialog"]//*[@role="alert"]');
    assert.equal(existsSync(backupPath), false);

    await answerFileDialog(app, backupPath);
    await app.click(by.button('选择位置并导出'));
    await app.find(by.text('加密备份已导出'));
    await app.waitGone('//*[@role="dialog"]');
    assert.equal(existsSync(backupPath), true);

    // Changed after the backup: the category removed, another added.
    const [reading] = await invoke(app, 'list_user_categories');
    await invoke(app, 'remove_user_category', { categoryId: reading.id });
    await invoke(app, 'save_user_category', category('健身', 0));
    assert.deepEqual(await categoryNames(app), ['健身']);

    await app.page.execute('window.__e2eBeforeRestore = true');
    await app.click(by.button('恢复备份'));
    await app.find(by.text('从备份恢复数据'));
    await fillBackupDialog(app, BACKUP_PASSWORD);
    await answerFileDialog(app, backupPath);
    await app.click(by.button('选择备份并恢复'));
    await app.find(by.text('数据已恢复，正在重新载入应用'));
    // The page loads again and boots into the restored data.
    await app.page.waitFor('return window.__e2eBeforeRestore === undefined && document.readyState === "complete"');
    await app.find(by.heading('全部事项'));
    assert.deepEqual(await categoryNames(app), ['阅读']);
  } finally {
    await app.dispose();
  }
});

test('a wrong backup password shows the host refusal in the dialog, and nothing reloads', async () => {
  const app = await App.launch();
  try {
    await app.submitAuthForm('xiaoming', 'secret1', '创建并开始记录');
    await app.find(by.heading('全部事项'));
    await openAbout(app);
    const path = join(app.dataHome, 'Tessoly-e2e.tessoly-backup');
    await app.click(by.button('导出备份'));
    await fillBackupDialog(app, BACKUP_PASSWORD, BACKUP_PASSWORD);
    await answerFileDialog(app, path);
    await app.click(by.button('选择位置并导出'));
    await app.find(by.text('加密备份已导出'));

    await app.page.execute('window.__e2eBeforeRestore = true');
    await app.click(by.button('恢复备份'));
    await fillBackupDialog(app, 'not-the-password');
    await answerFileDialog(app, path);
    await app.click(by.button('选择备份并恢复'));
    const refusal = await app.text('//*[@role="dialog"]//*[@role="alert"][normalize-space()]');
    assert.notEqual(refusal, '');
    assert.equal(await app.page.execute('return window.__e2eBeforeRestore'), true);
    await app.find(by.button('选择备份并恢复'));
  } finally {
    await app.dispose();
  }
});
