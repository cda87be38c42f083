import { describe, expect, it } from 'vitest';
import type { CategoryView, TaskItem } from '../../../src/records/types';
import {
  board_columns,
  cell_items,
  day_task_heads,
  day_task_list,
  day_task_lists,
  period_label,
  visible_top_level_tasks,
} from '../../../src/domain/task_schedule';
import { seeded } from '../../support/seeded';
import { make_task, repeating_task } from '../../support/tasks';
import { add_days, month_grid } from '../../../src/domain/dates';
import { expand_occurrences_on_date, expand_occurrences_on_dates } from '../../../src/domain/occurrences';

const DAY = '2026-05-01';

describe('day_task_list', () => {
  const tasks = [
    make_task({ id: 'untimed', plannedTime: null, priority: 'urgent_important' }),
    make_task({ id: 'done', status: 'done', plannedTime: '08:00' }),
    make_task({ id: 'nine-iii', plannedTime: '09:00', priority: 'urgent_not_important' }),
    make_task({ id: 'unknown-priority', plannedTime: '09:00', priority: 'someday' as never }),
    make_task({ id: 'nine-i', plannedTime: '09:00', priority: 'urgent_important' }),
    make_task({ id: 'eight-iv', plannedTime: '08:30' }),
    make_task({ id: 'other-day', plannedDate: '2026-05-02' }),
    make_task({ id: 'child', parentTaskId: 'nine-i' }),
    repeating_task({ kind: 'daily' }, '2026-04-01', { id: 'series', plannedTime: '09:00', priority: 'urgent_important' }),
  ];

  it('lists todo first, timed before untimed, by time, then priority, then the list order', () => {
    const ids = day_task_list(visible_top_level_tasks(tasks, true), DAY, true).map((o) => o.id);
    expect(ids).toEqual(['eight-iv', 'nine-i', 'series@2026-05-01', 'nine-iii', 'unknown-priority', 'untimed', 'done']);
  });

  // The order as the rule states it, one comparison per pair, against many generated days.
  it('orders generated days as one stable sort by status, time and priority does', () => {
    const random = seeded(20261228);
    const pick = <T,>(items: readonly T[]): T => items[Math.floor(random() * items.length)]!;
    const rank = (priority: string) => {
      const index = ['urgent_important', 'important_not_urgent', 'urgent_not_important', 'not_urgent_not_important'].indexOf(priority);
      return index < 0 ? 4 : index;
    };
    const reference = (a: TaskItem, b: TaskItem) =>
      Number(b.status === 'todo') - Number(a.status === 'todo') ||
      Number(Boolean(b.plannedTime)) - Number(Boolean(a.plannedTime)) ||
      ((a.plannedTime ?? '') === (b.plannedTime ?? '') ? 0 : (a.plannedTime ?? '') < (b.plannedTime ?? '') ? -1 : 1) ||
      rank(a.priority) - rank(b.priority);
    for (let day = 0; day < 40; day += 1) {
      const list = Array.from({ length: Math.floor(random() * 60) }, (_, i) =>
        make_task({
          id: `t${i}`,
          status: pick(['todo', 'todo', 'done', 'failed']),
          plannedTime: pick([null, null, '', '08:00', '09:00', '09:00', '9:00', '23:59']),
          priority: pick(['urgent_important', 'important_not_urgent', 'urgent_not_important', 'not_urgent_not_important', 'someday']) as never,
        }),
      );
      for (const showCompleted of [true, false]) {
        const expected = list.filter((t) => showCompleted || t.status === 'todo').sort(reference).map((t) => t.id);
        expect(day_task_list(list, DAY, showCompleted).map((o) => o.id)).toEqual(expected);
      }
    }
  });

  it('leaves finished occurrences out unless they show', () => {
    const overrides = JSON.stringify({ [DAY]: { status: 'done' } });
    const series = repeating_task({ kind: 'daily' }, '2026-04-01', { id: 's', occurrenceOverrides: overrides });
    expect(day_task_list([series], DAY, false)).toEqual([]);
    expect(day_task_list([series], DAY, true).map((o) => [o.id, o.status])).toEqual([['s@2026-05-01', 'done']]);
  });
});

describe('day_task_heads', () => {
  // Generated month grids: plain tasks crowding the same days, series whose overrides finish, start,
  // retime, reprioritise, hide and move occurrences, timed and untimed, in every show-completed
  // state; each cell's shown items and count must be those of the full lists.
  const random = seeded(20261229);
  const pick = <T,>(items: readonly T[]): T => items[Math.floor(random() * items.length)]!;
  const near = (date: string) => add_days(date, Math.floor(random() * 50) - 25);
  const times = [null, null, '', '08:00', '09:00', '09:00', '18:30'];
  const priorities = ['urgent_important', 'important_not_urgent', 'urgent_not_important', 'not_urgent_not_important', 'someday'];
  const tasks = Array.from({ length: 400 }, (_, i) => {
    const fields = {
      id: `t${i}`,
      plannedTime: pick(times),
      priority: pick(priorities) as never,
      status: pick(['todo', 'todo', 'todo', 'done', 'failed'] as const),
      progress: pick([0, 0, 40, 150]),
      parentTaskId: i % 31 === 0 ? 't1' : null,
    };
    if (i % 4 !== 0) return make_task({ ...fields, plannedDate: i % 13 === 0 ? null : near('2026-06-15') });
    const start = near('2026-06-01');
    const overrides: Record<string, object> = {};
    for (let k = Math.floor(random() * 6); k > 0; k -= 1) {
      const ruleDate = add_days(start, Math.floor(random() * 40));
      overrides[ruleDate] = {
        ...(random() < 0.4 ? { status: pick(['todo', 'done', 'failed']) } : {}),
        ...(random() < 0.3 ? { progress: pick([0, 40, 100]) } : {}),
        ...(random() < 0.3 ? { plannedTime: pick(times) } : {}),
        ...(random() < 0.2 ? { priority: pick(priorities) } : {}),
        ...(random() < 0.5 ? { deleted: true, plannedDate: near(ruleDate) } : {}),
        ...(random() < 0.1 ? { plannedDate: ruleDate } : {}),
      };
    }
    const rule = { kind: pick(['none', 'daily', 'weekly', 'every_days', 'monthly']), interval: pick([1, 2, 3]), endMode: 'never' };
    return repeating_task(rule, start, { ...fields, occurrenceOverrides: JSON.stringify(overrides) });
  });

  it.each([
    { month: '2026-05-01', showCompleted: false },
    { month: '2026-06-01', showCompleted: true },
    { month: '2026-06-01', showCompleted: false },
    { month: '2026-07-01', showCompleted: true },
  ])('the grid of $month with show-completed $showCompleted shows what the full lists show', ({ month, showCompleted }) => {
    const visible = visible_top_level_tasks(tasks, showCompleted);
    const dates = month_grid(month).map((cell) => cell.date);
    const full = day_task_lists(visible, dates, showCompleted);
    const heads = day_task_heads(visible, dates, showCompleted);
    const differing = dates.filter((date) => {
      const list = full.get(date)!;
      const head = heads.get(date)!;
      const anniversaries = Array(Math.floor(random() * 6)).fill('a');
      const shown = cell_items(anniversaries, head.tasks, head.count);
      return (
        JSON.stringify(head) !== JSON.stringify({ tasks: list.slice(0, 4), count: list.length }) ||
        JSON.stringify(shown) !== JSON.stringify(cell_items(anniversaries, list))
      );
    });
    expect(differing).toEqual([]);
    // The grid reaches crowded days, moved and finished occurrences, not only plain ones.
    const lists = [...full.values()];
    expect(lists.filter((list) => list.length > 4).length).toBeGreaterThan(10);
    expect(lists.flat().some((o) => o.id.includes('@') && o.plannedDate !== o.id.split('@')[1])).toBe(true);
    if (showCompleted) expect(lists.flat().some((o) => o.status !== 'todo')).toBe(true);
  });
});

describe('board_columns', () => {
  const category = (id: string): CategoryView => ({ id, name: id, color: '#4D82D5', icon: 'tags', sortOrder: 0 });

  it('keeps the category order, todo cards first and otherwise the host order', () => {
    const tasks = [
      make_task({ id: 'a-done', categoryId: 'a', status: 'done' }),
      make_task({ id: 'b-1', categoryId: 'b' }),
      make_task({ id: 'a-1', categoryId: 'a' }),
      make_task({ id: 'a-failed', categoryId: 'a', status: 'failed' }),
      make_task({ id: 'a-2', categoryId: 'a' }),
      make_task({ id: 'a-child', categoryId: 'a', parentTaskId: 'a-1' }),
    ];
    const columns = board_columns([category('b'), category('a'), category('c')], visible_top_level_tasks(tasks, true));
    expect(columns.map((c) => [c.category.id, c.tasks.map((t) => t.id)])).toEqual([
      ['b', ['b-1']],
      ['a', ['a-1', 'a-2', 'a-done', 'a-failed']],
      ['c', []],
    ]);
    expect(visible_top_level_tasks(tasks, false).map((t) => t.id)).toEqual(['b-1', 'a-1', 'a-2']);
  });
});

describe('cell_items', () => {
  it.each([
    { anniversaries: 2, tasks: 5, shown: [2, 2], hidden: 3 },
    { anniversaries: 0, tasks: 4, shown: [0, 4], hidden: 0 },
    { anniversaries: 6, tasks: 1, shown: [4, 0], hidden: 3 },
    { anniversaries: 1, tasks: 4, shown: [1, 3], hidden: 1 },
  ])('$anniversaries anniversaries and $tasks tasks show $shown and hide $hidden', ({ anniversaries, tasks, shown, hidden }) => {
    const items = cell_items(Array(anniversaries).fill('a'), Array(tasks).fill('t'));
    expect([items.anniversaries.length, items.tasks.length]).toEqual(shown);
    expect(items.hidden).toBe(hidden);
  });
});

describe('period_label', () => {
  it.each([
    { anchor: '2026-12-29', expected: '2026 年 12 月' },
    { anchor: '2027-01-04', expected: '2027 年 1 月' },
  ])('the week of $anchor reads $expected', ({ anchor, expected }) => {
    expect(period_label(anchor)).toBe(expected);
  });
});

describe('expand_occurrences_on_dates', () => {
  it('gives every date what expand_occurrences_on_date gives it', () => {
    const tasks = [
      make_task({ id: 'plain', plannedDate: '2026-05-12' }),
      make_task({ id: 'undated', plannedDate: null }),
      make_task({ id: 'outside', plannedDate: '2026-09-01' }),
      make_task({ id: 'plain-moved', plannedDate: '2026-05-12', occurrenceOverrides: '{"2026-05-12":{"plannedDate":"2026-05-14"}}' }),
      make_task({ id: 'plain-finished-elsewhere', plannedDate: '2026-05-12', occurrenceOverrides: '{"2026-05-20":{"status":"done"}}' }),
      make_task({ id: 'child', parentTaskId: 'plain', plannedDate: '2026-05-12' }),
      repeating_task({ kind: 'weekly' }, '2026-05-04', { id: 'weekly', occurrenceOverrides: '{"2026-05-11":{"deleted":true,"plannedDate":"2026-05-13"}}' }),
      repeating_task({ kind: 'daily', endMode: 'count', count: 5 }, '2026-05-28', { id: 'counted' }),
      repeating_task('not json', '2026-05-01', { id: 'broken' }),
    ];
    const dates = month_grid('2026-05-01').map((cell) => cell.date);
    const together = expand_occurrences_on_dates(tasks, dates);
    for (const date of dates) expect(together.get(date), date).toEqual(expand_occurrences_on_date(tasks, date));
  });
});

describe('expand_occurrences_on_dates agrees with expand_occurrences_on_date', () => {
  // Generated series with overrides that finish, hide and move occurrences, some moved onto the
  // same date and some onto dates the rule generates itself, over grids and scattered dates.
  const random = seeded(20261227);
  const pick = <T,>(items: readonly T[]): T => items[Math.floor(random() * items.length)]!;
  const kinds = ['none', 'daily', 'every_days', 'weekly', 'workdays', 'monthly', 'yearly', 'memory', 'weekly_slots', 'monthly_slots', 'odd'];
  const near = (date: string) => add_days(date, Math.floor(random() * 70) - 35);

  const tasks = Array.from({ length: 300 }, (_, i) => {
    const start = i % 17 === 0 ? null : near('2026-05-15');
    const overrides: Record<string, object> = {};
    for (let k = Math.floor(random() * 7); k > 0; k -= 1) {
      const ruleDate = start && random() < 0.6 ? add_days(start, Math.floor(random() * 40)) : near('2026-05-15');
      overrides[ruleDate] = {
        ...(random() < 0.4 ? { status: pick(['todo', 'done', 'failed']) } : {}),
        ...(random() < 0.3 ? { deleted: true } : {}),
        ...(random() < 0.4 ? { plannedDate: pick([near('2026-05-15'), ruleDate, null, '2026-05-20', '2026-05-20']) } : {}),
        ...(random() < 0.2 ? { title: `改 ${k}` } : {}),
      };
    }
    const rule = {
      kind: pick(kinds),
      interval: pick([undefined, 0, 1, 2, 3]),
      endMode: pick(['never', 'count', 'date']),
      count: pick([undefined, 0, 1, 4, 9]),
      endDate: start ? add_days(start, Math.floor(random() * 50) - 5) : undefined,
      weekdays: random() < 0.3 ? undefined : [pick([0, 1, 2, 3, 4, 5, 6]), pick([1, 3, 5])],
      monthDays: random() < 0.3 ? undefined : [pick([1, 15, 20, 29, 31])],
    };
    return repeating_task(rule, start, {
      id: `t${i}`,
      occurrenceOverrides: random() < 0.05 ? 'not json' : JSON.stringify(overrides),
      parentTaskId: i % 23 === 0 ? 't1' : null,
      status: pick(['todo', 'done']),
    });
  });
  const scattered = Array.from({ length: 30 }, () => near('2026-05-15'));

  it.each([
    { name: 'the grid of May', dates: month_grid('2026-05-01').map((cell) => cell.date) },
    { name: 'the grid of June', dates: month_grid('2026-06-01').map((cell) => cell.date) },
    { name: 'scattered dates out of order', dates: [...new Set(scattered)] },
  ])('on $name', ({ dates }) => {
    const together = expand_occurrences_on_dates(tasks, dates);
    const differing = dates.filter((date) => JSON.stringify(together.get(date)) !== JSON.stringify(expand_occurrences_on_date(tasks, date)));
    expect(differing).toEqual([]);
    // The generated cases reach the moved and finished paths, not only plain occurrences.
    const shown = [...together.values()].flat();
    expect(shown.some((o) => o.id.includes('@') && o.plannedDate !== o.id.split('@')[1])).toBe(true);
  });
});
