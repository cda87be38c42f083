import { describe, expect, it } from 'vitest';
import { demo_fill_finished_overrides } from '../../src/demo/task_rules';
import type { TaskInput, TaskItem } from '../../src/records/types';
import { demo_fixture, NOW, TODAY } from '../support/demo_fixture';

const DAILY = '{"kind":"daily","interval":1}';

function with_task(overrides: Partial<TaskInput> = {}) {
  const fixture = demo_fixture();
  const task = fixture.run<TaskItem>('save_user_task', { input: { title: '写周报', notes: '', ...overrides } });
  return { ...fixture, task };
}

describe('saving a demo task', () => {
  it('creates a todo task with the input defaults and the category copied in', () => {
    const { task, run } = with_task({ categoryId: 'growth', plannedDate: TODAY });
    expect(task).toEqual({
      id: 'id-6',
      title: '写周报',
      categoryId: 'growth',
      categoryName: '成长',
      categoryColor: '#13A66A',
      categoryIcon: 'book-open',
      plannedDate: TODAY,
      plannedTime: null,
      plannedEndTime: null,
      scheduleKind: 'all_day',
      priority: 'not_urgent_not_important',
      repeatRule: '{"kind":"none"}',
      occurrenceOverrides: '{}',
      reminderOffsets: [],
      sortOrder: 0,
      parentTaskId: null,
      status: 'todo',
      progress: 0,
      failureReason: null,
      notes: '',
      createdAt: NOW,
      completedAt: null,
      updatedAt: NOW,
    });
    expect(run<TaskItem[]>('list_user_tasks', { query: { includeCompleted: false } }).at(-1)).toEqual(task);
  });

  it('appends an unknown id under that id and replaces a known one in place', () => {
    const { run, task } = with_task({ id: 'mine' });
    expect(task.id).toBe('mine');
    run('save_user_task', { input: { id: 'mine', title: '改过的', notes: '' } });
    const titles = run<TaskItem[]>('list_user_tasks', { query: { includeCompleted: true } }).map((t) => t.title);
    expect(titles).toHaveLength(6);
    expect(titles.at(-1)).toBe('改过的');
  });

  it.each([
    { name: 'a repeating rule reopens a done task', rule: DAILY, expected: { status: 'todo', progress: 0, completedAt: null } },
    { name: 'a non-repeating rule keeps the done state', rule: '{"kind":"none"}', expected: { status: 'done', progress: 100, completedAt: NOW } },
    { name: 'a rule that is not JSON counts as not repeating', rule: '{kind: daily', expected: { status: 'done', progress: 100, completedAt: NOW } },
  ])('$name', ({ rule, expected }) => {
    const { run, task, clock } = with_task();
    run('set_user_task_status', { taskId: task.id, status: 'done', failureReason: null });
    clock.time = NOW + 1000;
    const saved = run<TaskItem>('save_user_task', { input: { id: task.id, title: '写周报', notes: '', repeatRule: rule } });
    expect(saved).toMatchObject({ ...expected, createdAt: NOW, updatedAt: NOW + 1000 });
  });

  it('keeps the failure reason only for a failed task, trimmed, and refuses one over 1000 characters', () => {
    const { run, task, fails } = with_task();
    run('set_user_task_status', { taskId: task.id, status: 'failed', failureReason: '下雨' });
    const save = (failureReason: string | null) => ({ input: { id: task.id, title: '写周报', notes: '', failureReason } });
    expect(run<TaskItem>('save_user_task', save('  太忙  ')).failureReason).toBe('太忙');
    expect(run<TaskItem>('save_user_task', save('   ')).failureReason).toBeNull();
    expect(fails('save_user_task', save('因'.repeat(1001)))).toBe('失败理由不能超过 1000 个字符');
    expect(run<TaskItem>('save_user_task', save('因'.repeat(1000))).failureReason).toHaveLength(1000);
    const fresh = run<TaskItem>('save_user_task', { input: { title: '新', notes: '', failureReason: '因'.repeat(1001) } });
    expect(fresh.failureReason).toBeNull();
  });

  it('leaves an unknown category id without name, colour or icon', () => {
    expect(with_task({ categoryId: 'gone' }).task).toMatchObject({ categoryId: 'gone', categoryName: null, categoryColor: null, categoryIcon: null });
  });
});

describe('demo_fill_finished_overrides', () => {
  const previous = {
    title: '旧标题',
    categoryId: 'work',
    plannedTime: '09:00',
    plannedEndTime: null,
    scheduleKind: 'point',
    priority: 'urgent_important',
    reminderOffsets: [5],
    notes: '旧备注',
    repeatRule: DAILY,
    plannedDate: '2026-03-01',
  } as unknown as TaskItem;
  const frozen = {
    title: '旧标题',
    categoryId: 'work',
    plannedTime: '09:00',
    plannedEndTime: null,
    scheduleKind: 'point',
    priority: 'urgent_important',
    reminderOffsets: [5],
    notes: '旧备注',
    repeatRule: DAILY,
  };

  it.each([
    { name: 'a new task keeps the text', previous: undefined, text: '{"d":{"status":"done"}}', expected: '{"d":{"status":"done"}}' },
    { name: 'text that does not parse is kept', previous, text: '{broken', expected: '{broken' },
    { name: 'a done entry gains the series fields', previous, text: '{"d":{"status":"done"}}', expected: { d: { status: 'done', ...frozen } } },
    {
      name: 'a failed entry keeps the fields it has, null ones included',
      previous,
      text: '{"d":{"status":"failed","title":"自己的","plannedTime":null}}',
      expected: { d: { ...frozen, status: 'failed', title: '自己的', plannedTime: null } },
    },
    {
      name: 'a deleted or open entry gains nothing',
      previous,
      text: '{"a":{"status":"done","deleted":true},"b":{"progress":50}}',
      expected: { a: { status: 'done', deleted: true }, b: { progress: 50 } },
    },
  ])('$name', ({ previous, text, expected }) => {
    const result = demo_fill_finished_overrides(previous, text);
    if (typeof expected === 'string') expect(result).toBe(expected);
    else expect(JSON.parse(result)).toEqual(expected);
  });

  it('freezes a copy of the reminders', () => {
    const result = JSON.parse(demo_fill_finished_overrides(previous, '{"d":{"status":"done"}}'));
    result.d.reminderOffsets.push(15);
    expect(previous.reminderOffsets).toEqual([5]);
  });
});

describe('listing demo tasks', () => {
  it.each([
    { name: 'open tasks only', query: { includeCompleted: false }, expected: ['阅读半小时', '预订周末晚餐', '写一封感谢信'] },
    { name: 'finished ones too', query: { includeCompleted: true }, expected: ['完成产品方案', '整理本周会议记录', '阅读半小时', '预订周末晚餐', '写一封感谢信'] },
    { name: 'a search in titles and notes, trimmed and case-blind', query: { includeCompleted: true, search: '  记录 ' }, expected: ['整理本周会议记录', '阅读半小时'] },
    { name: 'a date range drops undated tasks', query: { includeCompleted: true, startDate: '2026-03-11', endDate: '2026-03-13' }, expected: ['整理本周会议记录', '预订周末晚餐'] },
    { name: 'a start date alone', query: { includeCompleted: true, startDate: '2026-03-12' }, expected: ['预订周末晚餐'] },
    { name: 'an end date alone', query: { includeCompleted: true, endDate: TODAY }, expected: ['完成产品方案', '阅读半小时'] },
  ])('$name', ({ query, expected }) => {
    const { run } = demo_fixture();
    const tasks = run<TaskItem[]>('list_user_tasks', { query: { includeCompleted: true } });
    run('set_user_task_status', { taskId: tasks[0]!.id, status: 'done', failureReason: null });
    run('set_user_task_status', { taskId: tasks[1]!.id, status: 'failed', failureReason: null });
    expect(run<TaskItem[]>('list_user_tasks', { query }).map((t) => t.title)).toEqual(expected);
  });

  it('hands out copies', () => {
    const { run } = demo_fixture();
    const [first] = run<TaskItem[]>('list_user_tasks', { query: { includeCompleted: true } });
    first!.title = 'changed';
    first!.reminderOffsets.push(5);
    expect(run<TaskItem[]>('list_user_tasks', { query: { includeCompleted: true } })[0]).toMatchObject({ title: '完成产品方案', reminderOffsets: [] });
  });
});

describe('demo task status', () => {
  it.each([
    { from: 'todo', to: 'done', progress: 40, expected: { status: 'done', progress: 100, completedAt: NOW + 1 } },
    { from: 'done', to: 'todo', progress: 40, expected: { status: 'todo', progress: 0, completedAt: null } },
    { from: 'todo', to: 'failed', progress: 40, expected: { status: 'failed', progress: 40, completedAt: null, failureReason: '太忙' } },
    { from: 'failed', to: 'todo', progress: 40, expected: { status: 'todo', progress: 40, completedAt: null, failureReason: null } },
    { from: 'done', to: 'failed', progress: 40, expected: { status: 'failed', progress: 100, completedAt: null } },
  ])('$from → $to', ({ from, to, progress, expected }) => {
    const { run, task, clock } = with_task();
    run('set_user_task_progress', { taskId: task.id, progress });
    if (from !== 'todo') run('set_user_task_status', { taskId: task.id, status: from, failureReason: null });
    clock.time = NOW + 1;
    const changed = run<TaskItem>('set_user_task_status', { taskId: task.id, status: to, failureReason: ' 太忙 ' });
    expect(changed).toMatchObject({ failureReason: to === 'failed' ? '太忙' : null, ...expected, updatedAt: NOW + 1 });
  });

  it('reopens the children of a done task, and no others', () => {
    const { run, task } = with_task();
    const children = (done: boolean) => ({
      input: { parentTaskId: task.id, deletedIds: [], children: [{ title: '一', status: done ? 'done' : 'todo', sortOrder: 0 }] },
    });
    run('sync_user_task_children', children(true));
    expect(run<TaskItem>('set_user_task_status', { taskId: task.id, status: 'failed', failureReason: null }).status).toBe('failed');
    run('set_user_task_status', { taskId: task.id, status: 'todo', failureReason: null });
    expect(run<TaskItem[]>('list_user_task_children', { parentTaskId: task.id, occurrenceDate: null })[0]!.status).toBe('done');
    run('set_user_task_status', { taskId: task.id, status: 'done', failureReason: null });
    run('set_user_task_status', { taskId: task.id, status: 'todo', failureReason: null });
    expect(run<TaskItem[]>('list_user_task_children', { parentTaskId: task.id, occurrenceDate: null })[0]).toMatchObject({
      status: 'todo',
      progress: 0,
      completedAt: null,
    });
  });

  it.each([
    { name: 'an unknown task', args: { taskId: 'nope', status: 'done', failureReason: null }, text: '事项不存在' },
    { name: 'failing a child', args: { status: 'failed', failureReason: null }, child: true, text: '子事项不支持标记失败' },
    { name: 'a reason over 1000 characters', args: { status: 'failed', failureReason: '因'.repeat(1001) }, text: '失败理由不能超过 1000 个字符' },
  ])('refuses $name', ({ args, child, text }) => {
    const { run, task, fails } = with_task();
    const [sub] = run<TaskItem[]>('sync_user_task_children', {
      input: { parentTaskId: task.id, deletedIds: [], children: [{ title: '子', status: 'todo', sortOrder: 0 }] },
    });
    const before = JSON.stringify(run('list_user_tasks', { query: { includeCompleted: true } }));
    expect(fails('set_user_task_status', { taskId: child ? sub!.id : task.id, ...args })).toBe(text);
    expect(JSON.stringify(run('list_user_tasks', { query: { includeCompleted: true } }))).toBe(before);
  });
});

describe('demo task progress', () => {
  const setups: Record<string, (f: ReturnType<typeof with_task>) => string> = {
    plain: (f) => f.task.id,
    child: (f) =>
      f.run<TaskItem[]>('sync_user_task_children', {
        input: { parentTaskId: f.task.id, deletedIds: [], children: [{ title: '子', status: 'todo', sortOrder: 0 }] },
      })[0]!.id,
    repeating: (f) => f.run<TaskItem>('save_user_task', { input: { title: '每天', notes: '', repeatRule: DAILY } }).id,
    done: (f) => f.run<TaskItem>('set_user_task_status', { taskId: f.task.id, status: 'done', failureReason: null }).id,
    parent: (f) => {
      f.run('sync_user_task_children', {
        input: { parentTaskId: f.task.id, deletedIds: [], children: [{ title: '子', status: 'todo', sortOrder: 0 }] },
      });
      return f.task.id;
    },
  };

  it.each([
    { setup: 'plain', progress: 100, text: '进度需为 0 至 99，完成事项请使用完成操作' },
    { setup: 'plain', progress: -1, text: '进度需为 0 至 99，完成事项请使用完成操作' },
    { setup: 'plain', progress: 50.5, text: '进度需为 0 至 99，完成事项请使用完成操作' },
    { setup: 'child', progress: 50, text: '子事项不支持设置进度' },
    { setup: 'repeating', progress: 50, text: '重复事项请按单次出现设置进度' },
    { setup: 'done', progress: 50, text: '请在恢复为待完成后调整进度' },
    { setup: 'parent', progress: 50, text: '有子事项时进度由子事项完成数自动计算' },
  ])('refuses $progress on a $setup task with "$text"', ({ setup, progress, text }) => {
    const fixture = with_task();
    expect(fixture.fails('set_user_task_progress', { taskId: setups[setup]!(fixture), progress })).toBe(text);
  });

  it('refuses an unknown task before looking at the value, and stores 99 on a plain task', () => {
    const { run, fails, task } = with_task();
    expect(fails('set_user_task_progress', { taskId: 'nope', progress: 100 })).toBe('事项不存在');
    expect(run<TaskItem>('set_user_task_progress', { taskId: task.id, progress: 99 }).progress).toBe(99);
  });
});

describe('completing, moving and removing demo tasks', () => {
  it('completes a task with its unfinished children, and leaves a done task as it is', () => {
    const { run, task, clock } = with_task();
    run('sync_user_task_children', {
      input: { parentTaskId: task.id, deletedIds: [], children: [{ title: '一', status: 'done', sortOrder: 0 }, { title: '二', status: 'todo', sortOrder: 1 }] },
    });
    clock.time = NOW + 5;
    expect(run<TaskItem>('complete_user_task_with_children', { taskId: task.id })).toMatchObject({ status: 'done', progress: 100, completedAt: NOW + 5 });
    const children = run<TaskItem[]>('list_user_task_children', { parentTaskId: task.id, occurrenceDate: null });
    expect(children.map((c) => [c.status, c.progress, c.completedAt])).toEqual([
      ['done', 0, NOW],
      ['done', 100, NOW + 5],
    ]);
    clock.time = NOW + 9;
    expect(run<TaskItem>('complete_user_task_with_children', { taskId: task.id }).updatedAt).toBe(NOW + 5);
  });

  it('moves a task to another date or makes it undated', () => {
    const { run, task } = with_task({ plannedDate: TODAY });
    expect(run<TaskItem>('reschedule_user_task', { taskId: task.id, plannedDate: '2026-04-01' }).plannedDate).toBe('2026-04-01');
    expect(run<TaskItem>('reschedule_user_task', { taskId: task.id, plannedDate: null }).plannedDate).toBeNull();
  });

  it.each(['complete_user_task_with_children', 'reschedule_user_task'])('%s refuses an unknown task', (name) => {
    expect(demo_fixture().fails(name, { taskId: 'nope', plannedDate: null })).toBe('事项不存在');
  });

  it('removes a task together with its children', () => {
    const { run, task } = with_task();
    run('sync_user_task_children', {
      input: { parentTaskId: task.id, deletedIds: [], children: [{ title: '一', status: 'todo', sortOrder: 0 }] },
    });
    run('remove_user_task', { taskId: task.id });
    expect(run<TaskItem[]>('list_user_tasks', { query: { includeCompleted: true } }).map((t) => t.title)).not.toContain('一');
    expect(run<TaskItem[]>('list_user_tasks', { query: { includeCompleted: true } })).toHaveLength(5);
  });
});

describe('demo categories', () => {
  it('removing a category clears it from its tasks', () => {
    const { run } = demo_fixture();
    run('remove_user_category', { categoryId: 'work' });
    expect(run<{ id: string }[]>('list_user_categories').map((c) => c.id)).toEqual(['growth', 'life']);
    const tasks = run<TaskItem[]>('list_user_tasks', { query: { includeCompleted: true } });
    expect(tasks.slice(0, 2).map((t) => [t.categoryId, t.categoryName, t.categoryColor, t.categoryIcon])).toEqual([
      [null, null, null, null],
      [null, null, null, null],
    ]);
  });

  it('saves a new category at the end and an edited one in place, and its tasks show the new look', () => {
    const { run } = demo_fixture();
    const added = run('save_user_category', { input: { name: '运动', color: '#111111', icon: 'dumbbell', sortOrder: 4 } });
    expect(added).toEqual({ id: 'id-6', name: '运动', color: '#111111', icon: 'dumbbell', sortOrder: 4 });
    run('save_user_category', { input: { id: 'work', name: '工作室', color: '#222222', icon: 'building', sortOrder: 1 } });
    expect(run<{ name: string }[]>('list_user_categories').map((c) => c.name)).toEqual(['工作室', '成长', '生活', '运动']);
    expect(run<TaskItem[]>('list_user_tasks', { query: { includeCompleted: true } })[0]).toMatchObject({
      categoryName: '工作室',
      categoryColor: '#222222',
      categoryIcon: 'building',
    });
  });
});
