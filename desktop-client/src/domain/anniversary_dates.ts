// Year-month-day texts of anniversaries. Day counts use day numbers (days since 1970-01-01 on the
// proleptic Gregorian calendar), so no time zone or daylight-saving change can move a count.
import { date_parts, day_number, today_text, type DateParts } from './dates';

export const INVALID_DATE_TEXT = '请选择有效的公历日期';
export const LAST_ANNIVERSARY_DATE = '2100-12-31';
export const DATE_RANGE_TEXT = '日期范围为 1900 至 2100 年';

export function today_iso_date(): string {
  return today_text();
}

export function is_leap_year(year: number): boolean {
  return (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;
}

export function days_in_month(year: number, month: number): number {
  if (month === 2) return is_leap_year(year) ? 29 : 28;
  return [4, 6, 9, 11].includes(month) ? 30 : 31;
}

export function format_calendar_day({ year, month, day }: DateParts): string {
  return `${String(year).padStart(4, '0')}-${String(month).padStart(2, '0')}-${String(day).padStart(2, '0')}`;
}

// The parts of a real date from 1900 on, written exactly as YYYY-MM-DD; throws otherwise.
export function parse_calendar_day(text: unknown): DateParts {
  const parts = typeof text === 'string' ? date_parts(text) : null;
  if (!parts || parts.year < 1900) throw new Error(INVALID_DATE_TEXT);
  return parts;
}

export function parse_gregorian_day(text: unknown): number {
  return day_number(parse_calendar_day(text));
}

// The date's month and day in `year`, the day cut to that month's length (29 February → 28th).
export function date_in_year(date: string, year: number): string {
  const month = Number(date.slice(5, 7));
  const day = Number(date.slice(8, 10));
  return format_calendar_day({ year, month, day: Math.min(day, days_in_month(year, month)) });
}

// The date `months` months after `start`, the day cut to the length of the month reached.
export function months_after(start: DateParts, months: number): DateParts {
  const index = start.month - 1 + months;
  const year = start.year + Math.floor(index / 12);
  const month = (((index % 12) + 12) % 12) + 1;
  return { year, month, day: Math.min(start.day, days_in_month(year, month)) };
}
