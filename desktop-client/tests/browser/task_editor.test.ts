// The task editor in Chromium on the fake shell: a new task with child rows reordered natively by
// the row and by the handle, a schedule, reminders and a repeat set through the dialogs, and what
// the shell was sent for it; and drops that did not come from a row drag of the list.
import { describe, expect, inject, it } from 'vitest';
import type { Locator, Page } from 'playwright-core';
import type { CategoryView, TaskChildrenInput, TaskInput } from '../../src/records/types';
import { make_task } from '../support/tasks';
import { chromium_for_file } from './chromium';
import { bridge_calls, install_fake_shell, type FakeShellConfig } from './fake_shell';

const browser = chromium_for_file();
const baseUrl = inject('baseUrl');

const HEALTH: CategoryView = { id: 'cat-1', name: '健康', color: '#13A66A', icon: 'heart-pulse', sortOrder: 0 };
// A Monday morning, so that the schedule the picker fills in is known.
const NOW = new Date(2026, 4, 4, 9, 10);

async function open_board(config: Partial<FakeShellConfig>): Promise<Page> {
  // Notifications allowed (a notification service runs), so that setting reminders asks nothing.
  const context = await browser().newContext({ viewport: { width: 1360, height: 900 }, permissions: ['notifications'] });
  const page = await context.newPage();
  await page.clock.setFixedTime(NOW);
  await install_fake_shell(page, { needsSetup: false, signedIn: true, categories: [HEALTH], notificationService: true, ...config });
  await page.goto(baseUrl);
  await page.getByRole('heading', { name: '全部事项' }).waitFor();
  return page;
}

const calls_of = async (page: Page, cmd: string) =>
  (await bridge_calls(page)).filter((c) => c.cmd === cmd).map((c) => c.args as Record<string, unknown>);
const editor_of = (page: Page) => page.getByRole('dialog', { name: '编辑事项' });
const child_titles = (editor: Locator) =>
  editor.locator('input[aria-label="子事项名称"]').evaluateAll((fields) => fields.map((f) => (f as HTMLInputElement).value));

// Waits for a children save whose titles are in `order`, and answers it.
async function children_saved(page: Page, order: string[]): Promise<TaskChildrenInput> {
  const handle = await page.waitForFunction((titles) => {
    const calls = (window as unknown as { __bridgeCalls: { cmd: string; args: { input: TaskChildrenInput } }[] }).__bridgeCalls;
    return calls.find(
      (c) => c.cmd === 'sync_user_task_children' && JSON.stringify(c.args.input.children.map((x) => x.title)) === JSON.stringify(titles),
    )?.args.input;
  }, order, { timeout: 10_000 });
  return (await handle.jsonValue()) as TaskChildrenInput;
}

// The middle of the row's left padding, where a native drag takes the row and not its field.
const row_grip = { x: 3, y: 12 };

describe('the task editor', () => {
  it('saves a new task with reordered children, a schedule, reminders and a repeat', async () => {
    const page = await open_board({ tasks: [] });
    await page.getByRole('button', { name: '在此分类新增事项' }).click();
    const editor = editor_of(page);
    await editor.getByPlaceholder('输入事项名称').fill('搬家');

    await editor.getByRole('button', { name: '添加子事项' }).click();
    const fields = editor.getByPlaceholder('子事项');
    await fields.nth(0).fill('打包');
    await fields.nth(0).press('Enter');
    await fields.nth(1).fill('叫车');
    await fields.nth(1).press('Enter');
    await fields.nth(2).fill('搬运');
    // A press on the section heading is outside every field: the last title is saved.
    await editor.getByRole('heading', { name: '子事项' }).click();
    await children_saved(page, ['打包', '叫车', '搬运']);

    // A mouse drag inside a title field selects its text and moves no row.
    const box = (await fields.nth(1).boundingBox())!;
    await page.mouse.move(box.x + 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width - 2, box.y + box.height / 2, { steps: 5 });
    await page.mouse.up();
    expect(await fields.nth(1).evaluate((f: HTMLInputElement) => f.value.slice(f.selectionStart!, f.selectionEnd!))).toBe('叫车');
    expect(await child_titles(editor)).toEqual(['打包', '叫车', '搬运']);

    // Natively by the row: the last row dropped on the upper half of the first goes before it.
    const rows = editor.locator('.tc-row');
    await rows.nth(2).dragTo(rows.nth(0), { sourcePosition: row_grip, targetPosition: { x: 100, y: 4 } });
    await children_saved(page, ['搬运', '打包', '叫车']);
    expect(await child_titles(editor)).toEqual(['搬运', '打包', '叫车']);

    // By the handle: the second row released on the lower half of the last goes after it.
    const handle = (await rows.nth(1).getByRole('button', { name: '拖动调整顺序' }).boundingBox())!;
    const last = (await rows.nth(2).boundingBox())!;
    await page.mouse.move(handle.x + handle.width / 2, handle.y + handle.height / 2);
    await page.mouse.down();
    await page.mouse.move(last.x + 100, last.y + last.height - 3, { steps: 8 });
    await page.mouse.up();
    const reordered = await children_saved(page, ['搬运', '叫车', '打包']);

    // A time today with the reminder on time, five minutes before as well, and every week.
    await editor.getByRole('button', { name: /日期与时间/ }).click();
    const picker = page.getByRole('region', { name: '日期与时间' });
    await picker.getByRole('tab', { name: '时间点' }).click();
    await picker.getByRole('button', { name: '保存', exact: true }).click();
    await editor.getByText('准时提醒').waitFor();
    await editor.getByRole('button', { name: /提醒/ }).click();
    await page.getByRole('button', { name: '提前 5 分钟' }).click();
    await page.getByRole('dialog', { name: '设置提醒' }).getByRole('button', { name: '保存', exact: true }).click();
    await editor.getByRole('button', { name: /重复/ }).click();
    await page.getByRole('option', { name: '每周 每周同一天' }).click();
    await page.getByRole('button', { name: '保存规则' }).click();
    await editor.getByRole('button', { name: /重复/ }).getByText('每周', { exact: true }).waitFor();
    await page.keyboard.press('Escape');
    await editor.waitFor({ state: 'detached' });
    await page.locator('[data-task-id="task-1"]').getByText('搬家').waitFor();

    const saves = (await calls_of(page, 'save_user_task')).map((a) => a.input as TaskInput);
    expect(saves[0]!.id).toBeNull();
    expect(saves.slice(1).every((input) => input.id === 'task-1')).toBe(true);
    expect(saves.at(-1)).toEqual({
      id: 'task-1',
      title: '搬家',
      categoryId: 'cat-1',
      plannedDate: '2026-05-04',
      plannedTime: '09:10',
      plannedEndTime: null,
      scheduleKind: 'point',
      priority: 'not_urgent_not_important',
      repeatRule: '{"interval":1,"endMode":"never","kind":"weekly"}',
      occurrenceOverrides: '{}',
      reminderOffsets: [0, 5],
      parentTaskId: null,
      failureReason: null,
      notes: '',
    });
    const ids = Object.fromEntries(
      (await calls_of(page, 'sync_user_task_children'))
        .flatMap((a) => (a.input as TaskChildrenInput).children)
        .filter((c) => c.id)
        .map((c) => [c.title, c.id]),
    );
    expect(reordered).toEqual({
      parentTaskId: 'task-1',
      occurrenceDate: null,
      children: [
        { id: ids['搬运'], title: '搬运', status: 'todo', sortOrder: 0 },
        { id: ids['叫车'], title: '叫车', status: 'todo', sortOrder: 1 },
        { id: ids['打包'], title: '打包', status: 'todo', sortOrder: 2 },
      ],
      deletedIds: [],
    });
    expect(new Set(Object.values(ids)).size).toBe(3);
    await page.context().close();
  });

  // Text dragged in from another program is dropped on the list after a row drag that ended
  // outside it, or while a row drag whose end the page never saw is still marked.
  it.each([
    { name: 'after a row drag that ended outside the list', ended: true },
    { name: 'while a row drag of the list is marked', ended: false },
  ])('moves no row for a drop of outside text $name', async ({ ended }) => {
    const task = make_task({ id: 'trip', title: '出游', plannedDate: null });
    const children = ['订票', '订酒店', '收拾行李'].map((title, sortOrder) =>
      make_task({ id: `c${sortOrder}`, title, sortOrder, parentTaskId: 'trip', plannedDate: null }),
    );
    const page = await open_board({ tasks: [task, ...children] });
    await page.locator('[data-task-id="trip"] .board-card-body').click();
    const editor = editor_of(page);
    const rows = editor.locator('.tc-row');
    await rows.nth(2).waitFor();
    if (ended) {
      await rows.nth(2).dragTo(editor.getByPlaceholder('输入事项名称'), { sourcePosition: row_grip });
      // Its end was heard: the row is no longer drawn as dragged.
      await editor.locator('.tc-row--dragging').waitFor({ state: 'detached', timeout: 5000 });
    } else {
      await rows.nth(2).dispatchEvent('dragstart', { dataTransfer: await page.evaluateHandle(() => new DataTransfer()) });
    }
    await page.evaluate(() => {
      const data = new DataTransfer();
      data.setData('text/plain', 'dragged in from another program');
      // On the upper half of the first row, where the last row would go if it were dragged.
      const target = document.querySelector('.tc-row')!;
      const box = target.getBoundingClientRect();
      const at = { clientX: box.left + 100, clientY: box.top + 3 };
      for (const type of ['dragenter', 'dragover', 'drop']) {
        target.dispatchEvent(new DragEvent(type, { dataTransfer: data, bubbles: true, cancelable: true, ...at }));
      }
    });
    // A tick is saved with the order as it was.
    await rows.nth(0).getByRole('button', { name: '标记子事项为已完成' }).click();
    const saved = await children_saved(page, ['订票', '订酒店', '收拾行李']);
    expect(saved.children.map((c) => [c.id, c.status])).toEqual([
      ['c0', 'done'],
      ['c1', 'todo'],
      ['c2', 'todo'],
    ]);
    expect(await calls_of(page, 'sync_user_task_children')).toHaveLength(1);
    await page.context().close();
  });
});
