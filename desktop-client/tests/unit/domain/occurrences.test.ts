import { describe, expect, it } from 'vitest';
import type { TaskItem } from '../../../src/records/types';
import {
  expand_occurrences_on_date,
  is_finished_override,
  make_occurrence_id,
  parse_occurrence_overrides,
  split_occurrence_id,
} from '../../../src/domain/occurrences';
import { make_task, repeating_task } from '../../support/tasks';

const DAILY = { kind: 'daily' };
const WEEKLY = { kind: 'weekly' };
const ENDED = { kind: 'daily', endMode: 'date', endDate: '2026-05-03' };

function series(rule: object, overrides: object | string, fields: Partial<TaskItem> = {}): TaskItem {
  const text = typeof overrides === 'string' ? overrides : JSON.stringify(overrides);
  return repeating_task(rule, '2026-05-01', { occurrenceOverrides: text, ...fields });
}

interface Shown {
  id: string;
  status: string;
  progress: number;
}

function shown(task: TaskItem, date: string): Shown[] {
  return expand_occurrences_on_date([task], date).map(({ id, status, progress }) => ({ id, status, progress }));
}

const at = (date: string, status = 'todo', progress = 0): Shown => ({ id: `task-1@${date}`, status, progress });

interface ExpansionCase {
  name: string;
  task: TaskItem;
  date: string;
  expected: Shown[];
}

const EXPANSION_CASES: ExpansionCase[] = [
  { name: 'a plain occurrence gets the occurrence id and starts as todo',
    task: series(DAILY, {}, { status: 'done', progress: 70 }), date: '2026-05-05', expected: [at('2026-05-05')] },
  { name: 'a done override without progress counts as 100',
    task: series(DAILY, { '2026-05-05': { status: 'done' } }), date: '2026-05-05', expected: [at('2026-05-05', 'done', 100)] },
  { name: 'an override progress wins and becomes a number',
    task: series(DAILY, { '2026-05-05': { status: 'done', progress: '40' } }), date: '2026-05-05',
    expected: [at('2026-05-05', 'done', 40)] },
  { name: 'an occurrence moved to another day shows there with its own id',
    task: series(WEEKLY, { '2026-05-01': { plannedDate: '2026-05-03' } }), date: '2026-05-03', expected: [at('2026-05-01')] },
  { name: 'an occurrence moved away no longer shows on its rule date',
    task: series(WEEKLY, { '2026-05-01': { plannedDate: '2026-05-03' } }), date: '2026-05-01', expected: [] },
  { name: 'a move by drag and drop (deleted with a new date) shows on the new date',
    task: series(WEEKLY, { '2026-05-01': { deleted: true, plannedDate: '2026-05-03', status: 'done' } }), date: '2026-05-03',
    expected: [at('2026-05-01', 'done', 100)] },
  { name: 'an occurrence moved onto its own rule date stays there',
    task: series(DAILY, { '2026-05-05': { plannedDate: '2026-05-05', progress: 30 } }), date: '2026-05-05',
    expected: [at('2026-05-05', 'todo', 30)] },
  { name: 'a date with its own occurrence shows only that one, not the one moved onto it',
    task: series(DAILY, { '2026-05-05': { plannedDate: '2026-05-07' } }), date: '2026-05-07', expected: [at('2026-05-07')] },
  { name: 'of two occurrences moved onto one date, the first key in stored order shows',
    task: series(WEEKLY, '{"2026-05-08":{"plannedDate":"2026-05-10"},"2026-05-01":{"plannedDate":"2026-05-10"}}'),
    date: '2026-05-10', expected: [at('2026-05-08')] },
  { name: 'a finished override off the rule still shows with its status',
    task: series(ENDED, { '2026-05-05': { status: 'failed' } }), date: '2026-05-05', expected: [at('2026-05-05', 'failed', 0)] },
  { name: 'an unfinished override off the rule disappears',
    task: series(ENDED, { '2026-05-05': { status: 'todo', progress: 50 } }), date: '2026-05-05', expected: [] },
  { name: 'an unfinished occurrence off the rule disappears from the date it was moved to',
    task: series(ENDED, { '2026-05-05': { plannedDate: '2026-05-08' } }), date: '2026-05-08', expected: [] },
  { name: 'a finished occurrence off the rule shows on the date it was moved to',
    task: series(ENDED, { '2026-05-06': { status: 'done', plannedDate: '2026-05-08' } }), date: '2026-05-08',
    expected: [at('2026-05-06', 'done', 100)] },
  { name: 'a deleted occurrence does not show',
    task: series(DAILY, { '2026-05-05': { deleted: true } }), date: '2026-05-05', expected: [] },
  { name: 'a deleted finished occurrence does not show either',
    task: series(DAILY, { '2026-05-05': { deleted: true, status: 'done' } }), date: '2026-05-05', expected: [] },
  { name: 'an occurrence with a null planned date shows on no date',
    task: series(DAILY, { '2026-05-05': { plannedDate: null } }), date: '2026-05-05', expected: [] },
  { name: 'a non-repeating task passes through with its own id, status and progress',
    task: make_task({ plannedDate: '2026-05-05', status: 'done', progress: 100 }), date: '2026-05-05',
    expected: [{ id: 'task-1', status: 'done', progress: 100 }] },
  { name: 'a non-repeating task shows only on its date',
    task: make_task({ plannedDate: '2026-05-05' }), date: '2026-05-06', expected: [] },
  { name: 'a child task is never expanded, whatever its rule',
    task: series(DAILY, {}, { parentTaskId: 'parent-1' }), date: '2026-05-05', expected: [] },
  { name: 'a non-repeating child task on its date is not expanded',
    task: make_task({ plannedDate: '2026-05-05', parentTaskId: 'parent-1' }), date: '2026-05-05', expected: [] },
  ...['null', '[]', 'not json', '{"2026-05-05":5}', '{"2026-05-05":null}'].map((text) => ({
    name: `the overrides text ${text} reads as no override`,
    task: series(DAILY, text), date: '2026-05-05', expected: [at('2026-05-05')],
  })),
];

describe('expand_occurrences_on_date', () => {
  it.each(EXPANSION_CASES)('$name', ({ task, date, expected }) => {
    expect(shown(task, date)).toEqual(expected);
  });

  it('overlays the override on the task and sets the date, keeping the category looks of the task', () => {
    const task = series(DAILY, {
      '2026-05-05': { title: '夜跑', categoryId: 'cat-2', categoryName: '别的', plannedTime: '20:00', childDoneIds: ['c1'] },
    });
    const [occurrence] = expand_occurrences_on_date([task], '2026-05-05');
    expect(occurrence).toMatchObject({
      id: 'task-1@2026-05-05',
      title: '夜跑',
      categoryId: 'cat-2',
      categoryName: '健康',
      categoryColor: '#45a790',
      categoryIcon: 'run',
      plannedTime: '20:00',
      plannedDate: '2026-05-05',
      childDoneIds: ['c1'],
    });
  });

  it('keeps the order of the task list and leaves the tasks unchanged', () => {
    const tasks = [
      make_task({ id: 'b', plannedDate: '2026-05-05' }),
      make_task({ id: 'child', plannedDate: '2026-05-05', parentTaskId: 'b' }),
      repeating_task(DAILY, '2026-05-01', { id: 'a' }),
      make_task({ id: 'c', plannedDate: '2026-05-06' }),
      repeating_task(WEEKLY, '2026-04-28', { id: 'd' }),
    ];
    const before = structuredClone(tasks);
    expect(expand_occurrences_on_date(tasks, '2026-05-05').map((o) => o.id)).toEqual(['b', 'a@2026-05-05', 'd@2026-05-05']);
    expect(tasks).toEqual(before);
  });
});

describe('overrides and occurrence ids', () => {
  it('parse_occurrence_overrides keeps the stored order and a "__proto__" key as a plain entry', () => {
    const overrides = parse_occurrence_overrides(
      make_task({ occurrenceOverrides: '{"2026-05-09":{"status":"done"},"__proto__":{"x":1},"2026-05-01":{}}' }),
    );
    expect(Object.keys(overrides)).toEqual(['2026-05-09', '__proto__', '2026-05-01']);
    expect(Object.getPrototypeOf(overrides)).toBe(Object.prototype);
  });

  it.each([
    { override: { status: 'done' as const }, finished: true },
    { override: { status: 'failed' as const }, finished: true },
    { override: { status: 'todo' as const }, finished: false },
    { override: {}, finished: false },
    { override: null, finished: false },
    { override: undefined, finished: false },
  ])('is_finished_override($override) is $finished', ({ override, finished }) => {
    expect(is_finished_override(override)).toBe(finished);
  });

  it.each([
    { id: 'task-1@2026-05-05', split: { sourceId: 'task-1', date: '2026-05-05' } },
    { id: 'a@b@c', split: { sourceId: 'a', date: 'b@c' } },
    { id: 'task-1', split: null },
    { id: '@2026-05-05', split: null },
    { id: 'task-1@', split: null },
    { id: '', split: null },
  ])('split_occurrence_id($id)', ({ id, split }) => {
    expect(split_occurrence_id(id)).toEqual(split);
  });

  it('make_occurrence_id and split_occurrence_id are inverse', () => {
    expect(split_occurrence_id(make_occurrence_id('3f2a', '2026-05-05'))).toEqual({ sourceId: '3f2a', date: '2026-05-05' });
  });
});
