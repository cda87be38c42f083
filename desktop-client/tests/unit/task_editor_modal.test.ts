// The editor modal and its dialogs as the user meets them.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { mount, type VueWrapper } from '@vue/test-utils';
import { create_frame, type Frame } from '../../src/composables/frame';
import { FRAME_KEY } from '../../src/composables/frame_context';
import TaskEditorModal from '../../src/components/task_editor/TaskEditorModal.vue';
import type { TaskChildrenInput, TaskInput, TaskItem } from '../../src/records/types';
import { FakeBridge, flush } from '../support/fake_bridge';
import { make_task, repeating_task } from '../support/tasks';
import { expand_occurrences_on_date } from '../../src/domain/occurrences';

const CATEGORY = { id: 'cat-1', name: '健康', color: '#45a790', icon: 'run', sortOrder: 0 };
let bridge: FakeBridge;
let frame: Frame;
let wrapper: VueWrapper;
let syncs: number;
// What the shell's notification facility answers: whether a service runs, whether settings exist.
let service: { granted: boolean; settings: boolean };

const body = () => document.body;
const button = (text: string) =>
  [...body().querySelectorAll('button')].find((b) => b.textContent?.trim() === text) as HTMLButtonElement | undefined;
const labelled = (label: string) => body().querySelector(`[aria-label="${label}"]`) as HTMLElement | null;
const row_value = (label: string) =>
  [...body().querySelectorAll('.te-row')].find((r) => r.querySelector('.te-row-label')?.textContent === label)!;
const saved_inputs = () => bridge.named('save_user_task').map((c) => c.args.input as TaskInput);

async function press_escape(target: Element) {
  target.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
  await flush();
}

async function press_enter(target: Element) {
  target.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
  await flush();
}

async function open(item: TaskItem | null) {
  await frame.editor.open_task_editor(item ? { item } : {});
  await flush();
}

beforeEach(async () => {
  bridge = new FakeBridge().install();
  syncs = 0;
  bridge.responders.list_user_categories = () => [CATEGORY];
  bridge.responders.list_user_task_children = () => [];
  bridge.responders.save_user_task = (args) => make_task({ ...(args.input as Partial<TaskItem>), id: 'task-1' });
  bridge.responders.sync_user_task_children = () => [];
  bridge.responders.save_user_last_task_category = (args) => args.categoryId;
  bridge.responders.save_user_last_task_priority = (args) => args.priority;
  bridge.responders.get_native_reminder_permission = () => ({ status: 'unsupported' });
  bridge.responders.request_native_reminder_permission = () => ({ status: 'unsupported' });
  service = { granted: false, settings: false };
  bridge.responders['plugin:notification|permission_state'] = () => ({ ...service });
  frame = create_frame({
    create_reminder_scheduler: () => ({
      start: () => {},
      stop: () => {},
      sync: async () => {
        syncs += 1;
      },
    }),
  });
  await frame.boot();
  await flush();
  wrapper = mount(TaskEditorModal, { global: { provide: { [FRAME_KEY as symbol]: frame } }, attachTo: document.body });
});

afterEach(() => {
  wrapper.unmount();
  frame.dispose();
  FakeBridge.uninstall();
  delete (window as unknown as { Notification?: unknown }).Notification;
});

describe('the editor modal', () => {
  it('fits the notes field to its text again when the window is resized', async () => {
    await open(null);
    const notes = body().querySelector('textarea')!;
    let height = 40;
    Object.defineProperty(notes, 'scrollHeight', { configurable: true, get: () => height });
    notes.value = '一行';
    notes.dispatchEvent(new Event('input'));
    expect(notes.style.height).toBe('40px');
    height = 96;
    window.dispatchEvent(new Event('resize'));
    expect(notes.style.height).toBe('96px');
  });

  it('saves a new task on Enter in the title and closes on Escape after an autosave', async () => {
    await open(null);
    const title = labelled('事项名称') as HTMLInputElement;
    expect(document.activeElement).toBe(title);
    title.value = '买菜';
    title.dispatchEvent(new Event('input'));
    await press_enter(title);
    expect(saved_inputs().map((i) => i.title)).toEqual(['买菜']);
    const notes = body().querySelector('textarea')!;
    notes.value = '带袋子';
    notes.dispatchEvent(new Event('input'));
    await press_escape(notes);
    expect(frame.editor.state.open).toBe(false);
    expect(saved_inputs().map((i) => [i.id, i.notes])).toEqual([
      [null, ''],
      ['task-1', '带袋子'],
    ]);
  });

  it('keeps the editor and the repeat dialog open on Escape, and 取消 leaves the rule as it was', async () => {
    await open(make_task({ id: 'task-1' }));
    expect(row_value('重复').textContent).toContain('添加重复');
    row_value('重复').dispatchEvent(new MouseEvent('click', { bubbles: true }));
    await flush();
    [...body().querySelectorAll('[role="option"]')].find((o) => o.textContent?.includes('每周'))!.dispatchEvent(
      new MouseEvent('click', { bubbles: true }),
    );
    await flush();
    await press_escape(labelled('选择重复')!.querySelector('button')!);
    expect(frame.editor.state.open).toBe(true);
    button('取消')!.click();
    await flush();
    expect(frame.editor.state.dialogs.repeat).toBe(false);
    expect(row_value('重复').textContent).toContain('添加重复');
    expect(saved_inputs()).toEqual([]);

    row_value('重复').dispatchEvent(new MouseEvent('click', { bubbles: true }));
    await flush();
    [...body().querySelectorAll('[role="option"]')].find((o) => o.textContent?.startsWith('每周每周同一天'))!.dispatchEvent(
      new MouseEvent('click', { bubbles: true }),
    );
    await flush();
    button('保存规则')!.click();
    await flush();
    expect(row_value('重复').textContent).toContain('每周');
    expect(JSON.parse(saved_inputs()[0]!.repeatRule!)).toMatchObject({ kind: 'weekly', endMode: 'never' });
  });

  it('turns one reminder on for a time set on a dated all-day task, and off again for all-day', async () => {
    await open(make_task({ id: 'task-1', plannedDate: '2026-05-01' }));
    expect(row_value('提醒').textContent).toContain('设置时间后可添加提醒');
    expect((row_value('提醒') as HTMLButtonElement).disabled).toBe(true);
    frame.editor.apply_schedule({ plannedDate: '2026-05-01', plannedTime: '09:00', plannedEndTime: null, scheduleKind: 'point' });
    await flush();
    expect(row_value('提醒').textContent).toContain('准时提醒');
    frame.editor.apply_schedule({ plannedDate: '2026-05-01', plannedTime: null, plannedEndTime: null, scheduleKind: 'all_day' });
    await flush();
    expect(frame.editor.state.current!.form.reminderOffsets).toEqual([]);
  });

  it('allows three reminders at most, in ascending order, and says so while no notification service runs', async () => {
    // The page's Notification as the shell settled it at load, before any service ran.
    (window as unknown as { Notification: unknown }).Notification = class {
      static permission = 'denied';
      static requestPermission = async () => (service.granted ? 'granted' : 'denied');
    };
    await open(make_task({ id: 'task-1', scheduleKind: 'point', plannedTime: '09:00', reminderOffsets: [] }));
    row_value('提醒').dispatchEvent(new MouseEvent('click', { bubbles: true }));
    await flush();
    (labelled('开启或关闭提醒') as HTMLButtonElement).click();
    await flush();
    const press = async (label: string) => {
      button(label)!.click();
      await flush();
    };
    for (const label of ['提前 5 分钟', '提前 15 分钟', '准时提醒', '提前 1 小时']) await press(label);
    expect(frame.toasts.state.toast).toBeNull();
    await press('准时提醒');
    expect(frame.toasts.state.toast).toMatchObject({ text: '最多设置 3 个提醒', type: 'error' });
    await press('提前 1 小时');
    await press('准时提醒');
    button('保存')!.click();
    await flush();
    expect(frame.editor.state.current!.form.reminderOffsets).toEqual([0, 5, 15]);
    expect(saved_inputs().at(-1)!.reminderOffsets).toEqual([0, 5, 15]);
    expect(body().textContent).toContain('系统通知服务未运行');
    expect(row_value('提醒').textContent).toContain('准时提醒、提前 5 分钟、提前 15 分钟 · 通知服务未运行');
    // No settings program on this desktop: nothing sends the user to settings that do not exist.
    expect(button('打开系统设置')).toBeUndefined();
    // A service started meanwhile: checking again asks the facility afresh and the reminders go on.
    service.granted = true;
    const before = syncs;
    button('重新检测')!.click();
    await flush();
    expect(frame.editor.state.dialogs.permission).toBe(false);
    expect(syncs).toBeGreaterThan(before);
    expect(row_value('提醒').textContent).not.toContain('·');
  });

  it('syncs the reminders and opens nothing when the permission is granted', async () => {
    (window as unknown as { Notification: unknown }).Notification = class {
      static permission = 'granted';
    };
    service = { granted: true, settings: true };
    await open(make_task({ id: 'task-1', scheduleKind: 'point', plannedTime: '09:00', reminderOffsets: [] }));
    row_value('提醒').dispatchEvent(new MouseEvent('click', { bubbles: true }));
    await flush();
    expect(body().textContent).toContain('发送测试通知');
    (labelled('开启或关闭提醒') as HTMLButtonElement).click();
    await flush();
    const before = syncs;
    button('保存')!.click();
    await flush();
    expect(frame.editor.state.dialogs.permission).toBe(false);
    expect(syncs).toBeGreaterThan(before);
  });

  it('asks before completing several children', async () => {
    bridge.responders.list_user_task_children = () => [
      make_task({ id: 'c1', title: '一', parentTaskId: 'task-1' }),
      make_task({ id: 'c2', title: '二', parentTaskId: 'task-1' }),
      make_task({ id: 'c3', title: '三', parentTaskId: 'task-1' }),
    ];
    await open(make_task({ id: 'task-1' }));
    (labelled('待完成，点击标记为已完成') as HTMLButtonElement).click();
    await flush();
    expect(body().textContent).toContain('该事项包含 3 个子事项。确认后将与父事项一起全部完成。');
    expect(document.activeElement?.textContent?.trim()).toBe('全部完成');
  });

  // A row dragged while its first save runs is renamed mid-drag; its element must stay, or the
  // drag's end is never heard.
  it('draws a new child row by the same element after the host gave it an id', async () => {
    bridge.responders.sync_user_task_children = (args) =>
      (args.input as TaskChildrenInput).children.map((c) => make_task({ ...c, id: 'child-1', parentTaskId: 'task-1' }));
    // jsdom scrolls nothing; the new row's field is scrolled into view.
    HTMLElement.prototype.scrollIntoView = () => {};
    await open(null);
    const title = labelled('事项名称') as HTMLInputElement;
    title.value = '搬家';
    title.dispatchEvent(new Event('input'));
    button('添加子事项')!.click();
    await flush();
    delete (HTMLElement.prototype as Partial<HTMLElement>).scrollIntoView;
    const row = body().querySelector('.tc-row')!;
    const field = row.querySelector('input')!;
    field.value = '打包';
    field.dispatchEvent(new Event('input'));
    title.closest('form')!.dispatchEvent(new Event('submit'));
    await flush();
    expect(frame.editor.state.current!.children.map((c) => c.id)).toEqual(['child-1']);
    expect(body().querySelector('.tc-row')).toBe(row);
  });

  it('keeps the first task of a new user through 添加分类 and saves it in the new category', async () => {
    let categories: (typeof CATEGORY)[] = [];
    bridge.responders.list_user_categories = () => categories;
    bridge.responders.save_user_category = (args) => {
      categories = [{ ...(args.input as typeof CATEGORY), id: 'cat-new' }];
      return categories[0];
    };
    await frame.tasks.load_tasks();
    await open(null);
    const title = () => labelled('事项名称') as HTMLInputElement;
    title().value = '第一件事';
    title().dispatchEvent(new Event('input'));
    await press_enter(title());
    expect(frame.toasts.state.toast).toMatchObject({ text: '请先创建分类，再添加事项', type: 'error' });
    expect(saved_inputs()).toEqual([]);

    // Closed unsaved, "+" shows what was typed again.
    await press_escape(title());
    expect(frame.editor.state.open).toBe(false);
    await open(null);
    expect(title().value).toBe('第一件事');

    // 添加分类: the category dialog, then the editor again with the title, in the new category.
    button('添加分类')!.click();
    await flush();
    expect(frame.editor.state.open).toBe(false);
    expect(frame.categories.state.open).toBe(true);
    frame.categories.set_field('name', '生活');
    await frame.categories.submit_category_editor();
    await flush();
    expect(frame.editor.state.open).toBe(true);
    expect(title().value).toBe('第一件事');
    expect(button('添加分类')).toBeUndefined();
    await press_enter(title());
    expect(saved_inputs().map((i) => [i.title, i.categoryId])).toEqual([['第一件事', 'cat-new']]);

    // Saved, the draft is gone: "+" opens an empty form.
    await press_escape(title());
    await open(null);
    expect(title().value).toBe('');
  });

  it('forgets a cleared draft, and returns to the editor when the category dialog is closed unsaved', async () => {
    bridge.responders.list_user_categories = () => [];
    await frame.tasks.load_tasks();
    await open(null);
    const title = () => labelled('事项名称') as HTMLInputElement;
    title().value = '草稿';
    title().dispatchEvent(new Event('input'));
    button('添加分类')!.click();
    await flush();
    frame.categories.close_category_editor();
    await flush();
    expect(frame.editor.state.open).toBe(true);
    expect(title().value).toBe('草稿');
    title().value = '';
    title().dispatchEvent(new Event('input'));
    await press_escape(title());
    await open(null);
    expect(title().value).toBe('');
  });

  it('offers no repeat dialog for one occurrence and shows the series rule instead', async () => {
    const series = repeating_task({ kind: 'weekly', interval: 1, endMode: 'never' }, '2026-05-01', { id: 'series' });
    bridge.responders.list_user_tasks = () => [series];
    await frame.tasks.load_tasks();
    const [occurrence] = expand_occurrences_on_date([series], '2026-05-08');
    await frame.editor.open_task_editor({ item: occurrence! });
    await flush();
    const row = row_value('重复');
    expect(row.tagName).toBe('DIV');
    expect(row.textContent).toContain('每周');
    row.dispatchEvent(new MouseEvent('click', { bubbles: true }));
    frame.editor.set_dialog('repeat', true);
    frame.editor.apply_repeat_rule({ ...frame.editor.parse_rule('{"kind":"daily"}') });
    await flush();
    expect(frame.editor.state.dialogs.repeat).toBe(false);
    expect(labelled('选择重复')).toBeNull();
    expect(row_value('重复').textContent).toContain('每周');
  });

  it('holds the title, a child title and the notes to their limits in characters, not UTF-16 units', async () => {
    await open(null);
    // jsdom scrolls nothing; the new row's field is scrolled into view.
    HTMLElement.prototype.scrollIntoView = () => {};
    button('添加子事项')!.click();
    await flush();
    delete (HTMLElement.prototype as Partial<HTMLElement>).scrollIntoView;
    const cases = [
      { field: labelled('事项名称') as HTMLInputElement, limit: 120, read: () => frame.editor.state.current!.form.title },
      { field: labelled('子事项名称') as HTMLInputElement, limit: 120, read: () => frame.editor.state.current!.children[0]!.title },
      { field: body().querySelector('textarea')!, limit: 1000, read: () => frame.editor.state.current!.form.notes },
    ];
    for (const { field, limit, read } of cases) {
      expect(field.maxLength).toBe(-1);
      field.value = '😀'.repeat(limit + 5);
      field.dispatchEvent(new Event('input'));
      await flush();
      expect([...read()].length).toBe(limit);
      expect(field.value).toBe('😀'.repeat(limit));
    }
  });

  it.each([
    { name: 'the priority menu', open: () => frame.editor.set_menu('priority', true) },
    { name: 'the category menu', open: () => frame.editor.set_menu('category', true) },
    { name: 'the permission dialog', open: () => frame.editor.set_dialog('permission', true) },
  ])('closes the editor with $name on Escape, after an autosave', async ({ open: open_overlay }) => {
    await open(make_task({ id: 'task-1' }));
    frame.editor.set_field('title', '晨跑 5 公里');
    open_overlay();
    await flush();
    await press_escape(labelled('事项名称')!);
    expect(frame.editor.state.open).toBe(false);
    expect([frame.editor.state.priorityMenu, frame.editor.state.categoryMenu, frame.editor.state.dialogs.permission]).toEqual([
      false,
      false,
      false,
    ]);
    expect(saved_inputs().map((i) => i.title)).toEqual(['晨跑 5 公里']);
  });

  it('holds the repeat interval to 1–365 and the count to 1–999', async () => {
    await open(make_task({ id: 'task-1' }));
    row_value('重复').dispatchEvent(new MouseEvent('click', { bubbles: true }));
    await flush();
    const choose = async (label: string) => {
      [...body().querySelectorAll('[role="option"]')].find((o) => o.textContent?.startsWith(label))!.dispatchEvent(
        new MouseEvent('click', { bubbles: true }),
      );
      await flush();
    };
    await choose('自定义');
    const end = labelled('结束方式') as HTMLSelectElement;
    end.value = 'count';
    end.dispatchEvent(new Event('change'));
    await flush();
    const cases = [
      { label: '间隔天数', typed: '400', shown: '365' },
      { label: '间隔天数', typed: '0', shown: '1' },
      { label: '重复次数', typed: '1200', shown: '999' },
      { label: '重复次数', typed: '-3', shown: '1' },
      { label: '重复次数', typed: '12', shown: '12' },
    ];
    for (const { label, typed, shown } of cases) {
      const field = labelled(label) as HTMLInputElement;
      field.value = typed;
      field.dispatchEvent(new Event('input'));
      await flush();
      expect([label, field.value]).toEqual([label, shown]);
    }
    button('保存规则')!.click();
    await flush();
    expect(JSON.parse(saved_inputs().at(-1)!.repeatRule!)).toMatchObject({ kind: 'custom', interval: 1, endMode: 'count', count: 12 });
  });
});
