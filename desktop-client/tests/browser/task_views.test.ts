// The task views and the categories screen in Chromium, on the fake shell's categories and tasks:
// native drag and drop, the overflow panel's place, the show-completed flag over a reload and the
// page's own yes/no dialog.
import { describe, expect, inject, it } from 'vitest';
import type { Page } from 'playwright-core';
import { add_days, month_grid, today_text, week_dates } from '../../src/domain/dates';
import type { CategoryView, TaskItem } from '../../src/records/types';
import { make_task, repeating_task } from '../support/tasks';
import { chromium_for_file } from './chromium';
import { bridge_calls, install_fake_shell, type FakeShellConfig } from './fake_shell';

const browser = chromium_for_file();
const baseUrl = inject('baseUrl');

const HEALTH: CategoryView = { id: 'cat-1', name: '健康', color: '#13A66A', icon: 'heart-pulse', sortOrder: 0 };
const [MONDAY, , WEDNESDAY] = week_dates(today_text());

async function open_view(
  view: string,
  config: Partial<FakeShellConfig>,
  size = { width: 1360, height: 900 },
): Promise<Page> {
  const context = await browser().newContext({ viewport: size });
  const page = await context.newPage();
  await install_fake_shell(page, { needsSetup: false, signedIn: true, categories: [HEALTH], ...config });
  await page.goto(baseUrl);
  await page.getByRole('heading', { name: '全部事项' }).waitFor();
  if (view !== '全部事项') {
    await page.getByRole('navigation', { name: '主导航' }).getByRole('button', { name: view }).click();
    await page.getByRole('heading', { name: view, level: 1 }).waitFor();
  }
  return page;
}

const card = (page: Page, date: string, id: string) => page.locator(`[data-date="${date}"] [data-task-id="${id}"]`);
const calls_of = async (page: Page, cmd: string) =>
  (await bridge_calls(page)).filter((c) => c.cmd === cmd).map((c) => c.args as Record<string, unknown>);

describe('drag and drop in the week view', () => {
  it('drags a card from Monday to Wednesday with reschedule_user_task', async () => {
    const page = await open_view('我的一周', { tasks: [make_task({ id: 'report', title: '写周报', plannedDate: MONDAY! })] });
    await card(page, MONDAY!, 'report').dragTo(page.locator(`.week-day[data-date="${WEDNESDAY}"]`));
    await card(page, WEDNESDAY!, 'report').waitFor();
    expect(await calls_of(page, 'reschedule_user_task')).toEqual([{ taskId: 'report', plannedDate: WEDNESDAY }]);
    await page.context().close();
  });

  it('moves an occurrence away and back through its overrides', async () => {
    const series = repeating_task({ kind: 'weekly' }, add_days(MONDAY!, -7), { id: 'swim', title: '游泳' });
    const page = await open_view('我的一周', { tasks: [series] });
    const id = `swim@${MONDAY}`;
    await card(page, MONDAY!, id).dragTo(page.locator(`.week-day[data-date="${WEDNESDAY}"]`));
    await card(page, WEDNESDAY!, id).waitFor();
    expect(await card(page, MONDAY!, id).count()).toBe(0);

    await card(page, WEDNESDAY!, id).dragTo(page.locator(`.week-day[data-date="${MONDAY}"]`));
    await card(page, MONDAY!, id).waitFor();
    expect(await card(page, WEDNESDAY!, id).count()).toBe(0);
    const saved = (await calls_of(page, 'save_user_task')).map((a) => JSON.parse((a.input as TaskItem).occurrenceOverrides));
    expect(saved).toEqual([
      { [MONDAY!]: { deleted: true, plannedDate: WEDNESDAY } },
      { [MONDAY!]: { plannedDate: MONDAY } },
    ]);
    await page.context().close();
  });

  it('moves nothing when something from outside is dropped after a drag that ended nowhere', async () => {
    const page = await open_view('我的一周', { tasks: [make_task({ id: 'report', plannedDate: MONDAY! })] });
    await card(page, MONDAY!, 'report').dragTo(page.getByRole('heading', { name: '我的一周' }));
    await page.evaluate((date) => {
      const data = new DataTransfer();
      data.setData('text/plain', 'dragged in from another program');
      const target = document.querySelector(`.week-day[data-date="${date}"]`)!;
      for (const type of ['dragenter', 'dragover', 'drop']) {
        target.dispatchEvent(new DragEvent(type, { dataTransfer: data, bubbles: true, cancelable: true }));
      }
    }, WEDNESDAY);
    // The list reload after a move would be the next call; a toggle proves the page went on.
    await page.getByRole('button', { name: '显示已完成/已失败' }).click();
    await page.getByRole('button', { name: '隐藏已完成/已失败' }).waitFor();
    expect(await calls_of(page, 'reschedule_user_task')).toEqual([]);
    expect(await card(page, MONDAY!, 'report').count()).toBe(1);
    await page.context().close();
  });
});

describe('the board', () => {
  it('moves a card to another column with a full save', async () => {
    const WORK: CategoryView = { id: 'cat-2', name: '工作', color: '#4D82D5', icon: 'briefcase-business', sortOrder: 1 };
    const page = await open_view('全部事项', {
      categories: [HEALTH, WORK],
      tasks: [make_task({ id: 'report', title: '写周报', categoryId: 'cat-1' })],
    });
    await page.locator('[data-category-id="cat-1"] [data-task-id="report"]').dragTo(page.locator('[data-category-id="cat-2"]'));
    await page.locator('[data-category-id="cat-2"] [data-task-id="report"]').waitFor();
    expect((await calls_of(page, 'save_user_task')).map((a) => (a.input as TaskItem).categoryId)).toEqual(['cat-2']);
    expect(await calls_of(page, 'save_user_last_task_category')).toEqual([{ categoryId: 'cat-2' }]);
    await page.context().close();
  });
});

describe('long lists', () => {
  // Columns and days draw the cards in sight and more as they scroll; every card must be reachable.
  const many = (count: number, fields: Partial<TaskItem>) =>
    Array.from({ length: count }, (_, i) => make_task({ id: `t${i}`, title: `事项${i}`, sortOrder: i, ...fields }));
  const drawn = (page: Page, list: string) => page.locator(`${list} [data-task-id]`).count();

  it.each([
    { view: '全部事项', list: '[data-category-id="cat-1"]', scroller: '[data-category-id="cat-1"] .board-column-cards', fields: { categoryId: 'cat-1' } },
    { view: '我的一周', list: `.week-day[data-date="${MONDAY}"]`, scroller: '.view-body', fields: { plannedDate: MONDAY } },
  ])('$view reaches the last of 300 cards by scrolling, and stays there', async ({ view, list, scroller, fields }) => {
    const page = await open_view(view, { tasks: many(300, fields) });
    await page.locator(`${list} [data-task-id="t0"]`).waitFor();
    expect(await drawn(page, list)).toBeLessThan(100);
    if (view === '全部事项') expect(await page.locator(`${list} .board-column-count`).textContent()).toBe('300');

    // A jump to the end draws every card up to it and keeps the place.
    await page.locator(scroller).evaluate((element) => element.scrollTo(0, element.scrollHeight));
    const last = page.locator(`${list} [data-task-id="t299"]`);
    await last.waitFor();
    await page.waitForFunction((selector) => {
      const element = document.querySelector(selector)!;
      return element.scrollTop + element.clientHeight >= element.scrollHeight - 2;
    }, scroller);
    const [box, frame] = [await last.boundingBox(), await page.locator(scroller).boundingBox()];
    expect(box!.y + box!.height).toBeLessThanOrEqual(frame!.y + frame!.height + 1);
    expect(box!.y).toBeGreaterThanOrEqual(frame!.y);
    const ids = await page.locator(`${list} [data-task-id]`).evaluateAll((cards) => cards.map((c) => c.getAttribute('data-task-id')));
    expect(ids).toEqual(Array.from({ length: 300 }, (_, i) => `t${i}`));
    await page.context().close();
  });

  it('lets the keyboard walk past the cards drawn at first', async () => {
    const page = await open_view('全部事项', { tasks: many(300, { categoryId: 'cat-1' }) });
    await page.locator('[data-task-id="t0"]').waitFor();
    const first = await drawn(page, '.board-column');
    await page.locator('[data-task-id="t0"] .board-card-body').focus();
    // Two stops per card: its check button and its body.
    for (let i = 0; i < 2 * first + 4; i += 1) await page.keyboard.press('Tab');
    const focused = await page.evaluate(() => document.activeElement?.closest('[data-task-id]')?.getAttribute('data-task-id'));
    expect(Number(focused?.slice(1))).toBeGreaterThanOrEqual(first);
    await page.context().close();
  });

  it('drags a card drawn after scrolling to another column', async () => {
    const WORK: CategoryView = { id: 'cat-2', name: '工作', color: '#4D82D5', icon: 'briefcase-business', sortOrder: 1 };
    const page = await open_view('全部事项', { categories: [HEALTH, WORK], tasks: many(300, { categoryId: 'cat-1' }) });
    const cards = page.locator('[data-category-id="cat-1"] .board-column-cards');
    await cards.evaluate((element) => element.scrollTo(0, element.scrollHeight));
    const last = page.locator('[data-category-id="cat-1"] [data-task-id="t299"]');
    await last.dragTo(page.locator('[data-category-id="cat-2"]'));
    await page.locator('[data-category-id="cat-2"] [data-task-id="t299"]').waitFor();
    expect((await calls_of(page, 'save_user_task')).map((a) => (a.input as TaskItem).id)).toEqual(['t299']);
    await page.context().close();
  });
});

describe('the board scrolled sideways', () => {
  const categories = Array.from({ length: 20 }, (_, i): CategoryView => ({
    id: `cat-${i}`, name: `分类${i}`, color: '#4D82D5', icon: 'heart-pulse', sortOrder: i,
  }));
  const twenty_each = (of: CategoryView[]) =>
    of.flatMap((c, i) =>
      Array.from({ length: 20 }, (_, j) => make_task({ id: `t${i}-${j}`, title: `事项${i}-${j}`, categoryId: c.id, sortOrder: j })),
    );

  it('draws the cards of a far column as it comes near, keeping the place and the column', async () => {
    const page = await open_view('全部事项', { categories, tasks: twenty_each(categories) });
    await page.locator('[data-task-id="t0-0"]').waitFor();
    const far = page.locator('[data-category-id="cat-15"]');
    expect(await far.locator('[data-task-id]').count()).toBe(0);
    expect(await far.locator('.board-column-count').textContent()).toBe('20');
    const before = (await far.boundingBox())!;

    const left = await far.evaluate((column: HTMLElement) => {
      const board = column.closest<HTMLElement>('.board-columns')!;
      board.scrollLeft = column.offsetLeft - board.offsetLeft;
      return board.scrollLeft;
    });
    await far.locator('[data-task-id="t15-0"]').waitFor();
    const after = (await far.boundingBox())!;
    expect(after.height).toBe(before.height);
    expect(after.y).toBe(before.y);
    expect(await page.locator('.board-columns').evaluate((board) => board.scrollLeft)).toBe(left);

    await far.locator('[data-task-id="t15-3"]').dragTo(page.locator('[data-category-id="cat-16"]'));
    await page.locator('[data-category-id="cat-16"] [data-task-id="t15-3"]').waitFor();
    expect((await calls_of(page, 'save_user_task')).map((a) => (a.input as TaskItem).categoryId)).toEqual(['cat-16']);
    await page.context().close();
  });

  it('draws a far column\'s cards when the keyboard reaches it, and Tab goes on into them', async () => {
    const page = await open_view('全部事项', { categories, tasks: twenty_each(categories) });
    await page.locator('[data-task-id="t0-0"]').waitFor();
    const far = page.locator('[data-category-id="cat-17"]');
    expect(await far.locator('[data-task-id]').count()).toBe(0);
    await far.getByRole('button', { name: '在此分类新增事项' }).focus();
    await far.locator('[data-task-id="t17-0"]').waitFor();
    await page.keyboard.press('Tab');
    const focused = await page.evaluate(() => document.activeElement?.closest('[data-task-id]')?.getAttribute('data-task-id'));
    expect(focused).toBe('t17-0');
    await page.context().close();
  });
});

describe('the month view', () => {
  // The grid's first cell and its last one (bottom right, where the panel is wider than the cell
  // and must be pushed back inside).
  it.each([
    { name: 'the top left cell', cell: 'first' },
    { name: 'the bottom right cell', cell: 'last' },
  ])('keeps the overflow panel of $name inside the window', async ({ cell }) => {
    const size = { width: 1360, height: 900 };
    const grid = month_grid(today_text());
    const date = (cell === 'first' ? grid[0] : grid.at(-1))!.date;
    const tasks = Array.from({ length: 7 }, (_, i) => make_task({ id: `t${i}`, title: `事项${i}`, plannedDate: date }));
    const page = await open_view('我的一月', { tasks }, size);
    const more = page.locator(`[data-date="${date}"] .month-cell-more`);
    expect(await more.textContent()).toContain('3+');
    await more.hover();
    const panel = page.getByRole('dialog', { name: `${date} 全部事项` });
    await page.waitForFunction(() => {
      const element = document.querySelector('.month-overflow');
      return element && getComputedStyle(element).visibility === 'visible';
    });
    const box = (await panel.boundingBox())!;
    expect(box.x).toBeGreaterThanOrEqual(12);
    expect(box.y).toBeGreaterThanOrEqual(12);
    expect(box.x + box.width).toBeLessThanOrEqual(size.width - 12);
    expect(box.y + box.height).toBeLessThanOrEqual(size.height - 12);
    expect(await panel.locator('[data-task-id]').count()).toBe(7);
    await page.mouse.move(600, 2);
    await panel.waitFor({ state: 'detached' });
    await page.context().close();
  });
});

describe('show-completed', () => {
  it('survives a reload', async () => {
    const tasks = [make_task({ id: 'done', title: '已完成的事', status: 'done', plannedDate: today_text() })];
    const page = await open_view('全部事项', { tasks, persist: true });
    expect(await page.locator('[data-task-id="done"]').count()).toBe(0);
    await page.getByRole('button', { name: '显示已完成/已失败' }).click();
    await page.locator('[data-task-id="done"]').waitFor();
    await page.reload();
    await page.getByRole('button', { name: '隐藏已完成/已失败' }).waitFor();
    await page.locator('[data-task-id="done"]').waitFor();
    await page.context().close();
  });
});

describe('categories', () => {
  it('creates, edits and deletes a category through the in-page dialog', async () => {
    const page = await open_view('分类管理', { categories: [] });
    await page.getByText('还没有分类。先为工作、生活或兴趣添加一个分类。').waitFor();
    await page.getByRole('button', { name: '新增分类' }).click();
    const editor = page.getByRole('dialog', { name: '新建分类' });
    await page.getByPlaceholder('例如：阅读').fill('阅读');
    await editor.getByRole('button', { name: '学习成长' }).click();
    await editor.getByRole('button', { name: '#7457D9' }).click();
    await editor.getByRole('button', { name: '保存分类' }).click();
    await page.getByText('分类已保存').waitFor();
    await page.locator('.category-row', { hasText: '阅读' }).waitFor();
    expect((await calls_of(page, 'save_user_category')).map((a) => a.input)).toEqual([
      { id: null, name: '阅读', color: '#7457D9', icon: 'book-open', sortOrder: 0 },
    ]);

    await page.getByRole('button', { name: '编辑分类' }).click();
    await page.getByRole('dialog', { name: '编辑分类' }).waitFor();
    await page.getByPlaceholder('例如：阅读').fill('读书');
    await page.getByRole('button', { name: '保存分类' }).click();
    await page.locator('.category-row', { hasText: '读书' }).waitFor();

    await page.getByRole('button', { name: '删除分类' }).click();
    const question = page.getByRole('alertdialog');
    expect(await question.textContent()).toContain('删除“读书”后，关联事项将变为未分类。是否继续？');
    await question.getByRole('button', { name: '取消' }).click();
    await question.waitFor({ state: 'detached' });
    expect(await calls_of(page, 'remove_user_category')).toEqual([]);
    await page.getByRole('button', { name: '删除分类' }).click();
    await question.getByRole('button', { name: '删除' }).click();
    await page.getByText('分类已删除，关联事项已保留').waitFor();
    await page.getByText('还没有分类。先为工作、生活或兴趣添加一个分类。').waitFor();
    await page.context().close();
  });
});
