// A task record as the host lists it, with the members a test cares about replaced.
import type { TaskItem } from '../../src/records/types';

export function make_task(fields: Partial<TaskItem> = {}): TaskItem {
  return {
    id: 'task-1',
    title: '晨跑',
    categoryId: 'cat-1',
    categoryName: '健康',
    categoryColor: '#45a790',
    categoryIcon: 'run',
    plannedDate: '2026-05-01',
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
    createdAt: 1_700_000_000_000,
    completedAt: null,
    updatedAt: 1_700_000_000_000,
    ...fields,
  };
}

// A task repeating by `rule` from `start`.
export function repeating_task(rule: object | string, start: string | null, fields: Partial<TaskItem> = {}): TaskItem {
  const repeatRule = typeof rule === 'string' ? rule : JSON.stringify(rule);
  return make_task({ plannedDate: start, repeatRule, ...fields });
}
