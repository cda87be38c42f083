// Occurrences of tasks on a date: a repeating task merged with the override of one occurrence,
// moved occurrences, and the occurrence id (task id, "@", the rule date).

import type { TaskItem, TaskStatus } from '../records/types';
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

// Whether the occurrence on its rule date `date` shows there: its override neither hides it nor moved it away.
function shows_on_own_date(date: RuleDate, parsed: ParsedTask): boolean {
  const own = own_override(date.text, parsed);
  return (
    (parsed.occurs(date) || is_finished_override(own)) &&
    own?.deleted !== true &&
    (own === undefined || !Object.hasOwn(own, 'plannedDate') || own.plannedDate === date.text)
  );
}

function own_override(date: string, parsed: ParsedTask): OccurrenceOverride | undefined {
  return Object.hasOwn(parsed.overrides, date) ? parsed.overrides[date] : undefined;
}

// The status of an occurrence before it is built. `single` marks the own occurrence of a task that
// does not repeat: it keeps the task's id, status and progress unless its override sets them.
export function occurrence_status(task: TaskItem, override: OccurrenceOverride | undefined, single: boolean): TaskStatus {
  return override?.status ?? (single ? task.status : 'todo');
}

// A member of the occurrence that its override may replace (time, priority), read without building it.
export function occurrence_member<K extends 'plannedTime' | 'priority'>(
  task: TaskItem,
  override: OccurrenceOverride | undefined,
  key: K,
): TaskItem[K] {
  return override !== undefined && Object.hasOwn(override, key) ? (override[key] as TaskItem[K]) : task[key];
}

// The occurrence of rule date `ruleDate` showing on `date`, overlaid by its override.
export function build_occurrence(
  task: TaskItem,
  override: OccurrenceOverride | undefined,
  ruleDate: string,
  date: string,
  single: boolean,
): TaskOccurrence {
  return overlay(task, override, {
    id: single ? task.id : make_occurrence_id(task.id, ruleDate),
    status: occurrence_status(task, override, single),
    progress: override_progress(override, single ? task.progress : override?.status === 'done' ? 100 : 0),
    plannedDate: date,
  });
}

// The occurrence on its rule date `date`, unless its override hides it there or moved it away.
function own_occurrence(task: TaskItem, date: RuleDate, parsed: ParsedTask): TaskOccurrence | null {
  if (!shows_on_own_date(date, parsed)) return null;
  return build_occurrence(task, own_override(date.text, parsed), date.text, date.text, parsed.rule.kind === 'none');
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
  return build_occurrence(task, moved, ruleDate, date, false);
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

// Called for each occurrence of a date, in the order of the task list, with what builds it
// (`build_occurrence(task, override, ruleDate, dates[dateIndex], single)`).
export type OccurrenceVisitor = (
  dateIndex: number,
  task: TaskItem,
  override: OccurrenceOverride | undefined,
  ruleDate: string,
  single: boolean,
) => void;

// The occurrences of each of the distinct `dates` (as `expand_occurrences_on_date` gives them),
// handed to `visit` unbuilt, for the views, which expand up to 42 dates over the whole task list on
// every render and need not build every occurrence. A task is parsed once for all the dates and its
// moved occurrences are looked up once; a task that neither repeats nor has overrides is looked at
// on its own date alone, and any other only on the dates its rule generates, its overrides name or
// its occurrences were moved to.
export function visit_occurrences_on_dates(tasks: readonly TaskItem[], dates: readonly string[], visit: OccurrenceVisitor) {
  const indexOf = new Map<string, number>();
  for (const date of dates) if (!indexOf.has(date)) indexOf.set(date, indexOf.size);
  const days = [...indexOf.keys()].map(rule_date);
  const texts = parsed_texts();
  for (const task of tasks) {
    if (task.parentTaskId) continue;
    const parsed = parse_task(task, texts);
    if (parsed.rule.kind === 'none' && Object.keys(parsed.overrides).length === 0) {
      const index = indexOf.get(task.plannedDate ?? '');
      if (index !== undefined && shows_on_own_date(days[index]!, parsed)) {
        visit(index, task, undefined, task.plannedDate!, true);
      }
      continue;
    }
    const moved = moved_by_date(parsed);
    const single = parsed.rule.kind === 'none';
    for (let index = 0; index < days.length; index += 1) {
      const day = days[index]!;
      if (!parsed.occurs(day) && !Object.hasOwn(parsed.overrides, day.text) && !moved.has(day.text)) continue;
      if (shows_on_own_date(day, parsed)) {
        visit(index, task, own_override(day.text, parsed), day.text, single);
        continue;
      }
      const elsewhere = moved.get(day.text);
      if (elsewhere) visit(index, task, elsewhere[1], elsewhere[0], false);
    }
  }
}

// The occurrences of each of `dates`, each list as `expand_occurrences_on_date` gives it.
export function expand_occurrences_on_dates(
  tasks: readonly TaskItem[],
  dates: readonly string[],
): Map<string, TaskOccurrence[]> {
  const byDate = new Map<string, TaskOccurrence[]>(dates.map((date) => [date, []]));
  const lists = [...byDate.values()];
  const shown = [...byDate.keys()];
  visit_occurrences_on_dates(tasks, dates, (index, task, override, ruleDate, single) => {
    lists[index]!.push(build_occurrence(task, override, ruleDate, shown[index]!, single));
  });
  return byDate;
}
