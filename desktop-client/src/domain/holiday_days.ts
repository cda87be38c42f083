// Public holidays and the working days that replace them, as one year's file of the dataset lists
// them, checked before anything of them is shown or cached.

import { is_valid_date } from './dates';

export interface HolidayDay {
  date: string;
  name: string;
  isOffDay: boolean; // false: a working day that replaces a day off
}

// Every listed day by its own date.
export type HolidayIndex = Record<string, HolidayDay>;

export const FIRST_HOLIDAY_YEAR = 2000;
export const LAST_HOLIDAY_YEAR = 2100;

export function is_supported_holiday_year(year: unknown): year is number {
  return Number.isInteger(year) && (year as number) >= FIRST_HOLIDAY_YEAR && (year as number) <= LAST_HOLIDAY_YEAR;
}

// A real date of the file's year or of the year before: a year's file also lists the days of the
// previous December that belong to its New Year (2023.json holds "2022-12-31").
export function is_valid_holiday_date(date: unknown, year: number): date is string {
  if (typeof date !== 'string' || !is_valid_date(date)) return false;
  const dateYear = Number(date.slice(0, 4));
  return dateYear === year || dateYear === year - 1;
}

function is_object(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

// The year's list, or null when the year, the year field or any one element is not valid. A date
// listed twice keeps its first place and its last values.
export function validate_holiday_days(year: unknown, days: unknown, yearField?: unknown): HolidayDay[] | null {
  if (!is_supported_holiday_year(year) || !Array.isArray(days)) return null;
  if (yearField !== undefined && yearField !== year) return null;
  const byDate = new Map<string, HolidayDay>();
  for (const element of days) {
    if (!is_object(element)) return null;
    const { date, name, isOffDay } = element;
    if (!is_valid_holiday_date(date, year) || typeof name !== 'string' || typeof isOffDay !== 'boolean') return null;
    const trimmed = name.trim();
    if (trimmed === '') return null;
    byDate.set(date, { date, name: trimmed, isOffDay });
  }
  return [...byDate.values()];
}

// Lists in the order given; a later entry for a date replaces an earlier one.
export function index_holidays(lists: readonly (readonly HolidayDay[])[]): HolidayIndex {
  const index: HolidayIndex = {};
  for (const list of lists) {
    for (const day of list) index[day.date] = day;
  }
  return index;
}
