// Occurrences of tasks on a date: a repeating task merged with the override of one occurrence,
// moved occurrences, and the occurrence id (task id, "@", the rule date).

import type { TaskItem, TaskStatus } from '../host/types';
import { occurs_by_rule, parse_repeat_rule, type RepeatRule } from './repeat_rule';

// One occurrence's own values, kept in the task's overrides under its rule date. Any other member
// replaces the task's member of the same name in the occurrence.
export interface OccurrenceOverride {
  status?: TaskStatus;
  progress?: number;
  deleted?: boolean;
  plannedDate?: string | null;
  childDoneIds?: string[];
  [key: string]: unknown;
}

export type OccurrenceOverrides = Record<string, OccurrenceOverride>;

// A task as it shows on one date: its members overlaid by the occurrence's override.
export type TaskOccurrence = TaskItem & Omit<OccurrenceOverride, 'plannedDate' | 'status' | 'progress'>;

function is_object(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

// The overrides by rule date, in stored order; entries that are not objects are skipped.
export function parse_occurrence_overrides(task: Pick<TaskItem, 'occurrenceOverrides'>): OccurrenceOverrides {
  let value: unknown;
  try {
    value = JSON.parse(task.occurrenceOverrides);
  } catch {
    return {};
  }
  if (!is_object(value)) return {};
  // fromEntries defines own members, so even a "__proto__" key stays a plain entry.
  return Object.fromEntries(Object.entries(value).filter(([, entry]) => is_object(entry))) as OccurrenceOverrides;
}

export function is_finished_override(override: OccurrenceOverride | null | undefined): boolean {
  return override?.status === 'done' || override?.status === 'failed';
}

export function make_occurrence_id(taskId: string, date: string): string {
  return `${taskId}@${date}`;
}

export function split_occurrence_id(id: string): { sourceId: string; date: string } | null {
  const at = id.indexOf('@');
  if (at <= 0 || id.endsWith('@')) return null;
  return { sourceId: id.slice(0, at), date: id.slice(at + 1) };
}

function overlay(task: TaskItem, override: OccurrenceOverride | undefined, fields: Partial<TaskItem>): TaskOccurrence {
  return {
    ...task,
    ...override,
    categoryName: task.categoryName,
    categoryColor: task.categoryColor,
    categoryIcon: task.categoryIcon,
    ...fields,
  } as TaskOccurrence;
}

function override_progress(override: OccurrenceOverride | undefined, fallback: number): number {
  const progress = override?.progress;
  return progress === undefined || progress === null ? fallback : Number(progress);
}

// What expanding a task on a date reads of its texts, parsed once for all the dates of a view.
interface ParsedTask {
  overrides: OccurrenceOverrides;
  rule: RepeatRule;
}

function parse_task(task: TaskItem): ParsedTask {
  return { overrides: parse_occurrence_overrides(task), rule: parse_repeat_rule(task.repeatRule) };
}

function occurrence_on(task: TaskItem, date: string, parsed: ParsedTask = parse_task(task)): TaskOccurrence | null {
  const { overrides, rule } = parsed;
  const own = Object.hasOwn(overrides, date) ? overrides[date] : undefined;
  const repeating = rule.kind !== 'none';

  const showsHere =
    (occurs_by_rule(task, rule, date) || is_finished_override(own)) &&
    own?.deleted !== true &&
    (own === undefined || !Object.hasOwn(own, 'plannedDate') || own.plannedDate === date);
  if (showsHere) {
    if (repeating) {
      return overlay(task, own, {
        id: make_occurrence_id(task.id, date),
        status: own?.status ?? 'todo',
        progress: override_progress(own, own?.status === 'done' ? 100 : 0),
        plannedDate: date,
      });
    }
    return overlay(task, own, {
      id: task.id,
      status: own?.status ?? task.status,
      progress: override_progress(own, task.progress),
      plannedDate: date,
    });
  }

  // An occurrence moved here from its rule date; a drag-and-drop move also marks it deleted there.
  for (const [ruleDate, moved] of Object.entries(overrides)) {
    if (ruleDate === date || moved.plannedDate !== date) continue;
    if (!is_finished_override(moved) && !occurs_by_rule(task, rule, ruleDate)) continue;
    return overlay(task, moved, {
      id: make_occurrence_id(task.id, ruleDate),
      status: moved.status ?? 'todo',
      progress: override_progress(moved, moved.status === 'done' ? 100 : 0),
      plannedDate: date,
    });
  }
  return null;
}

// The occurrences showing on `date`, in the order of the task list; child tasks never show.
export function expand_occurrences_on_date(tasks: readonly TaskItem[], date: string): TaskOccurrence[] {
  const occurrences: TaskOccurrence[] = [];
  for (const task of tasks) {
    if (task.parentTaskId) continue;
    const occurrence = occurrence_on(task, date);
    if (occurrence) occurrences.push(occurrence);
  }
  return occurrences;
}

// The occurrences of each of `dates`, each list as `expand_occurrences_on_date` gives it. A task is
// parsed once for all the dates, and one that neither repeats nor has overrides can show only on
// its own date, so it is looked at there alone: the views expand up to 42 dates over the whole
// task list on every render.
export function expand_occurrences_on_dates(
  tasks: readonly TaskItem[],
  dates: readonly string[],
): Map<string, TaskOccurrence[]> {
  const byDate = new Map<string, TaskOccurrence[]>(dates.map((date) => [date, []]));
  for (const task of tasks) {
    if (task.parentTaskId) continue;
    const parsed = parse_task(task);
    const plain = parsed.rule.kind === 'none' && Object.keys(parsed.overrides).length === 0;
    for (const date of plain ? [task.plannedDate ?? ''] : dates) {
      const list = byDate.get(date);
      const occurrence = list ? occurrence_on(task, date, parsed) : null;
      if (occurrence) list!.push(occurrence);
    }
  }
  return byDate;
}
