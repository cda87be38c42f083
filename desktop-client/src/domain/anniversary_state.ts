// An anniversary seen from today, and the order of the anniversary list.
import type { AnniversarySummary } from '../records/types';
import {
  date_in_year,
  months_after,
  parse_calendar_day,
  parse_gregorian_day,
  today_iso_date,
} from './anniversary_dates';
import { day_number } from './dates';
import { is_adjusted } from './anniversary_occurrences';
import { compare_text } from './text';

export interface AnniversaryState {
  nextDate: string;
  days: number;
  label: string;
  past: boolean;
  elapsedDays: number;
  elapsedText: string;
  age: number;
  nextAge: number;
  adjusted: boolean;
}

export type StateSource = Pick<AnniversarySummary, 'kind' | 'date'>;
export type SortSource = StateSource & Pick<AnniversarySummary, 'id' | 'pinned' | 'createdAt'>;

function next_date(anniversary: StateSource, today: string, n: number, u: number): string {
  if (anniversary.kind === 'countdown' || n > u) return anniversary.date;
  const year = Number(today.slice(0, 4));
  const thisYear = date_in_year(anniversary.date, year);
  return thisYear < today ? date_in_year(anniversary.date, year + 1) : thisYear;
}

function countdown_label(s: number): string {
  if (s === 0) return '就是今天';
  return s > 0 ? '还有' : '已经';
}

export function anniversary_state(anniversary: StateSource, today: string = today_iso_date()): AnniversaryState {
  const start = parse_calendar_day(anniversary.date);
  const now = parse_calendar_day(today);
  const n = day_number(start);
  const u = day_number(now);
  const nextDate = next_date(anniversary, today, n, u);
  const s = parse_gregorian_day(nextDate) - u;

  let months = Math.max(0, (now.year - start.year) * 12 + now.month - start.month);
  if (months > 0 && day_number(months_after(start, months)) > u) months -= 1;
  const restDays = n > u ? 0 : u - day_number(months_after(start, months));

  let age = Math.max(0, now.year - start.year);
  if (today < date_in_year(anniversary.date, now.year)) age = Math.max(0, age - 1);

  return {
    nextDate,
    days: Math.abs(s),
    label: countdown_label(s),
    past: anniversary.kind === 'countdown' && s < 0,
    elapsedDays: Math.max(0, u - n),
    elapsedText: `${Math.floor(months / 12)}年 ${months % 12}个月 ${restDays}天`,
    age,
    nextAge: Number(nextDate.slice(0, 4)) - start.year,
    adjusted: is_adjusted(anniversary.kind, anniversary.date, nextDate),
  };
}

// The state, or null for a date that cannot be read (a synced or restored "2023-02-29", or "").
export function readable_state(anniversary: StateSource, today: string = today_iso_date()): AnniversaryState | null {
  try {
    return anniversary_state(anniversary, today);
  } catch {
    return null;
  }
}

// An anniversary whose date cannot be read has no place in the order; it comes after the others
// (by creation) so that it stays in the list to be opened, fixed or deleted.
export function sort_anniversaries<T extends SortSource>(
  anniversaries: readonly T[],
  today: string = today_iso_date(),
): (T & { state: AnniversaryState | null })[] {
  return anniversaries
    .map((anniversary) => ({ ...anniversary, state: readable_state(anniversary, today) }))
    .sort(
      (a, b) =>
        Number(a.state === null) - Number(b.state === null) ||
        (a.state && b.state
          ? Number(b.pinned) - Number(a.pinned) ||
            Number(a.state.past) - Number(b.state.past) ||
            compare_text(a.state.nextDate, b.state.nextDate)
          : 0) ||
        a.createdAt - b.createdAt ||
        compare_text(a.id, b.id),
    );
}
