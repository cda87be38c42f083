// The editor modal and its dialogs as the user meets them.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { mount, type VueWrapper } from '@vue/test-utils';
import { create_frame, type Frame } from '../../src/composables/frame';
import { FRAME_KEY } from '../../src/composables/frame_context';
import TaskEditorModal from '../../src/components/task_editor/TaskEditorModal.vue';
import type { TaskChildrenInput, TaskInput, TaskItem } from '../../src/records/types';
import { FakeBridge, flush } from '../support/fake_bridge';
import { make_task } from '../support/tasks';

const CATEGORY = { id: 'cat-1', name: '健康', color: '#45a790', icon: 'run', sortOrder: 0 };
let bridge: FakeBridge;
let frame: Frame;
let wrapper: VueWrapper;
let syncs: number;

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
  bridge.responders['plugin:notification|is_permission_granted'] = () => false;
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
    title.closest('form')!.dispatchEvent(new Event('submit'));
    await flush();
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

  it('allows three reminders at most, in ascending order, and asks for the permission when denied', async () => {
    (window as unknown as { Notification: unknown }).Notification = class {
      static permission = 'denied';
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
    expect(body().textContent).toContain('需要开启系统通知');
    expect(row_value('提醒').textContent).toContain('准时提醒、提前 5 分钟、提前 15 分钟 · 需允许通知');
  });

  it('syncs the reminders and opens nothing when the permission is granted', async () => {
    (window as unknown as { Notification: unknown }).Notification = class {
      static permission = 'granted';
    };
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
});
