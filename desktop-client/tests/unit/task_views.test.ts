import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import { mount, type VueWrapper } from '@vue/test-utils';
import AppWorkspace from '../../src/layout/AppWorkspace.vue';
import ConfirmDialog from '../../src/layout/ConfirmDialog.vue';
import { create_frame, type Frame } from '../../src/composables/frame';
import { FRAME_KEY } from '../../src/composables/frame_context';
import type { ViewId } from '../../src/domain/views';
import { FakeBridge, flush } from '../support/fake_bridge';
import { make_task, repeating_task } from '../support/tasks';

let bridge: FakeBridge;
let frame: Frame;
let wrapper: VueWrapper | null = null;
let open_editor: MockInstance;

const TODAY = '2026-05-06';
const plain = make_task({ id: 'plain', title: '写周报', categoryId: 'cat-1', plannedDate: TODAY });
const series = repeating_task({ kind: 'daily' }, '2026-05-01', { id: 'run', title: '晨跑', categoryId: 'cat-1' });

beforeEach(async () => {
  bridge = new FakeBridge().install();
  bridge.responders.list_user_categories = () => [{ id: 'cat-1', name: '健康', color: '#13A66A', icon: 'nope', sortOrder: 0 }];
  bridge.responders.list_user_tasks = () => [plain, series];
  frame = create_frame();
  await frame.boot();
  await flush();
  open_editor = vi.spyOn(frame.editor, 'open_task_editor').mockResolvedValue();
});

afterEach(() => {
  wrapper?.unmount();
  wrapper = null;
  frame.dispose();
  FakeBridge.uninstall();
  document.body.innerHTML = '';
});

async function show(view: ViewId) {
  frame.navigation.select_view(view);
  frame.calendar.show_week(TODAY);
  frame.calendar.show_month(TODAY);
  wrapper = mount({ components: { AppWorkspace, ConfirmDialog }, template: '<AppWorkspace /><ConfirmDialog />' }, {
    global: { provide: { [FRAME_KEY]: frame } },
    attachTo: document.body,
  });
  await flush();
  return wrapper;
}

describe('the one way into the task editor', () => {
  it.each([
    { view: 'all', click: '[title="在此分类新增事项"]', request: [{ categoryId: 'cat-1' }] },
    { view: 'all', click: '[data-task-id="plain"]', request: [{ item: plain }] },
    { view: 'week', click: `[data-date="${TODAY}"] [title="新建当天事项"]`, request: [{ date: TODAY }] },
    { view: 'month', click: '[data-date="2026-05-20"] [title="新建当天事项"]', request: [{ date: '2026-05-20' }] },
    { view: 'categories', click: '[aria-label="新建事项"]', request: [] },
  ] as const)('is asked from $view by $click', async ({ view, click, request }) => {
    const page = await show(view);
    await page.find(click).trigger('click');
    expect(open_editor.mock.calls).toEqual([request]);
  });

  it('gets the occurrence of a week card', async () => {
    const page = await show('week');
    await page.find(`[data-task-id="run@${TODAY}"]`).trigger('click');
    expect(open_editor.mock.calls).toEqual([[{ item: expect.objectContaining({ id: `run@${TODAY}`, plannedDate: TODAY, title: '晨跑' }) }]]);
  });
});

describe('the board', () => {
  it('gives a repeating task a marker instead of the check button', async () => {
    const page = await show('all');
    const card = (id: string) => page.find(`[data-task-id="${id}"]`);
    expect(card('run').find('[title="重复事项，请在周或月视图中更新单次状态"]').exists()).toBe(true);
    expect(card('run').find('.board-card-check').exists()).toBe(false);
    bridge.responders.set_user_task_status = () => null;
    await card('plain').find('.board-card-check').trigger('click');
    await flush();
    expect(bridge.named('set_user_task_status').map((c) => c.args)).toEqual([{ taskId: 'plain', status: 'done', failureReason: null }]);
    expect(open_editor).not.toHaveBeenCalled();
  });
});

describe('a reload', () => {
  // The views keep the objects of unchanged tasks across reloads; what changed must still show.
  it.each(['all', 'week'] as const)('shows every change in %s', async (view) => {
    const gone = make_task({ id: 'gone', title: '删掉的', categoryId: 'cat-1', plannedDate: TODAY });
    bridge.responders.list_user_tasks = () => structuredClone([plain, series, gone]);
    await frame.tasks.load_tasks();
    const page = await show(view);
    const runId = view === 'all' ? 'run' : `run@${TODAY}`;
    expect(page.find('[data-task-id="gone"]').exists()).toBe(true);

    const added = make_task({ id: 'added', title: '新来的', categoryId: 'cat-1', plannedDate: TODAY });
    const moved = { ...series, occurrenceOverrides: JSON.stringify({ [TODAY]: { title: '游泳' } }) };
    bridge.responders.list_user_tasks = () => structuredClone([{ ...plain, title: '写月报' }, moved, added]);
    await frame.tasks.load_tasks();
    await flush();
    expect(page.find('[data-task-id="plain"]').text()).toContain('写月报');
    expect(page.find('[data-task-id="added"]').exists()).toBe(true);
    expect(page.find('[data-task-id="gone"]').exists()).toBe(false);
    // Only the override changed: the week shows the occurrence's own title, the board the series'.
    expect(page.find(`[data-task-id="${runId}"]`).text()).toContain(view === 'all' ? '晨跑' : '游泳');
  });
});

describe('the categories screen', () => {
  it('draws an unknown icon as tags and deletes only after a yes in the page', async () => {
    bridge.responders.remove_user_category = () => null;
    const page = await show('categories');
    expect(page.find('.category-count').text()).toBe('2 项事项');
    expect(page.find('.category-icon svg').classes()).toContain('lucide-tags-icon');
    await page.find('[title="删除分类"]').trigger('click');
    const dialog = () => document.querySelector<HTMLElement>('[role="alertdialog"]');
    expect(dialog()?.textContent).toContain('删除“健康”后，关联事项将变为未分类。是否继续？');
    dialog()!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    await flush();
    expect(dialog()).toBeNull();
    expect(bridge.named('remove_user_category')).toEqual([]);

    await page.find('[title="删除分类"]').trigger('click');
    [...dialog()!.querySelectorAll('button')].find((b) => b.textContent?.trim() === '删除')!.click();
    await flush();
    expect(bridge.named('remove_user_category').map((c) => c.args)).toEqual([{ categoryId: 'cat-1' }]);
  });
});
