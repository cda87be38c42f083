// End-to-end: a category made on the categories screen gets its column on the board, and deleting
// it asks in the page's own dialog before the host removes it.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { App, by } from './app_driver.mjs';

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
