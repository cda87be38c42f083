import { describe, expect, it } from 'vitest';
import type { BootState, TaskItem, UserSession } from '../../src/records/types';
import { demo_fixture, MemoryStorage, NOW, TODAY } from '../support/demo_fixture';

const FLAG_KEY = 'tessoly:demo-user:show-completed';

describe('demo seeds', () => {
  it('starts with the three categories and five tasks dated from today', () => {
    const { run } = demo_fixture();
    expect(run<{ id: string }[]>('list_user_categories').map((c) => c.id)).toEqual(['work', 'growth', 'life']);
    const tasks = run<TaskItem[]>('list_user_tasks', { query: { includeCompleted: true } });
    expect(tasks.map((t) => [t.title, t.categoryName, t.plannedDate, t.plannedTime, t.scheduleKind, t.progress])).toEqual([
      ['完成产品方案', '工作', TODAY, '10:00', 'point', 0],
      ['整理本周会议记录', '工作', '2026-03-11', null, 'all_day', 40],
      ['阅读半小时', '成长', TODAY, '20:30', 'point', 0],
      ['预订周末晚餐', '生活', '2026-03-13', '18:30', 'point', 0],
      ['写一封感谢信', null, null, null, 'all_day', 0],
    ]);
    expect(tasks[0]).toMatchObject({
      categoryColor: '#4D82D5',
      categoryIcon: 'briefcase-business',
      notes: '整理首版信息架构和界面细节。',
      repeatRule: '{"kind":"none"}',
      occurrenceOverrides: '{}',
      priority: 'not_urgent_not_important',
      status: 'todo',
      createdAt: NOW,
      updatedAt: NOW,
      completedAt: null,
    });
    expect(tasks[4]).toMatchObject({ categoryId: null, categoryColor: null, categoryIcon: null });
    expect(new Set(tasks.map((t) => t.id)).size).toBe(5);
  });
});

describe('demo session', () => {
  it('boots signed in as the demo user with the stored flags', () => {
    const { run } = demo_fixture(new MemoryStorage({ [`${FLAG_KEY}:week`]: 'true' }));
    expect(run<BootState>('get_boot_state')).toEqual({
      needsSetup: false,
      session: { id: 'demo-user', username: '时光记录者', displayName: '时光记录者', showCompletedByView: { all: false, week: true, month: false } },
    });
  });

  it('signs in under the typed name and keeps the flags; a new account turns every flag off', () => {
    const { run, storage } = demo_fixture(new MemoryStorage({ [FLAG_KEY]: 'true' }));
    const account = { input: { username: 'xiaoming', password: '' } };
    expect(run<UserSession>('login_user', account)).toMatchObject({
      id: 'demo-user',
      username: 'xiaoming',
      displayName: 'xiaoming',
      showCompletedByView: { all: true, week: true, month: true },
    });
    expect(run<UserSession>('create_account', account).showCompletedByView).toEqual({ all: false, week: false, month: false });
    expect([...storage.values.keys()].filter((k) => k.startsWith(`${FLAG_KEY}:`)).sort()).toEqual(
      ['all', 'month', 'week'].map((v) => `${FLAG_KEY}:${v}`),
    );
    expect(run<UserSession>('login_user', account).showCompletedByView).toEqual({ all: false, week: false, month: false });
  });

  it.each<{ name: string; stored: Record<string, string>; expected: boolean[] }>([
    { name: 'the default key "true" shows finished tasks in every view', stored: { [FLAG_KEY]: 'true' }, expected: [true, true, true] },
    { name: 'no keys hide them', stored: {}, expected: [false, false, false] },
    { name: 'a default other than "true" counts as false', stored: { [FLAG_KEY]: 'TRUE' }, expected: [false, false, false] },
    {
      name: 'a view key overrides the default',
      stored: { [FLAG_KEY]: 'true', [`${FLAG_KEY}:month`]: 'false', [`${FLAG_KEY}:all`]: 'yes' },
      expected: [false, true, false],
    },
  ])('$name', ({ stored, expected }) => {
    const { run } = demo_fixture(new MemoryStorage(stored));
    const flags = run<BootState>('get_boot_state').session!.showCompletedByView;
    expect([flags.all, flags.week, flags.month]).toEqual(expected);
  });

  it('reads every flag as false when storage cannot be read', () => {
    const storage = new MemoryStorage({ [FLAG_KEY]: 'true' });
    storage.failReads = true;
    expect(demo_fixture(storage).run<BootState>('get_boot_state').session!.showCompletedByView).toEqual({
      all: false,
      week: false,
      month: false,
    });
  });
});

describe('demo preferences', () => {
  it('stores a view flag and the last category and priority under their keys', () => {
    const { run, storage } = demo_fixture();
    expect(run('save_user_show_completed', { view: 'month', showCompleted: true })).toBe(true);
    expect(run('get_user_last_task_category')).toBeNull();
    expect(run('save_user_last_task_category', { categoryId: 'life' })).toBe('life');
    expect(run('save_user_last_task_priority', { priority: 'urgent_important' })).toBe('urgent_important');
    expect(Object.fromEntries(storage.values)).toEqual({
      'tessoly:demo-user:show-completed:month': 'true',
      'tessoly:last-task-category:demo-user': 'life',
      'tessoly:last-task-priority:demo-user': 'urgent_important',
    });
    expect([run('get_user_last_task_category'), run('get_user_last_task_priority')]).toEqual(['life', 'urgent_important']);
    expect(run('save_user_last_task_category', { categoryId: null })).toBeNull();
    expect(run('get_user_last_task_category')).toBeNull();
  });

  it.each([
    { name: 'save_user_show_completed', args: { view: 'all', showCompleted: false }, text: '无法保存显示偏好' },
    { name: 'save_user_last_task_category', args: { categoryId: 'work' }, text: '无法保存最近使用分类' },
    { name: 'save_user_last_task_priority', args: { priority: 'urgent_important' }, text: '无法保存最近使用优先级' },
  ])('$name fails with "$text" when storage refuses the write', ({ name, args, text }) => {
    const storage = new MemoryStorage();
    storage.failWrites = true;
    expect(demo_fixture(storage).fails(name, args)).toBe(text);
  });

  it('reads the last category and priority as null when storage cannot be read', () => {
    const storage = new MemoryStorage({ 'tessoly:last-task-category:demo-user': 'work' });
    storage.failReads = true;
    const { run } = demo_fixture(storage);
    expect([run('get_user_last_task_category'), run('get_user_last_task_priority')]).toEqual([null, null]);
  });
});
