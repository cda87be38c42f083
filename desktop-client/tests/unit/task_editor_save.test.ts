// The editor's save pipeline against a fake bridge whose answers the tests deliver.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { create_navigation } from '../../src/composables/navigation';
import { create_session } from '../../src/composables/session';
import { create_task_editor, type TaskEditor } from '../../src/composables/task_editor';
import { create_task_list, type TaskList } from '../../src/composables/task_list';
import { create_toasts, type Toasts } from '../../src/composables/toasts';
import { expand_occurrences_on_date } from '../../src/domain/occurrences';
import type { TaskChildrenInput, TaskInput, TaskItem } from '../../src/records/types';
import { FakeBridge, SESSION, flush } from '../support/fake_bridge';
import { make_task, repeating_task } from '../support/tasks';

const CATEGORY = { id: 'cat-1', name: '健康', color: '#45a790', icon: 'run', sortOrder: 0 };
let bridge: FakeBridge;
let tasks: TaskList;
let toasts: Toasts;
let editor: TaskEditor;
let stored: TaskItem[];
let syncs: number;
let answer_yes: boolean;
let nextId: number;

function saved_from(input: TaskInput): TaskItem {
  const id = input.id ?? `task-new-${nextId++}`;
  const before = stored.find((t) => t.id === id);
  const task = make_task({ ...before, ...(input as Partial<TaskItem>), id });
  stored = [...stored.filter((t) => t.id !== id), task];
  return task;
}

function children_from(input: TaskChildrenInput): TaskItem[] {
  return input.children.map((child) =>
    make_task({ ...child, id: child.id ?? `child-new-${nextId++}`, parentTaskId: input.parentTaskId }),
  );
}

const sent_inputs = () => bridge.named('save_user_task').map((c) => c.args.input as TaskInput);
const sent_children = () => bridge.named('sync_user_task_children').map((c) => c.args.input as TaskChildrenInput);
const host_calls = () => bridge.calls.filter((c) => c.cmd !== 'list_user_categories' && c.cmd !== 'list_user_tasks');

async function setup(list: TaskItem[] = [], children: TaskItem[] = []) {
  stored = list;
  bridge.responders.list_user_categories = () => [CATEGORY];
  bridge.responders.list_user_tasks = () => stored;
  bridge.responders.list_user_task_children = () => children;
  bridge.responders.save_user_task = (args) => saved_from(args.input as TaskInput);
  bridge.responders.sync_user_task_children = (args) => children_from(args.input as TaskChildrenInput);
  bridge.responders.save_user_last_task_category = (args) => args.categoryId;
  bridge.responders.save_user_last_task_priority = (args) => args.priority;
  const session = create_session();
  session.set_session(SESSION);
  const navigation = create_navigation();
  toasts = create_toasts();
  tasks = create_task_list(session, navigation, toasts);
  await tasks.load_tasks();
  editor = create_task_editor({
    session,
    tasks,
    toasts,
    sync_reminders: async () => {
      syncs += 1;
    },
    ask: async () => answer_yes,
  });
}

const current = () => editor.state.current!;

beforeEach(() => {
  bridge = new FakeBridge().install();
  syncs = 0;
  answer_yes = true;
  nextId = 1;
});

afterEach(() => {
  toasts.dispose();
  FakeBridge.uninstall();
  vi.useRealTimers();
});

describe('refusals', () => {
  const cases: { name: string; prepare: () => void; toast: string | null; messages: boolean }[] = [
    { name: 'an empty title', prepare: () => editor.set_field('title', '  '), toast: '请输入事项名称', messages: true },
    { name: 'an empty title in an autosave', prepare: () => editor.set_field('title', ''), toast: null, messages: false },
    {
      name: 'no category',
      prepare: () => {
        editor.set_field('title', '跑步');
        editor.set_field('categoryId', 'gone');
      },
      toast: '请先创建分类，再添加事项',
      messages: true,
    },
    {
      name: 'a range that ends where it starts',
      prepare: () => {
        editor.set_field('title', '跑步');
        editor.apply_schedule({ plannedDate: '2026-05-01', plannedTime: '10:00', plannedEndTime: '10:00', scheduleKind: 'range' });
      },
      toast: '时间段的结束时间必须晚于开始时间',
      messages: true,
    },
  ];
  for (const c of cases) {
    it(`refuses ${c.name} without calling the host`, async () => {
      await setup();
      await editor.open_task_editor({ date: '2026-05-01' });
      c.prepare();
      const before = host_calls().length;
      expect(await editor.save_task_editor(true, c.messages)).toBe(false);
      expect(host_calls().length).toBe(before);
      expect(toasts.state.toast?.text ?? null).toBe(c.toast);
    });
  }

  it('answers false at once while a save runs', async () => {
    await setup();
    await editor.open_task_editor({});
    editor.set_field('title', '跑步');
    bridge.held.add('save_user_task');
    const first = editor.save_task_editor();
    expect(await editor.save_task_editor()).toBe(false);
    expect(bridge.named('save_user_task')).toHaveLength(1);
    bridge.held.clear();
    bridge.answer('save_user_task', saved_from(sent_inputs()[0]!));
    expect(await first).toBe(true);
  });
});

describe('saving a task and its children', () => {
  it('sends the form, then the counted children in order, and stays dirty for an empty new row', async () => {
    await setup();
    await editor.open_task_editor({ date: '2026-05-01' });
    editor.set_field('title', ' 搬家 ');
    const first = editor.add_child_row()!;
    editor.set_child_title(first.id, '打包');
    editor.add_child_row();
    expect(await editor.save_task_editor()).toBe(true);
    expect(sent_inputs()).toEqual([
      {
        id: null,
        title: '搬家',
        categoryId: 'cat-1',
        plannedDate: '2026-05-01',
        plannedTime: null,
        plannedEndTime: null,
        scheduleKind: 'all_day',
        priority: 'not_urgent_not_important',
        // The editor writes the rule it holds, with its defaults.
        repeatRule: '{"interval":1,"endMode":"never","kind":"none"}',
        occurrenceOverrides: '{}',
        reminderOffsets: [],
        parentTaskId: null,
        failureReason: null,
        notes: '',
      },
    ]);
    expect(sent_children()).toEqual([
      {
        parentTaskId: 'task-new-1',
        occurrenceDate: null,
        children: [{ title: '打包', status: 'todo', sortOrder: 0 }],
        deletedIds: [],
      },
    ]);
    expect(current().form.id).toBe('task-new-1');
    expect(current().children.map((c) => [c.id, c.title])).toEqual([
      ['child-new-2', '打包'],
      [expect.any(String), ''],
    ]);
    // Only the empty new row keeps it dirty; the next save sends the known child by its id.
    expect(await editor.autosave_task_editor()).toBe(true);
    expect(sent_children()[1]!.children).toEqual([{ id: 'child-new-2', title: '打包', status: 'todo', sortOrder: 0 }]);
  });

  it('leaves the task saved, the children unsaved and the editor dirty for a blanked saved child', async () => {
    const task = make_task({ id: 'task-1' });
    await setup([task], [make_task({ id: 'child-1', title: '买菜', parentTaskId: 'task-1' })]);
    await editor.open_task_editor({ item: task });
    editor.set_field('notes', '周末');
    editor.set_child_title('child-1', ' ');
    expect(await editor.save_task_editor()).toBe(false);
    expect(sent_inputs().map((i) => i.notes)).toEqual(['周末']);
    expect(sent_children()).toEqual([]);
    expect(current().saveError).toBe('请填写子事项标题，或删除该子事项');
    expect(toasts.state.toast).toMatchObject({ text: '请填写子事项标题，或删除该子事项', type: 'error' });
    expect(await editor.autosave_task_editor()).toBe(false);
    expect(sent_inputs()).toHaveLength(2);
  });

  it('answers true for a save whose task list reload failed after the children were saved', async () => {
    await setup();
    await editor.open_task_editor({});
    editor.set_field('title', '读书');
    bridge.responders.list_user_tasks = () => {
      throw '数据库已锁定';
    };
    expect(await editor.save_task_editor()).toBe(true);
    expect(current().saveError).toBe('数据库已锁定');
  });
});

describe('one occurrence of a series', () => {
  const weekly = () =>
    repeating_task({ kind: 'weekly', interval: 1, endMode: 'never' }, '2026-05-01', {
      id: 'series',
      title: '周会',
      scheduleKind: 'point',
      plannedTime: '09:00',
    });

  async function open_occurrence(series: TaskItem, showsOn: string) {
    const [occurrence] = expand_occurrences_on_date(stored, showsOn).filter((o) => o.id.startsWith(series.id));
    await editor.open_task_editor({ item: occurrence! });
  }

  const titles_on = (date: string) => expand_occurrences_on_date(stored, date).map((o) => `${o.id} ${o.title}`);

  it('writes its fields under the rule date and leaves the other occurrences alone', async () => {
    await setup([weekly()]);
    await open_occurrence(weekly(), '2026-05-08');
    expect(bridge.named('list_user_task_children').map((c) => c.args)).toEqual([
      { parentTaskId: 'series', occurrenceDate: '2026-05-08' },
    ]);
    editor.set_field('title', '周会（改到下午）');
    editor.apply_schedule({ plannedDate: '2026-05-08', plannedTime: '15:00', plannedEndTime: null, scheduleKind: 'point' });
    expect(await editor.save_task_editor()).toBe(true);
    const [input] = sent_inputs();
    expect(input!.title).toBe('周会');
    expect(JSON.parse(input!.occurrenceOverrides!)).toEqual({
      '2026-05-08': {
        title: '周会（改到下午）',
        categoryId: 'cat-1',
        plannedTime: '15:00',
        plannedEndTime: null,
        scheduleKind: 'point',
        priority: 'not_urgent_not_important',
        reminderOffsets: [],
        notes: '',
        plannedDate: '2026-05-08',
        status: 'todo',
        failureReason: null,
      },
    });
    expect(sent_children()[0]).toMatchObject({ parentTaskId: 'series', occurrenceDate: '2026-05-08' });
    expect(titles_on('2026-05-08')).toEqual(['series@2026-05-08 周会（改到下午）']);
    expect(titles_on('2026-05-15')).toEqual(['series@2026-05-15 周会']);
  });

  it('moves it to another date, and a delete after the move hides it there too', async () => {
    await setup([weekly()]);
    await open_occurrence(weekly(), '2026-05-08');
    editor.apply_schedule({ plannedDate: '2026-05-10', plannedTime: '09:00', plannedEndTime: null, scheduleKind: 'point' });
    await editor.save_task_editor();
    expect(titles_on('2026-05-08')).toEqual([]);
    expect(titles_on('2026-05-10')).toEqual(['series@2026-05-08 周会']);

    await open_occurrence(weekly(), '2026-05-10');
    await editor.delete_from_editor();
    const overrides = JSON.parse(sent_inputs()[1]!.occurrenceOverrides!);
    expect(overrides['2026-05-08']).toMatchObject({ deleted: true });
    expect(Object.hasOwn(overrides['2026-05-08'], 'plannedDate')).toBe(false);
    expect(titles_on('2026-05-08')).toEqual([]);
    expect(titles_on('2026-05-10')).toEqual([]);
    expect(titles_on('2026-05-15')).toEqual(['series@2026-05-15 周会']);
    expect(editor.state.open).toBe(false);
    expect(toasts.state.toast).toMatchObject({ text: '事项已删除', type: 'success' });
  });

  it('shows on no date once its date is cleared', async () => {
    await setup([weekly()]);
    await open_occurrence(weekly(), '2026-05-08');
    editor.apply_schedule({ plannedDate: null, plannedTime: null, plannedEndTime: null, scheduleKind: 'all_day' });
    await editor.save_task_editor();
    expect(JSON.parse(sent_inputs()[0]!.occurrenceOverrides!)['2026-05-08'].plannedDate).toBeNull();
    for (const date of ['2026-05-08', '2026-05-09', '2026-05-10']) expect(titles_on(date)).toEqual([]);
  });

  it('asks before a delete and does nothing on no', async () => {
    await setup([weekly()]);
    answer_yes = false;
    await open_occurrence(weekly(), '2026-05-08');
    await editor.delete_from_editor();
    expect(sent_inputs()).toEqual([]);
    expect(editor.state.open).toBe(true);
  });
});

describe('saves that outlive their editor', () => {
  // Mended: the close-time autosave was refused while a save ran, and the edit was lost.
  it('writes an edit made during a save after the editor closed', async () => {
    const task = make_task({ id: 'task-1', title: '晨跑' });
    await setup([task]);
    await editor.open_task_editor({ item: task });
    editor.set_field('title', '晨跑 5 公里');
    bridge.held.add('save_user_task');
    void editor.autosave_task_editor();
    editor.set_field('title', '晨跑 10 公里');
    editor.close_task_editor();
    bridge.held.clear();
    bridge.answer('save_user_task', saved_from(sent_inputs()[0]!));
    await flush();
    expect(sent_inputs().map((i) => i.title)).toEqual(['晨跑 5 公里', '晨跑 10 公里']);
    expect(stored.find((t) => t.id === 'task-1')!.title).toBe('晨跑 10 公里');
  });

  // Mended: the first save's answer gave the freshly opened form the first task's id.
  it('never gives a new form the id of the task a late save created', async () => {
    await setup();
    await editor.open_task_editor({});
    editor.set_field('title', '第一件');
    bridge.held.add('save_user_task');
    editor.close_task_editor();
    await editor.open_task_editor({});
    editor.set_field('title', '第二件');
    bridge.held.clear();
    bridge.answer('save_user_task', saved_from(sent_inputs()[0]!));
    await flush();
    expect(current().form.id).toBeNull();
    await editor.save_task_editor();
    expect(sent_inputs().map((i) => [i.id, i.title])).toEqual([
      [null, '第一件'],
      [null, '第二件'],
    ]);
    expect(stored.map((t) => t.title).sort()).toEqual(['第一件', '第二件']);
  });
});

describe('status, progress and child ticks', () => {
  function with_children(count: number) {
    const task = make_task({ id: 'task-1' });
    const children = Array.from({ length: count }, (_, i) =>
      make_task({ id: `child-${i}`, title: `子${i}`, parentTaskId: 'task-1' }),
    );
    return { task, children };
  }

  it('asks before completing three children, and completes one child with its task at once', async () => {
    const three = with_children(3);
    await setup([three.task, ...three.children], three.children);
    bridge.responders.complete_user_task_with_children = () => three.task;
    await editor.open_task_editor({ item: three.task });
    await editor.toggle_editor_status();
    expect(editor.state.confirmation).toEqual({ open: true, count: 3 });
    expect(bridge.named('complete_user_task_with_children')).toEqual([]);
    await editor.confirm_complete_all();
    expect(bridge.named('complete_user_task_with_children').map((c) => c.args)).toEqual([{ taskId: 'task-1' }]);
    expect(editor.state.open).toBe(false);

    const one = with_children(1);
    await setup([one.task, ...one.children], one.children);
    bridge.responders.complete_user_task_with_children = () => one.task;
    await editor.open_task_editor({ item: one.task });
    await editor.toggle_editor_status();
    expect(editor.state.confirmation.open).toBe(false);
    expect(bridge.named('complete_user_task_with_children')).toHaveLength(2);
    expect(editor.state.open).toBe(false);
    expect(syncs).toBeGreaterThan(0);
  });

  it('reopens a done task at progress 0 and keeps the progress of a failed one', async () => {
    const done = make_task({ id: 'task-1', status: 'done', progress: 100 });
    await setup([done]);
    bridge.responders.set_user_task_status = () => done;
    await editor.open_task_editor({ item: done });
    await editor.toggle_editor_status();
    expect([current().status, current().progress]).toEqual(['todo', 0]);
    expect(bridge.named('set_user_task_status').map((c) => c.args)).toEqual([
      { taskId: 'task-1', status: 'todo', failureReason: null },
    ]);
    const doing = make_task({ id: 'task-2', progress: 40 });
    stored.push(doing);
    await editor.open_task_editor({ item: doing });
    await editor.mark_editor_failed();
    expect([current().status, current().progress]).toEqual(['failed', 40]);
  });

  it('completes the task for 150 and shows the old value again for letters', async () => {
    const task = make_task({ id: 'task-1', progress: 30 });
    await setup([task]);
    bridge.responders.set_user_task_status = () => task;
    bridge.responders.set_user_task_progress = () => task;
    await editor.open_task_editor({ item: task });
    expect(await editor.commit_progress_input('abc')).toBe(30);
    expect(await editor.commit_progress_input('45.4')).toBe(45);
    expect(bridge.named('set_user_task_progress').map((c) => c.args)).toEqual([{ taskId: 'task-1', progress: 45 }]);
    expect(await editor.commit_progress_input('150')).toBe(100);
    expect(current().status).toBe('done');
  });

  it('shows done at once when every child of a one-off task is ticked', async () => {
    const two = with_children(2);
    await setup([two.task, ...two.children], two.children);
    await editor.open_task_editor({ item: two.task });
    editor.toggle_child('child-0');
    expect(current().status).toBe('todo');
    await flush();
    editor.toggle_child('child-1');
    expect(current().status).toBe('done');
  });

  it('marks the occurrence done with all its children ticked in its override', async () => {
    const series = repeating_task({ kind: 'daily' }, '2026-05-01', { id: 'series' });
    const child = make_task({ id: 'child-1', title: '拉伸', parentTaskId: 'series' });
    await setup([series, child], [child]);
    const [occurrence] = expand_occurrences_on_date(stored, '2026-05-02');
    await editor.open_task_editor({ item: occurrence! });
    await editor.toggle_editor_status();
    const overrides = JSON.parse(sent_inputs().at(-1)!.occurrenceOverrides!);
    expect(overrides['2026-05-02']).toMatchObject({ status: 'done', progress: 100, childDoneIds: ['child-1'] });
    expect(expand_occurrences_on_date(stored, '2026-05-02')[0]!.status).toBe('done');
    expect(expand_occurrences_on_date(stored, '2026-05-03')[0]!.status).toBe('todo');
  });

  it('ticks every child of the occurrence when the task list is filtered down to the series', async () => {
    const ticked = { '2026-05-02': { childDoneIds: ['child-0'] } };
    const series = repeating_task({ kind: 'daily' }, '2026-05-01', { id: 'series', occurrenceOverrides: JSON.stringify(ticked) });
    const children = ['child-0', 'child-1', 'child-2'].map((id, i) =>
      make_task({ id, title: `子${i}`, parentTaskId: 'series', status: i === 0 ? 'done' : 'todo' }),
    );
    // A date filter or a search lists the series without its children.
    await setup([series], children);
    const [occurrence] = expand_occurrences_on_date(stored, '2026-05-02');
    await editor.open_task_editor({ item: occurrence! });
    await editor.toggle_editor_status();
    expect(editor.state.confirmation).toEqual({ open: true, count: 3 });
    await editor.confirm_complete_all();
    const overrides = JSON.parse(sent_inputs().at(-1)!.occurrenceOverrides!);
    expect(overrides['2026-05-02']).toMatchObject({ status: 'done', childDoneIds: ['child-0', 'child-1', 'child-2'] });
  });
});
