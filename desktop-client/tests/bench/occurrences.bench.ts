// The month view expands every task over the 42 dates of its grid on each render; counted ends are
// closed formulas, so a series begun long ago costs what a new one does. Date by date, and the
// whole grid at once as the views do.
import { bench, describe } from 'vitest';
import { add_days, month_grid } from '../../src/domain/dates';
import { expand_occurrences_on_date, expand_occurrences_on_dates } from '../../src/domain/occurrences';
import { day_task_heads, day_task_lists } from '../../src/domain/task_schedule';
import type { TaskItem } from '../../src/records/types';
import { repeating_task } from '../support/tasks';

const KINDS = ['daily', 'every_days', 'weekly', 'workdays', 'monthly', 'yearly', 'memory', 'weekly_slots', 'monthly_slots'];
const GRID = month_grid('2026-12-15').map((cell) => cell.date);

function task_list(firstStart: string, count: number): TaskItem[] {
  return Array.from({ length: count }, (_, i) => {
    const start = add_days(firstStart, (i * 37) % 3650);
    const overrides = Object.fromEntries(
      [3, 10, 40].map((offset) => [add_days('2026-11-30', (i + offset) % 42), { status: i % 2 ? 'done' : 'todo' }]),
    );
    const rule = {
      kind: KINDS[i % KINDS.length],
      interval: 1 + (i % 3),
      endMode: i % 3 === 0 ? 'count' : 'never',
      count: 5000,
      weekdays: [1, 3, 5],
      monthDays: [1, 15, 31],
    };
    return repeating_task(rule, start, { id: `task-${i}`, occurrenceOverrides: JSON.stringify(overrides) });
  });
}

describe('a month grid of 42 dates', () => {
  const recent = task_list('2017-01-01', 1000);
  const ancient = task_list('1900-01-01', 1000);
  const plain = Array.from({ length: 1000 }, (_, i) =>
    repeating_task({ kind: 'none' }, add_days('2026-11-30', i % 42), { id: `plain-${i}` }),
  );

  bench('1,000 repeating tasks begun within the last ten years', () => {
    for (const date of GRID) expand_occurrences_on_date(recent, date);
  });
  bench('1,000 repeating tasks begun in the 1900s', () => {
    for (const date of GRID) expand_occurrences_on_date(ancient, date);
  });
  bench('1,000 tasks that do not repeat', () => {
    for (const date of GRID) expand_occurrences_on_date(plain, date);
  });
  // What the month view runs: all the grid's dates at once.
  bench('the same 1,000 recent ones over the grid at once', () => {
    expand_occurrences_on_dates(recent, GRID);
  });
  bench('the same 1,000 that do not repeat over the grid at once', () => {
    expand_occurrences_on_dates(plain, GRID);
  });
  // What a month cell lists: the same, each date's list filtered and put in order.
  const timed = recent.map((task, i) => ({
    ...task,
    plannedTime: i % 3 === 0 ? `${String(8 + (i % 12)).padStart(2, '0')}:00` : null,
    priority: (['urgent_important', 'important_not_urgent', 'urgent_not_important', 'not_urgent_not_important'] as const)[i % 4]!,
  }));
  bench('day_task_lists of the grid over the 1,000 recent ones, a third timed', () => {
    day_task_lists(timed, GRID, true);
  });
  // What the month view builds now: each cell's first four and its count.
  bench('day_task_heads of the grid over the same', () => {
    day_task_heads(timed, GRID, true);
  });
});
