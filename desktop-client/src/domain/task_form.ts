// The task editor's form and the rules read from it: what a save sends, whether reminders are
// allowed, the progress and state it shows, and the summaries of its rows.
import type { CategoryView, Priority, ScheduleKind, TaskInput, TaskItem, TaskStatus } from '../records/types';
import type { RepeatRule } from './repeat_rule';
import { safe_color } from './category_style';
import { trim_unicode } from './text';

const EDITOR_COLOUR = '#2F80ED';

export interface TaskForm {
  id: string | null;
  title: string;
  categoryId: string | null;
  plannedDate: string | null;
  plannedTime: string | null;
  plannedEndTime: string | null;
  scheduleKind: ScheduleKind;
  priority: Priority;
  repeatRule: string;
  occurrenceOverrides: string;
  reminderOffsets: number[];
  parentTaskId: string | null;
  failureReason: string | null;
  notes: string;
}

export const NO_REPEAT_RULE = '{"kind":"none"}';
export const TITLE_LIMIT = 120;
export const NOTES_LIMIT = 1000;
export const RANGE_ERROR_TEXT = '时间段的结束时间必须晚于开始时间';

export function new_task_form(categoryId: string | null, date: string | null, priority: Priority): TaskForm {
  return {
    id: null,
    title: '',
    categoryId,
    plannedDate: date,
    plannedTime: null,
    plannedEndTime: null,
    scheduleKind: 'all_day',
    priority,
    repeatRule: NO_REPEAT_RULE,
    occurrenceOverrides: '{}',
    reminderOffsets: [],
    parentTaskId: null,
    failureReason: null,
    notes: '',
  };
}

export function form_of(item: TaskItem): TaskForm {
  return {
    id: item.id,
    title: item.title,
    categoryId: item.categoryId,
    plannedDate: item.plannedDate,
    plannedTime: item.plannedTime,
    plannedEndTime: item.plannedEndTime,
    scheduleKind: item.scheduleKind,
    priority: item.priority,
    repeatRule: item.repeatRule,
    occurrenceOverrides: item.occurrenceOverrides,
    reminderOffsets: Array.isArray(item.reminderOffsets) ? [...item.reminderOffsets] : [],
    parentTaskId: item.parentTaskId,
    failureReason: item.failureReason,
    notes: item.notes ?? '',
  };
}

// A saved task's own members as the input that saves it again unchanged.
export function input_of(task: TaskItem): TaskInput {
  const { id, title, categoryId, plannedDate, plannedTime, plannedEndTime, scheduleKind, priority } = task;
  return {
    id,
    title,
    categoryId,
    plannedDate,
    plannedTime,
    plannedEndTime,
    scheduleKind,
    priority,
    repeatRule: task.repeatRule,
    occurrenceOverrides: task.occurrenceOverrides,
    reminderOffsets: [...task.reminderOffsets],
    parentTaskId: task.parentTaskId,
    failureReason: task.failureReason,
    notes: task.notes,
  };
}

export type ReminderFields = Pick<TaskForm, 'parentTaskId' | 'plannedDate' | 'plannedTime' | 'scheduleKind'>;

export function reminders_allowed(form: ReminderFields): boolean {
  return !form.parentTaskId && !!form.plannedDate && !!form.plannedTime && form.scheduleKind !== 'all_day';
}

export function known_category(categories: readonly CategoryView[], id: string | null): CategoryView | null {
  return categories.find((c) => c.id === id) ?? null;
}

// The range check of a save; null when the form may be sent.
export function schedule_error(form: TaskForm): string | null {
  if (form.scheduleKind !== 'range') return null;
  const { plannedTime: start, plannedEndTime: end } = form;
  return start && end && start < end ? null : RANGE_ERROR_TEXT;
}

// What a save of the form sends; the applied rule is the one the repeat dialog set.
export function build_task_input(form: TaskForm, rule: RepeatRule, status: TaskStatus): TaskInput {
  const allDay = form.scheduleKind === 'all_day';
  return {
    id: form.id,
    title: trim_unicode(form.title),
    categoryId: form.categoryId || null,
    plannedDate: form.plannedDate || null,
    plannedTime: allDay ? null : form.plannedTime || null,
    plannedEndTime: form.scheduleKind === 'range' ? form.plannedEndTime || null : null,
    scheduleKind: form.scheduleKind,
    priority: form.priority,
    repeatRule: JSON.stringify(rule),
    occurrenceOverrides: form.occurrenceOverrides,
    reminderOffsets: reminders_allowed(form) ? [...form.reminderOffsets] : [],
    parentTaskId: form.parentTaskId,
    failureReason: status === 'failed' ? form.failureReason : null,
    notes: trim_unicode(form.notes),
  };
}

// A child row as the store writes a new one: only its title, place and tick are its own.
export function blank_child(
  id: string, parentTaskId: string | null, sortOrder: number, now: number, title = '', done = false,
): TaskItem {
  return {
    id,
    title,
    categoryId: null,
    categoryName: null,
    categoryColor: null,
    categoryIcon: null,
    plannedDate: null,
    plannedTime: null,
    plannedEndTime: null,
    scheduleKind: 'all_day',
    priority: 'not_urgent_not_important',
    repeatRule: NO_REPEAT_RULE,
    occurrenceOverrides: '{}',
    reminderOffsets: [],
    sortOrder,
    parentTaskId,
    status: done ? 'done' : 'todo',
    progress: 0,
    failureReason: null,
    notes: '',
    createdAt: now,
    completedAt: done ? now : null,
    updatedAt: now,
  };
}

export interface ChildTick {
  title: string;
  status: TaskStatus;
}

export const counted_children = <T extends ChildTick>(rows: readonly T[]): T[] =>
  rows.filter((r) => trim_unicode(r.title) !== '');

export function shown_progress(rows: readonly ChildTick[], progress: number): number {
  const counted = counted_children(rows);
  if (counted.length > 0) {
    const done = counted.filter((r) => r.status === 'done').length;
    return done === counted.length ? 100 : Math.min(99, Math.round((done / counted.length) * 100));
  }
  const value = Math.round(Number(progress));
  return Number.isFinite(value) ? Math.min(100, Math.max(0, value)) : 0;
}

export type DisplayState = 'done' | 'failed' | 'doing' | 'todo';

export const DISPLAY_LABELS: Record<DisplayState, string> = {
  done: '已完成',
  failed: '失败',
  doing: '进行中',
  todo: '未开始',
};

export function display_state(status: TaskStatus, shown: number): DisplayState {
  if (status === 'done' || status === 'failed') return status;
  return shown > 0 ? 'doing' : 'todo';
}

export function ring_colour(status: TaskStatus, category: CategoryView | null): string {
  if (status === 'done') return '#2f9d6a';
  if (status === 'failed') return '#c05a60';
  return category_colour(category);
}

// The editor's colour of a category; blue without one.
export function category_colour(category: CategoryView | null | undefined): string {
  return safe_color(category?.color, EDITOR_COLOUR);
}

export function schedule_summary(form: Pick<TaskForm, 'scheduleKind' | 'plannedDate' | 'plannedTime' | 'plannedEndTime'>) {
  if (form.scheduleKind === 'all_day') return form.plannedDate || '设置时间';
  const date = form.plannedDate || '未设日期';
  if (form.scheduleKind === 'range') return `${date} ${form.plannedTime || '--:--'}-${form.plannedEndTime || '--:--'}`;
  return `${date} ${form.plannedTime || '未设时间'}`;
}
