// End-to-end: the page's commands run off the UI thread, one at a time in the order sent. While a
// backup runs, the shell still answers the page; commands sent back to back are answered in order;
// a reply too large for a script is fetched by the page and arrives whole.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';

import { App } from './app_driver.mjs';

test('a facility call is answered while a backup runs, and commands keep the order they were sent in', async () => {
  const app = await App.launch();
  try {
    const outcome = await app.page.executeAsync(
      `const [backupPath, done] = arguments;
       const bridge = window.__TESSOLY_BRIDGE__;
       const settled = [];
       const note = (name, promise) => promise.then((value) => settled.push([name, true, value]), (value) => settled.push([name, false, value]));
       Promise.all([
         note('backup', bridge.invoke('backup_app_data_command', { backupPath, password: 'lane-pass-1' })),
         note('version', bridge.invoke('plugin:app|version')),
         note('account', bridge.invoke('create_account', { input: { username: 'lane', password: 'secret1' } })),
         note('category', bridge.invoke('save_user_category', { input: { name: '阅读', color: '#4D82D5', icon: 'book-open', sortOrder: 0 } })),
         note('list', bridge.invoke('list_user_categories')),
       ]).then(() => done(settled), (error) => done(String(error)));`,
      join(app.dataHome, 'lane.tessoly-backup'),
    );
    assert.deepEqual(outcome.map(([name]) => name), ['version', 'backup', 'account', 'category', 'list']);
    assert.ok(outcome.every(([, ok]) => ok), JSON.stringify(outcome));
    const [, , categories] = outcome.find(([name]) => name === 'list');
    assert.deepEqual(categories.map((c) => c.name), ['阅读']);
  } finally {
    await app.dispose();
  }
});

test('a reply of megabytes reaches the page whole, and so does the small one after it', async () => {
  const app = await App.launch();
  try {
    const outcome = await app.page.executeAsync(
      `const done = arguments[0];
       const bridge = window.__TESSOLY_BRIDGE__;
       (async () => {
         await bridge.invoke('create_account', { input: { username: 'large', password: 'secret1' } });
         const notes = '长备注'.repeat(100000);
         for (let i = 0; i < 4; i += 1) {
           await bridge.invoke('save_user_task', { input: { title: '事项 ' + i, categoryId: null, plannedDate: null,
             plannedTime: null, plannedEndTime: null, scheduleKind: 'all_day', priority: 'not_urgent_not_important',
             repeatRule: '{"kind":"none"}', occurrenceOverrides: '{}', reminderOffsets: [], parentTaskId: null,
             failureReason: null, notes } });
         }
         const [tasks, categories] = await Promise.all([
           bridge.invoke('list_user_tasks', { query: { includeCompleted: true } }),
           bridge.invoke('list_user_categories'),
         ]);
         return { count: tasks.length, whole: tasks.every((t) => t.notes === notes), categories };
       })().then(done, (error) => done(String(error)));`,
    );
    assert.deepEqual(outcome, { count: 4, whole: true, categories: [] });
  } finally {
    await app.dispose();
  }
});
