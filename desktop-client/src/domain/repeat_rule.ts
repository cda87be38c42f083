// Repeat rules: which dates a repeating task falls on and the number of each occurrence.
// Days are counted on calendar day numbers, never on milliseconds between local times, so a
// daylight-saving change cannot move a date; ordinals are closed formulas, because the views
// expand every task over up to 42 dates on each render.

import type { TaskItem } from '../records/types';
import { date_parts, day_number, day_of_week, noon_of, weekday_of_day_number, type DateParts } from './dates';

export const REPEAT_KINDS = [
  'none',
  'daily',
  'every_days',
  'custom',
  'weekly',
  'workdays',
  'monthly',
  'yearly',
  'memory',
  'weekly_slots',
  'monthly_slots',
] as const;
export type RepeatKind = (typeof REPEAT_KINDS)[number];
export type RepeatEndMode = 'never' | 'date' | 'count';

// A parsed rule. Everything but `kind` comes from stored JSON as it stands (a hand-edited or
// synced text may hold any value), so the engine reads each member through the readers below.
export interface RepeatRule {
  kind: string;
  interval?: unknown;
  endMode?: unknown;
  endDate?: unknown;
  count?: unknown;
  weekdays?: unknown;
  monthDays?: unknown;
  [key: string]: unknown;
}

export type RepeatingTask = Pick<TaskItem, 'plannedDate' | 'parentTaskId' | 'repeatRule'>;

const MEMORY_OFFSETS = [1, 3, 7, 14, 29] as const;
const COMMON_MONTH_LENGTHS = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31] as const;

function is_object(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

export function parse_repeat_rule(text: string | null | undefined): RepeatRule {
  try {
    const value: unknown = JSON.parse(text ?? '');
    if (is_object(value) && value.kind !== undefined && value.kind !== null && value.kind !== '') {
      // A kind that is not text matches no kind of the table: the task repeats but never falls.
      return { interval: 1, endMode: 'never', ...value, kind: value.kind as string };
    }
  } catch {
    // Not JSON: read as not repeating.
  }
  return { kind: 'none' };
}

export function is_repeating_task(task: Pick<TaskItem, 'repeatRule'>): boolean {
  return parse_repeat_rule(task.repeatRule).kind !== 'none';
}

// The step in days; anything but a finite number counts as absent, and steps below 1 as 1.
export function repeat_interval(rule: RepeatRule): number {
  const value = rule.interval;
  return typeof value === 'number' && Number.isFinite(value) ? Math.max(1, value) : 1;
}

// The occurrence limit of a counted end, or null when the series has none.
export function repeat_count_limit(rule: RepeatRule): number | null {
  if (rule.endMode !== 'count') return null;
  const count = Number(rule.count);
  return count > 0 ? count : null;
}

// The last allowed date of a dated end, or null.
export function repeat_end_date(rule: RepeatRule): string | null {
  return rule.endMode === 'date' && typeof rule.endDate === 'string' && rule.endDate !== '' ? rule.endDate : null;
}

// The distinct whole values in min..max of a slot list, or the start's own value when the list
// is missing. Repeated or out-of-range values must not count twice in the ordinals.
function slot_values(value: unknown, fallback: number, min: number, max: number): number[] {
  if (!Array.isArray(value)) return [fallback];
  const values = value.filter((v): v is number => Number.isInteger(v) && v >= min && v <= max);
  return [...new Set(values)].sort((a, b) => a - b);
}

export function rule_weekdays(rule: RepeatRule, start: DateParts): number[] {
  return rule.kind === 'workdays' ? [1, 2, 3, 4, 5] : slot_values(rule.weekdays, day_of_week(start), 0, 6);
}

export function rule_month_days(rule: RepeatRule, start: DateParts): number[] {
  return rule.kind === 'monthly' ? [start.day] : slot_values(rule.monthDays, start.day, 1, 31);
}

// Local 12:00:00 of a date text; an Invalid Date for a text that is not a real date.
export function parse_local_noon(text: string): Date {
  try {
    return noon_of(text);
  } catch {
    return new Date(Number.NaN);
  }
}

function parts_of(date: Date): DateParts {
  return { year: date.getFullYear(), month: date.getMonth() + 1, day: date.getDate() };
}

// A date as the rule tests read it: its text, its numbers (null when it is not a real date) and
// its day number, taken once for all the tasks tested on it.
export interface RuleDate {
  text: string;
  parts: DateParts | null;
  day: number;
}

export function rule_date(text: string): RuleDate {
  const parts = date_parts(text);
  return { text, parts, day: parts ? day_number(parts) : Number.NaN };
}

export function occurs_on_date(task: RepeatingTask, date: string): boolean {
  return occurs_by_rule(task, parse_repeat_rule(task.repeatRule), date);
}

// `occurs_on_date` with the task's rule parsed already.
export function occurs_by_rule(task: Omit<RepeatingTask, 'repeatRule'>, rule: RepeatRule, date: string): boolean {
  return rule_tester(task, rule)(rule_date(date));
}

// Whether the task's rule generates a date (start, end date and count included), with everything
// that does not depend on the date read once, for callers that test many dates.
export function rule_tester(task: Omit<RepeatingTask, 'repeatRule'>, rule: RepeatRule): (date: RuleDate) => boolean {
  const startText = task.plannedDate;
  if (!startText || task.parentTaskId) return () => false;
  if (rule.kind === 'none') return (date) => date.text === startText;
  const start = date_parts(startText);
  if (!start) return () => false;
  const startDay = day_number(start);
  const end = repeat_end_date(rule);
  const interval = repeat_interval(rule);
  const limit = repeat_count_limit(rule);
  const matches = kind_matcher(rule, start, interval);
  return (date) => {
    if (date.text < startText || !date.parts || (end !== null && date.text > end)) return false;
    const n = date.day - startDay;
    if (!matches(date.parts, date.day, n)) return false;
    return limit === null || ordinal_of(rule, start, date.parts, n, interval) <= limit;
  };
}

// The kind's own test of a date n days after the start.
function kind_matcher(
  rule: RepeatRule,
  start: DateParts,
  interval: number,
): (date: DateParts, day: number, n: number) => boolean {
  switch (rule.kind) {
    case 'daily':
    case 'every_days':
    case 'custom':
      return (_date, _day, n) => n % interval === 0;
    case 'weekly':
      return (_date, _day, n) => n % 7 === 0;
    case 'workdays':
    case 'weekly_slots': {
      const weekdays = rule_weekdays(rule, start);
      return (_date, day) => weekdays.includes(weekday_of_day_number(day));
    }
    case 'monthly':
    case 'monthly_slots': {
      const days = rule_month_days(rule, start);
      return (date) => days.includes(date.day);
    }
    case 'yearly':
      return (date) => date.month === start.month && date.day === start.day;
    case 'memory':
      return (_date, _day, n) => (MEMORY_OFFSETS as readonly number[]).includes(n);
    default:
      return () => false;
  }
}

// The 1-based number of the occurrence on `date` (which the rule generates), counting S..D.
export function occurrence_ordinal(rule: RepeatRule, start: Date, date: Date, n: number, interval: number): number {
  return ordinal_of(rule, parts_of(start), parts_of(date), n, interval);
}

function ordinal_of(rule: RepeatRule, s: DateParts, d: DateParts, n: number, interval: number): number {
  switch (rule.kind) {
    case 'daily':
    case 'every_days':
    case 'custom':
      return Math.floor(n / interval) + 1;
    case 'weekly':
      return Math.floor(n / 7) + 1;
    case 'memory':
      return (MEMORY_OFFSETS as readonly number[]).indexOf(n) + 1;
    case 'workdays':
    case 'weekly_slots': {
      const weekdays = rule_weekdays(rule, s);
      const first = day_of_week(s);
      let count = Math.floor((n + 1) / 7) * weekdays.length;
      for (let i = 0; i < (n + 1) % 7; i += 1) {
        if (weekdays.includes((first + i) % 7)) count += 1;
      }
      return count;
    }
    case 'monthly':
    case 'monthly_slots': {
      const days = rule_month_days(rule, s);
      return month_days_until(d, days) - month_days_until(s, days) + (days.includes(s.day) ? 1 : 0);
    }
    case 'yearly':
      if (s.month === 2 && s.day === 29) return leap_years_through(d.year) - leap_years_through(s.year - 1);
      return d.year - s.year + 1;
    default:
      return 0;
  }
}

export function leap_years_through(year: number): number {
  return Math.floor(year / 4) - Math.floor(year / 100) + Math.floor(year / 400);
}

// How many dates from 1 January of year 1 through `date` have their day of the month in `days`.
export function month_days_through(date: Date, days: readonly number[]): number {
  return month_days_until(parts_of(date), days);
}

function month_days_until({ year, month, day }: DateParts, days: readonly number[]): number {
  const listed = [...new Set(days)].filter((v) => Number.isInteger(v) && v >= 1 && v <= 31);
  const within = (length: number) => listed.filter((v) => v <= length).length;
  const perYear = COMMON_MONTH_LENGTHS.reduce((sum, length) => sum + within(length), 0);
  let total = (year - 1) * perYear + (listed.includes(29) ? leap_years_through(year - 1) : 0);
  const leap = leap_years_through(year) !== leap_years_through(year - 1);
  for (let m = 1; m <= month; m += 1) {
    const length = m === 2 && leap ? 29 : COMMON_MONTH_LENGTHS[m - 1]!;
    total += within(m === month ? day : length);
  }
  return total;
}
