// End-to-end: one task through the editor of the real program, from creation with a time, a weekly
// repeat and reminders, through an edit and the completion of one occurrence, to its deletion;
// each step checked on the board, in the week view and in the host's own records. Child rows are
// dragged with the real pointer (X events through xdotool, so that GTK runs its own drag and drop).
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { App, ENTER, ESCAPE, by, dragWithPointer } from './app_driver.mjs';

const NAV = (name) => `//nav[@aria-label="主导航"]//button[@aria-label="${name}"]`;
const EDITOR = '//form[@aria-label="编辑事项"]';
const ROW = (label) => `${EDITOR}//button[contains(@class, "te-row")][.//span[normalize-space()="${label}"]]`;
const SHEET = (label) => `//*[@aria-label="${label}"]`;
const BOARD_CARD = (id) => `//article[@data-task-id="${id}"]`;
const CHILD_FIELD = (n) => `(${EDITOR}//input[@placeholder="子事项"])[${n}]`;
const WEEK_CARD = (date, id) => `//div[@data-date="${date}"]//button[@data-task-id="${id}"]`;

async function invoke(app, command, args = {}) {
  const answer = await app.page.invoke(command, args);
  assert.equal(answer.ok, true, JSON.stringify(answer));
  return answer.value;
}

const all_tasks = (app) => invoke(app, 'list_user_tasks', { query: { includeCompleted: true } });

// Waits until the host's records satisfy `check`, which answers a value once they do.
async function host_reaches(app, check, what) {
  const end = Date.now() + 10000;
  for (;;) {
    const tasks = await all_tasks(app);
    const value = check(tasks);
    if (value) return value;
    if (Date.now() > end) throw new Error(`the host never had ${what}: ${JSON.stringify(tasks)}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// Setting reminders asks for the notification permission unless the desktop already allows them
// (the shell settles the page's permission when it loads).
async function answer_permission_dialog(app) {
  const permission = await app.page.execute('return Notification.permission');
  if (permission === 'granted') return;
  await app.find('//*[@role="alertdialog"][.//h2[normalize-space()="需要开启系统通知" or normalize-space()="允许系统通知" or normalize-space()="系统通知服务未运行"]]');
  await app.click(by.button('暂不启用'));
  await app.waitGone('//*[@role="alertdialog"]');
}

// A new account with the category 工作 on the board; `more` adds records of the category before the
// board loads them, and its answer is this function's.
async function start_with_category(app, more = async () => null) {
  await app.submitAuthForm('xiaoming', 'secret1', '创建并开始记录');
  await app.find(by.heading('全部事项'));
  const category = await invoke(app, 'save_user_category', { input: { name: '工作', color: '#4D82D5', icon: 'book-open', sortOrder: 0 } });
  const made = await more(category);
  await app.click(NAV('我的一周'));
  await app.click(NAV('全部事项'));
  return made;
}

const overrides_of = (task) => JSON.parse(task.occurrenceOverrides);

// A point of the `index`th child row in screen coordinates: `x` px from its left edge and `y` from its top.
const child_point = (app, index, x, y) =>
  app.page.execute(
    `const r = document.querySelectorAll('.tc-row')[arguments[0]].getBoundingClientRect();
     return [Math.round(r.left + arguments[1] + window.screenX), Math.round(r.top + arguments[2] + window.screenY)];`,
    index,
    x,
    y,
  );
const CHILD_TITLES = '[...document.querySelectorAll(\'input[placeholder="子事项"]\')].map((f) => f.value)';

// Waits until the host lists the task's children with these titles, in this order.
async function host_children(app, parentTaskId, titles) {
  const end = Date.now() + 10000;
  for (;;) {
    const children = await invoke(app, 'list_user_task_children', { parentTaskId, occurrenceDate: null });
    if (JSON.stringify(children.map((c) => c.title)) === JSON.stringify(titles)) return children;
    if (Date.now() > end) throw new Error(`the host never had the children ${titles}: ${JSON.stringify(children)}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

test('a weekly task with reminders is created, edited and completed once, then deleted', async () => {
  const app = await App.launch();
  try {
    await start_with_category(app);

    // Create: a time, a weekly repeat and two reminders.
    await app.click(by.button('在此分类新增事项'));
    await app.type(`${EDITOR}//input[@placeholder="输入事项名称"]`, '周会');
    await app.click(ROW('日期与时间'));
    await app.click('//section[@aria-label="日期与时间"]//button[@role="tab"][normalize-space()="时间点"]');
    await app.click('//section[@aria-label="日期与时间"]//button[normalize-space()="保存"]');
    await app.find(`${ROW("提醒")}//span[starts-with(normalize-space(), "准时提醒")]`);
    await answer_permission_dialog(app);
    await app.click(ROW('提醒'));
    await app.click(`${SHEET('设置提醒')}//button[normalize-space()="提前 5 分钟"]`);
    await app.click(`${SHEET('设置提醒')}//button[normalize-space()="保存"]`);
    await app.waitGone(SHEET('设置提醒'));
    await answer_permission_dialog(app);
    await app.click(ROW('重复'));
    await app.click(`${SHEET('选择重复')}//button[@role="option"][.//span[normalize-space()="每周"]]`);
    await app.click(by.button('保存规则'));
    await app.find(`${ROW('重复')}//span[normalize-space()="每周"]`);
    await app.press(ESCAPE);
    await app.waitGone(EDITOR);

    const created = await host_reaches(
      app,
      (tasks) => tasks.find((t) => t.title === '周会' && JSON.parse(t.repeatRule).kind === 'weekly'),
      'the weekly task',
    );
    assert.equal(created.scheduleKind, 'point');
    assert.deepEqual(created.reminderOffsets, [0, 5]);
    assert.match(created.plannedTime, /^\d{2}:\d{2}$/);
    const date = created.plannedDate;
    const occurrence = `${created.id}@${date}`;
    await app.find(BOARD_CARD(created.id));

    // Edit this week's occurrence only.
    await app.click(NAV('我的一周'));
    await app.click(WEEK_CARD(date, occurrence));
    await app.type(`${EDITOR}//input[@placeholder="输入事项名称"]`, '周会（本次改到会议室）');
    await app.press(ESCAPE);
    await app.waitGone(EDITOR);
    const edited = await host_reaches(
      app,
      (tasks) => tasks.find((t) => t.id === created.id && overrides_of(t)[date]?.title === '周会（本次改到会议室）'),
      'the occurrence edit',
    );
    assert.equal(edited.title, '周会');
    await app.find(`${WEEK_CARD(date, occurrence)}[.//span[normalize-space()="周会（本次改到会议室）"]]`);

    // Complete it from the editor's status button.
    await app.click(WEEK_CARD(date, occurrence));
    await app.click(`${EDITOR}//button[@aria-label="待完成，点击标记为已完成"]`);
    await app.waitGone(EDITOR);
    await host_reaches(app, (tasks) => overrides_of(tasks.find((t) => t.id === created.id))[date]?.status === 'done', 'the done occurrence');
    await app.click(by.button('显示已完成/已失败'));
    await app.find(`${WEEK_CARD(date, occurrence)}[contains(@class, "schedule-card--done")]`);

    // Three child rows of the series, reordered with the real pointer: the last by its handle, then
    // the last again by the row's edge beside its handle, each dropped on the upper half of the
    // first row and so put before it.
    await app.click(NAV('全部事项'));
    await app.click(BOARD_CARD(created.id));
    await app.click(`${EDITOR}//button[normalize-space()="添加子事项"]`);
    await app.type(CHILD_FIELD(1), '订会议室');
    await app.press(ENTER);
    await app.type(CHILD_FIELD(2), '准备议程');
    await app.press(ENTER);
    await app.type(CHILD_FIELD(3), '发会议纪要');
    await dragWithPointer(await child_point(app, 2, 14, 20), await child_point(app, 0, 40, 3));
    await app.page.waitFor(`return JSON.stringify(${CHILD_TITLES}) === '["发会议纪要","订会议室","准备议程"]'`);
    await dragWithPointer(await child_point(app, 2, 3, 20), await child_point(app, 0, 40, 3));
    await app.page.waitFor(`return JSON.stringify(${CHILD_TITLES}) === '["准备议程","发会议纪要","订会议室"]'`);
    await app.press(ESCAPE);
    await app.waitGone(EDITOR);
    const children = await host_children(app, created.id, ['准备议程', '发会议纪要', '订会议室']);
    assert.deepEqual(children.map((c) => c.sortOrder), [0, 1, 2]);

    // Delete the whole task from the board, after a yes in the page.
    await app.click(NAV('全部事项'));
    await app.click(BOARD_CARD(created.id));
    await app.click(`${EDITOR}//button[normalize-space()="删除"]`);
    await app.find('//*[@role="alertdialog"][contains(normalize-space(), "确定删除这个事项吗？")]');
    await app.click('//*[@role="alertdialog"]//button[normalize-space()="确定"]');
    await app.find(by.text('事项已删除'));
    await app.waitGone('//*[@role="alertdialog"]');
    await app.waitGone(EDITOR);
    await app.waitGone(BOARD_CARD(created.id));
    assert.deepEqual(await all_tasks(app), []);
    await app.click(NAV('我的一周'));
    await app.find(by.heading('我的一周'));
    await app.waitGone(WEEK_CARD(date, occurrence));
  } finally {
    await app.dispose();
  }
});

// Enter in the title field saves in every state of the editor, with a real key press: the form has
// more than one text field once it holds a child row or the progress field, so the browser's own
// submission on Enter never comes.
test('Enter in the title saves a new task and a saved one with a child row, and says what is missing', async () => {
  const app = await App.launch();
  try {
    await start_with_category(app);
    const title = `${EDITOR}//input[@placeholder="输入事项名称"]`;

    // A new task with a child row: Enter in its title writes both, and the editor stays open.
    await app.click(by.button('在此分类新增事项'));
    await app.click(`${EDITOR}//button[normalize-space()="添加子事项"]`);
    await app.type(CHILD_FIELD(1), '订会议室');
    await app.type(title, '周会');
    await app.press(ENTER);
    const created = await host_reaches(app, (tasks) => tasks.find((t) => t.title === '周会' && !t.parentTaskId), 'the new task');
    await host_children(app, created.id, ['订会议室']);
    await app.find(EDITOR);

    // The saved task, now showing its progress field and child row: Enter saves the new title.
    await app.type(title, '周会（改到周四）');
    await app.press(ENTER);
    await host_reaches(app, (tasks) => tasks.find((t) => t.id === created.id && t.title === '周会（改到周四）'), 'the new title');
    await app.find(EDITOR);

    // An empty title is refused with its message (emptied by keys, so the focus stays in the field).
    await app.page.call('POST', `/element/${await app.find(title)}/value`, { text: '\uE009a\uE009\uE003' });
    await app.press(ENTER);
    await app.find(`//*[@role="alert"][normalize-space()="请输入事项名称"]`);
  } finally {
    await app.dispose();
  }
});

// Two details of the editor as WebKitGTK draws them: a nested dialog fades out over 180 ms, as the
// editor does, and a child row added at the end of a long list comes into view with the
// "添加子事项" button under it.
test('a nested dialog fades out, and a new last child row shows with the add button', async () => {
  const app = await App.launch();
  try {
    const task = await start_with_category(app, async (category) => {
      const saved = await invoke(app, 'save_user_task', { input: { title: '搬家', notes: '', categoryId: category.id } });
      const children = Array.from({ length: 14 }, (_, i) => ({ title: `箱子 ${i + 1}`, status: 'todo', sortOrder: i }));
      await invoke(app, 'sync_user_task_children', { input: { parentTaskId: saved.id, occurrenceDate: null, children, deletedIds: [] } });
      return saved;
    });
    await app.click(BOARD_CARD(task.id));

    await app.click(`${EDITOR}//button[normalize-space()="添加子事项"]`);
    await app.page.waitFor(`return document.activeElement === [...document.querySelectorAll('input[placeholder="子事项"]')].at(-1)`);
    const shown = await app.page.execute(`
      const body = document.querySelector('.te-body').getBoundingClientRect();
      const add = document.querySelector('.tc-add').getBoundingClientRect();
      return body.bottom - add.bottom;`);
    assert.ok(shown >= -1, `the add button ends ${-shown} px below the editor body`);

    await app.click(ROW('重复'));
    await app.find(SHEET('选择重复'));
    await app.page.execute(`
      const sheet = document.querySelector('[aria-label="选择重复"]').closest('.es-backdrop');
      const fade = (window.__fade = {});
      new MutationObserver(() => {
        if (fade.start === undefined && sheet.classList.contains('te-leave-active')) fade.start = performance.now();
        if (fade.end === undefined && !sheet.isConnected) fade.end = performance.now();
      }).observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['class'] });`);
    await app.click(`${SHEET('选择重复')}//button[normalize-space()="取消"]`);
    await app.waitGone(SHEET('选择重复'));
    const fade = await app.page.execute('return window.__fade');
    assert.ok(fade.start !== undefined, 'the dialog never faded');
    assert.ok(fade.end - fade.start >= 150, `the dialog faded in ${fade.end - fade.start} ms`);
    await app.find(EDITOR);
  } finally {
    await app.dispose();
  }
});
