// End-to-end: a category made on the categories screen gets its column on the board, and deleting
// it asks in the page's own dialog before the host removes it; a card dragged with the real pointer
// (X events through xdotool, so that GTK runs its own drag and drop) moves its task to another day.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { App, by, dragWithPointer, screenCentre } from './app_driver.mjs';

const NAV = (name) => `//nav[@aria-label="主导航"]//button[@aria-label="${name}"]`;
const COLUMN = (name) => `//section[contains(@class, "board-column")][.//h2[normalize-space()="${name}"]]`;
const EMPTY_LIST = '还没有分类。先为工作、生活或兴趣添加一个分类。';

async function categories(app) {
  const answer = await app.page.invoke('list_user_categories');
  assert.equal(answer.ok, true, JSON.stringify(answer));
  return answer.value;
}

test('a new category shows as a board column and is deleted after a yes in the page', async () => {
  const app = await App.launch();
  try {
    await app.submitAuthForm('xiaoming', 'secret1', '创建并开始记录');
    await app.find(by.heading('全部事项'));

    await app.click(NAV('分类管理'));
    await app.find(by.text(EMPTY_LIST));
    await app.click(by.button('新增分类'));
    await app.type(by.field('例如：阅读'), '阅读');
    await app.click(by.button('学习成长'));
    await app.click(by.button('保存分类'));
    await app.find(by.text('分类已保存'));
    const [saved] = await categories(app);
    assert.deepEqual({ name: saved.name, icon: saved.icon, color: saved.color }, { name: '阅读', icon: 'book-open', color: '#4D82D5' });

    await app.click(NAV('全部事项'));
    await app.find(COLUMN('阅读'));
    await app.find(`${COLUMN('阅读')}//*[normalize-space(text())="拖入事项，或点击上方加号"]`);

    await app.click(NAV('分类管理'));
    await app.click(by.button('删除分类'));
    await app.find('//*[@role="alertdialog"][contains(normalize-space(), "删除“阅读”后，关联事项将变为未分类。是否继续？")]');
    await app.click('//*[@role="alertdialog"]//button[normalize-space()="取消"]');
    await app.waitGone('//*[@role="alertdialog"]');
    assert.equal((await categories(app)).length, 1);

    await app.click(by.button('删除分类'));
    await app.click('//*[@role="alertdialog"]//button[normalize-space()="删除"]');
    await app.find(by.text('分类已删除，关联事项已保留'));
    await app.find(by.text(EMPTY_LIST));
    assert.deepEqual(await categories(app), []);

    await app.click(NAV('全部事项'));
    await app.find(by.heading('全部事项'));
    await app.waitGone(COLUMN('阅读'));
  } finally {
    await app.dispose();
  }
});

test('a card dragged with the pointer in the month view moves its task to the day it was dropped on', async () => {
  const app = await App.launch();
  try {
    await app.submitAuthForm('xiaoming', 'secret1', '创建并开始记录');
    await app.find(by.heading('全部事项'));
    const invoke = async (cmd, args) => {
      const answer = await app.page.invoke(cmd, args);
      assert.equal(answer.ok, true, JSON.stringify(answer));
      return answer.value;
    };
    // Next month's 10th and 20th: both ahead, so no roll-forward of overdue tasks moves them.
    const next = await app.page.execute(
      'const d = new Date(); const m = new Date(d.getFullYear(), d.getMonth() + 1, 1); return [m.getFullYear(), m.getMonth() + 1];',
    );
    const day = (n) => `${next[0]}-${String(next[1]).padStart(2, '0')}-${n}`;
    const category = await invoke('save_user_category', {
      input: { name: '工作', color: '#4D82D5', icon: 'briefcase-business', sortOrder: 0 },
    });
    const task = await invoke('save_user_task', { input: { title: '写周报', categoryId: category.id, plannedDate: day(10), notes: '' } });

    await app.click(NAV('我的一月'));
    await app.click(by.button('下一个月'));
    const card = `[data-date="${day(10)}"] [data-task-id="${task.id}"]`;
    await app.find(`//*[@data-date="${day(10)}"]//*[@data-task-id="${task.id}"]`);
    await dragWithPointer(await screenCentre(app, card), await screenCentre(app, `.month-cell[data-date="${day(20)}"]`));

    await app.find(`//*[@data-date="${day(20)}"]//*[@data-task-id="${task.id}"]`);
    const tasks = await invoke('list_user_tasks', { query: { includeCompleted: true } });
    assert.equal(tasks.find((t) => t.id === task.id).plannedDate, day(20));
  } finally {
    await app.dispose();
  }
});
