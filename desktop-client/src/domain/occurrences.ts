// Occurrences of tasks on a date: a repeating task merged with the override of one occurrence,
// moved occurrences, and the occurrence id (task id, "@", the rule date).

import type { TaskItem, TaskStatus } from '../host/types';
import { parse_repeat_rule, rule_date, rule_tester, type RepeatRule, type RuleDate } from './repeat_rule';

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
  if (override === undefined) return { ...task, ...fields } as TaskOccurrence;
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
  occurs: (date: RuleDate) => boolean;
}

// Parsed texts by their text, within one expansion: most tasks share the same few texts (no rule,
// no overrides), and what is parsed from them is only read.
interface ParsedTexts {
  rules: Map<string, RepeatRule>;
  overrides: Map<string, OccurrenceOverrides>;
}

const parsed_texts = (): ParsedTexts => ({ rules: new Map(), overrides: new Map() });

function parse_task(task: TaskItem, texts: ParsedTexts): ParsedTask {
  let rule = texts.rules.get(task.repeatRule);
  if (!rule) texts.rules.set(task.repeatRule, (rule = parse_repeat_rule(task.repeatRule)));
  let overrides = texts.overrides.get(task.occurrenceOverrides);
  if (!overrides) texts.overrides.set(task.occurrenceOverrides, (overrides = parse_occurrence_overrides(task)));
  return { overrides, rule, occurs: rule_tester(task, rule) };
}

// An override kept under its rule date that moved its occurrence to another date.
type MovedOccurrence = [ruleDate: string, override: OccurrenceOverride];

// The occurrence on its rule date `date`, unless its override hides it there or moved it away.
function own_occurrence(task: TaskItem, date: RuleDate, parsed: ParsedTask): TaskOccurrence | null {
  const { overrides, rule } = parsed;
  const own = Object.hasOwn(overrides, date.text) ? overrides[date.text] : undefined;
  const showsHere =
    (parsed.occurs(date) || is_finished_override(own)) &&
    own?.deleted !== true &&
    (own === undefined || !Object.hasOwn(own, 'plannedDate') || own.plannedDate === date.text);
  if (!showsHere) return null;
  if (rule.kind !== 'none') {
    return overlay(task, own, {
      id: make_occurrence_id(task.id, date.text),
      status: own?.status ?? 'todo',
      progress: override_progress(own, own?.status === 'done' ? 100 : 0),
      plannedDate: date.text,
    });
  }
  return overlay(task, own, {
    id: task.id,
    status: own?.status ?? task.status,
    progress: override_progress(own, task.progress),
    plannedDate: date.text,
  });
}

// An occurrence moved here from its rule date; a drag-and-drop move also marks it deleted there.
function moved_here(date: string, parsed: ParsedTask): MovedOccurrence | undefined {
  for (const [ruleDate, moved] of Object.entries(parsed.overrides)) {
    if (ruleDate === date || moved.plannedDate !== date) continue;
    if (!is_finished_override(moved) && !parsed.occurs(rule_date(ruleDate))) continue;
    return [ruleDate, moved];
  }
  return undefined;
}

// `moved_here` of every date at once, by the date each occurrence shows on.
function moved_by_date(parsed: ParsedTask): Map<string, MovedOccurrence> {
  const byDate = new Map<string, MovedOccurrence>();
  for (const [ruleDate, moved] of Object.entries(parsed.overrides)) {
    const date = moved.plannedDate;
    if (typeof date !== 'string' || date === ruleDate || byDate.has(date)) continue;
    if (!is_finished_override(moved) && !parsed.occurs(rule_date(ruleDate))) continue;
    byDate.set(date, [ruleDate, moved]);
  }
  return byDate;
}

function moved_occurrence(task: TaskItem, [ruleDate, moved]: MovedOccurrence, date: string): TaskOccurrence {
  return overlay(task, moved, {
    id: make_occurrence_id(task.id, ruleDate),
    status: moved.status ?? 'todo',
    progress: override_progress(moved, moved.status === 'done' ? 100 : 0),
    plannedDate: date,
  });
}

// The occurrences showing on `date`, in the order of the task list; child tasks never show.
export function expand_occurrences_on_date(tasks: readonly TaskItem[], date: string): TaskOccurrence[] {
  const day = rule_date(date);
  const texts = parsed_texts();
  const occurrences: TaskOccurrence[] = [];
  for (const task of tasks) {
    if (task.parentTaskId) continue;
    const parsed = parse_task(task, texts);
    const here = own_occurrence(task, day, parsed);
    const elsewhere = here ? undefined : moved_here(date, parsed);
    const occurrence = here ?? (elsewhere ? moved_occurrence(task, elsewhere, date) : null);
    if (occurrence) occurrences.push(occurrence);
  }
  return occurrences;
}

// The occurrences of each of `dates`, each list as `expand_occurrences_on_date` gives it, for the
// views, which expand up to 42 dates over the whole task list on every render. A task is parsed
// once for all the dates and its moved occurrences are looked up once; a task that neither repeats
// nor has overrides is looked at on its own date alone, and any other only on the dates its rule
// generates, its overrides name or its occurrences were moved to.
export function expand_occurrences_on_dates(
  tasks: readonly TaskItem[],
  dates: readonly string[],
): Map<string, TaskOccurrence[]> {
  const byDate = new Map<string, TaskOccurrence[]>(dates.map((date) => [date, []]));
  const days = [...byDate.keys()].map(rule_date);
  const texts = parsed_texts();
  for (const task of tasks) {
    if (task.parentTaskId) continue;
    const parsed = parse_task(task, texts);
    if (parsed.rule.kind === 'none' && Object.keys(parsed.overrides).length === 0) {
      const list = byDate.get(task.plannedDate ?? '');
      const occurrence = list ? own_occurrence(task, rule_date(task.plannedDate!), parsed) : null;
      if (occurrence) list!.push(occurrence);
      continue;
    }
    const moved = moved_by_date(parsed);
    for (const day of days) {
      if (!parsed.occurs(day) && !Object.hasOwn(parsed.overrides, day.text) && !moved.has(day.text)) continue;
      const here = own_occurrence(task, day, parsed);
      const elsewhere = here ? undefined : moved.get(day.text);
      const occurrence = here ?? (elsewhere ? moved_occurrence(task, elsewhere, day.text) : null);
      if (occurrence) byDate.get(day.text)!.push(occurrence);
    }
  }
  return byDate;
}
