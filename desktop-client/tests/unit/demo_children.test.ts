import { describe, expect, it } from 'vitest';
import type { TaskChildInput, TaskItem } from '../../src/records/types';
import { demo_fixture, NOW } from '../support/demo_fixture';

const DAILY = '{"kind":"daily","interval":1}';
const DATE = '2026-03-12';

function parent_with_children(repeatRule = '{"kind":"none"}', children: Partial<TaskChildInput>[] = [{}, {}, {}]) {
  const fixture = demo_fixture();
  const parent = fixture.run<TaskItem>('save_user_task', { input: { title: '父', notes: '', repeatRule } });
  const made = fixture.run<TaskItem[]>('sync_user_task_children', {
    input: {
      parentTaskId: parent.id,
      deletedIds: [],
      children: children.map((c, i) => ({ title: `子${i + 1}`, status: 'todo', sortOrder: i, ...c })),
    },
  });
  const sync = (children: Partial<TaskChildInput>[], extra: Record<string, unknown> = {}) =>
    fixture.run<TaskItem[]>('sync_user_task_children', {
      input: { parentTaskId: parent.id, deletedIds: [], children, ...extra },
    });
  const get_parent = () => fixture.run<TaskItem[]>('list_user_tasks', { query: { includeCompleted: true } }).find((t) => t.id === parent.id)!;
  const ids = made.map((c) => c.id);
  const ticked = (...done: number[]) => ids.map((id, i) => ({ id, title: `子${i + 1}`, status: done.includes(i) ? 'done' : 'todo', sortOrder: i }) as TaskChildInput);
  return { ...fixture, parent, ids, sync, get_parent, ticked };
}

describe('demo child list writes', () => {
  it('adds, renames and deletes children, returning them by sort order', () => {
    const { sync, ids } = parent_with_children();
    const result = sync(
      [
        { id: ids[0], title: '  第一  ', status: 'todo', sortOrder: 5 },
        { title: '新的', status: 'done', sortOrder: 1 },
      ],
      { deletedIds: [ids[1]] },
    );
    expect(result.map((c) => [c.title, c.sortOrder, c.status])).toEqual([
      ['新的', 1, 'done'],
      ['子3', 2, 'todo'],
      ['第一', 5, 'todo'],
    ]);
    expect(result[0]).toMatchObject({ categoryId: null, plannedDate: null, notes: '', completedAt: NOW, progress: 0 });
  });

  it.each([
    { name: 'an unknown parent', input: { parentTaskId: 'nope' }, text: '事项不存在' },
    { name: 'an occurrence of a one-off parent', input: { occurrenceDate: DATE }, text: '非重复事项不支持按出现保存子事项' },
    { name: 'a deleted id twice', input: { deletedIds: [0, 0] }, text: '子事项不存在或无权修改' },
    { name: 'a deleted id of another task', input: { deletedIds: ['other'] }, text: '子事项不存在或无权修改' },
    { name: 'an empty title', input: { children: [{ title: '   ', status: 'todo', sortOrder: 0 }] }, text: '子事项标题需为 1 至 120 个字符' },
    { name: 'a 121-character title', input: { children: [{ title: '字'.repeat(121), status: 'todo', sortOrder: 0 }] }, text: '子事项标题需为 1 至 120 个字符' },
    { name: 'a failed child', input: { children: [{ title: '子', status: 'failed', sortOrder: 0 }] }, text: '子事项状态无效' },
    { name: 'the same id twice', input: { children: [{ id: 0, title: 'a', status: 'todo', sortOrder: 0 }, { id: 0, title: 'b', status: 'todo', sortOrder: 1 }] }, text: '子事项重复' },
    { name: 'an id also deleted', input: { deletedIds: [0], children: [{ id: 0, title: 'a', status: 'todo', sortOrder: 0 }] }, text: '子事项重复' },
    { name: 'an id that is no child', input: { children: [{ id: 'other', title: 'a', status: 'todo', sortOrder: 0 }] }, text: '子事项不存在或无权修改' },
  ])('refuses $name and changes nothing', ({ input, text }) => {
    const { run, fails, parent, ids } = parent_with_children();
    const other = run<TaskItem>('save_user_task', { input: { title: '别的', notes: '' } });
    const id = (value: unknown) => (value === 0 ? ids[0] : value === 'other' ? other.id : value);
    const resolved = {
      parentTaskId: parent.id,
      deletedIds: [],
      children: [{ title: '先加的', status: 'done', sortOrder: 9 }],
      ...input,
    } as { deletedIds: unknown[]; children: { id?: unknown }[] };
    resolved.deletedIds = resolved.deletedIds.map(id);
    resolved.children = resolved.children.map((c) => (c.id === undefined ? c : { ...c, id: id(c.id) }));
    const before = JSON.stringify(run('list_user_tasks', { query: { includeCompleted: true } }));
    expect(fails('sync_user_task_children', { input: resolved })).toBe(text);
    expect(JSON.stringify(run('list_user_tasks', { query: { includeCompleted: true } }))).toBe(before);
  });

  it('accepts a title of 120 characters', () => {
    const { sync } = parent_with_children();
    expect(sync([{ title: '字'.repeat(120), status: 'todo', sortOrder: 0 }]).map((c) => c.title)).toContain('字'.repeat(120));
  });
});

describe("a one-off parent's progress follows its children", () => {
  it('ticks 2 of 3 to 67, all 3 to done, then back to todo', () => {
    const { sync, ticked, get_parent, clock } = parent_with_children();
    sync(ticked(0, 1));
    expect(get_parent()).toMatchObject({ progress: 67, status: 'todo', completedAt: null });
    clock.time = NOW + 7;
    sync(ticked(0, 1, 2));
    expect(get_parent()).toMatchObject({ progress: 100, status: 'done', completedAt: NOW + 7, failureReason: null });
    sync(ticked(0, 1));
    expect(get_parent()).toMatchObject({ progress: 67, status: 'todo', completedAt: null });
  });

  it.each([
    {
      name: 'a failed parent',
      prepare: (f: ReturnType<typeof parent_with_children>) =>
        f.run('set_user_task_status', { taskId: f.parent.id, status: 'failed', failureReason: '没空' }),
      rule: '{"kind":"none"}',
    },
    { name: 'a repeating parent', prepare: () => {}, rule: DAILY },
    { name: 'a parent whose rule is not JSON', prepare: () => {}, rule: 'none' },
  ])('leaves $name alone', ({ prepare, rule }) => {
    const fixture = parent_with_children(rule);
    prepare(fixture);
    const before = fixture.get_parent();
    fixture.sync(fixture.ticked(0, 1, 2));
    expect(fixture.get_parent()).toEqual(before);
  });

  it('leaves a done parent done when its last children are deleted', () => {
    const { sync, ticked, ids, get_parent } = parent_with_children();
    sync(ticked(0, 1, 2));
    sync([], { deletedIds: ids });
    expect(get_parent()).toMatchObject({ status: 'done', progress: 100 });
  });
});

describe('children of one occurrence', () => {
  it('stores the ticks, progress and status in the occurrence and leaves the rows todo', () => {
    const { sync, ticked, get_parent, run, parent, ids } = parent_with_children(DAILY);
    const listed = sync([...ticked(0), { title: '新加', status: 'done', sortOrder: 7 }], { occurrenceDate: DATE });
    expect(listed.map((c) => c.status)).toEqual(['done', 'todo', 'todo', 'todo']);
    expect(JSON.parse(get_parent().occurrenceOverrides)).toEqual({
      [DATE]: { childDoneIds: [ids[0]], progress: 25, status: 'todo', failureReason: null },
    });
    const rows = run<TaskItem[]>('list_user_task_children', { parentTaskId: parent.id, occurrenceDate: null });
    expect(rows.map((c) => c.status)).toEqual(['todo', 'todo', 'todo', 'todo']);
    const other = run<TaskItem[]>('list_user_task_children', { parentTaskId: parent.id, occurrenceDate: '2026-03-13' });
    expect(other.every((c) => c.status === 'todo' && c.completedAt === null)).toBe(true);
  });

  it('finishes the occurrence when all are ticked, keeps a failed one failed, and drops deleted ids everywhere', () => {
    const { sync, ticked, get_parent, run, parent, ids } = parent_with_children(DAILY);
    sync(ticked(0, 1, 2), { occurrenceDate: DATE });
    expect(JSON.parse(get_parent().occurrenceOverrides)[DATE]).toMatchObject({ progress: 100, status: 'done' });

    const overrides = JSON.parse(get_parent().occurrenceOverrides);
    overrides['2026-03-13'] = { status: 'failed', failureReason: '下雨', childDoneIds: [ids[1], 7] };
    run('save_user_task', { input: { id: parent.id, title: '父', notes: '', repeatRule: DAILY, occurrenceOverrides: JSON.stringify(overrides) } });
    sync(ticked(0).slice(0, 2), { occurrenceDate: '2026-03-13', deletedIds: [ids[2]] });
    expect(JSON.parse(get_parent().occurrenceOverrides)).toMatchObject({
      [DATE]: { childDoneIds: [ids[0], ids[1]], progress: 100, status: 'done' },
      '2026-03-13': { childDoneIds: [ids[0]], progress: 50, status: 'failed', failureReason: '下雨' },
    });
  });

  it('reads the ticks of an occurrence only for a repeating parent', () => {
    const { sync, ticked, run, parent } = parent_with_children('{"kind":"none"}');
    sync(ticked(1));
    const listed = run<TaskItem[]>('list_user_task_children', { parentTaskId: parent.id, occurrenceDate: DATE });
    expect(listed.map((c) => c.status)).toEqual(['todo', 'done', 'todo']);
  });

  it('refuses the children of an unknown parent', () => {
    expect(demo_fixture().fails('list_user_task_children', { parentTaskId: 'nope', occurrenceDate: null })).toBe('事项不存在');
  });
});
