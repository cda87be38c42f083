// Local-calendar dates as "%Y-%m-%d" texts and times as "%H:%M". Day arithmetic goes through local
// noon so that a daylight-saving change never moves a date.

export const WEEKDAY_HEADINGS = ['一', '二', '三', '四', '五', '六', '日'] as const;

const DATE_PATTERN = /^(\d{4})-(\d{2})-(\d{2})$/;

export const pad2 = (n: number) => String(n).padStart(2, '0');

export function format_date(date: Date): string {
  return `${String(date.getFullYear()).padStart(4, '0')}-${pad2(date.getMonth() + 1)}-${pad2(date.getDate())}`;
}

export function format_time(date: Date): string {
  return `${pad2(date.getHours())}:${pad2(date.getMinutes())}`;
}

export function today_text(now: Date = new Date()): string {
  return format_date(now);
}

export interface DateParts {
  year: number;
  month: number;
  day: number;
}

// The year, month and day of a real date in canonical spelling, or null.
export function date_parts(text: string): DateParts | null {
  const match = DATE_PATTERN.exec(text);
  if (!match) return null;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  const probe = new Date(2000, month - 1, day, 12);
  probe.setFullYear(year);
  if (probe.getFullYear() !== year || probe.getMonth() !== month - 1 || probe.getDate() !== day) return null;
  return { year, month, day };
}

// Days since 1970-01-01 on the proleptic Gregorian calendar, from the date's numbers alone, so
// that differences of dates never depend on the time zone.
export function day_number({ year, month, day }: DateParts): number {
  const y = month <= 2 ? year - 1 : year;
  const era = Math.floor(y / 400);
  const yearOfEra = y - era * 400;
  const dayOfYear = Math.floor((153 * (month > 2 ? month - 3 : month + 9) + 2) / 5) + day - 1;
  return era * 146097 + yearOfEra * 365 + Math.floor(yearOfEra / 4) - Math.floor(yearOfEra / 100) + dayOfYear - 719468;
}

// 0 = Sunday ... 6 = Saturday, from the day number (1970-01-01 was a Thursday).
export function day_of_week(parts: DateParts): number {
  return weekday_of_day_number(day_number(parts));
}

export function weekday_of_day_number(day: number): number {
  return (((day + 4) % 7) + 7) % 7;
}

export function is_valid_date(text: string): boolean {
  return date_parts(text) !== null;
}

// Local noon of a date text; throws on a text that is not a real date.
export function noon_of(text: string): Date {
  const parts = date_parts(text);
  if (!parts) throw new Error(`not a date: ${text}`);
  const date = new Date(2000, parts.month - 1, parts.day, 12);
  date.setFullYear(parts.year);
  return date;
}

export function add_days(text: string, days: number): string {
  const date = noon_of(text);
  date.setDate(date.getDate() + days);
  return format_date(date);
}

// The first day of the month `months` away from the month of `text`.
export function add_months(text: string, months: number): string {
  const date = noon_of(text);
  date.setDate(1);
  date.setMonth(date.getMonth() + months);
  return format_date(date);
}

export function first_of_month(text: string): string {
  return `${text.slice(0, 7)}-01`;
}

export function last_of_month(text: string): string {
  return add_days(add_months(text, 1), -1);
}

// Monday = 0 ... Sunday = 6.
export function weekday_index(text: string): number {
  return (noon_of(text).getDay() + 6) % 7;
}

export function week_dates(text: string): string[] {
  const monday = add_days(text, -weekday_index(text));
  return Array.from({ length: 7 }, (_, i) => add_days(monday, i));
}

export interface MonthCell {
  date: string;
  day: number;
  inMonth: boolean;
}

function grid_from_monday(text: string, weeks: (lead: number, days: number) => number): MonthCell[] {
  const first = first_of_month(text);
  const lead = weekday_index(first);
  const days = Number(last_of_month(first).slice(8));
  const start = add_days(first, -lead);
  const month = first.slice(0, 7);
  return Array.from({ length: weeks(lead, days) * 7 }, (_, i) => {
    const date = add_days(start, i);
    return { date, day: Number(date.slice(8)), inMonth: date.slice(0, 7) === month };
  });
}

// The date pickers' grid: always six weeks from the Monday on or before the first of the month.
export function six_week_grid(text: string): MonthCell[] {
  return grid_from_monday(text, () => 6);
}

// The month view's grid: only the weeks the month touches, 4 to 6 rows.
export function month_grid(text: string): MonthCell[] {
  return grid_from_monday(text, (lead, days) => Math.ceil((lead + days) / 7));
}

// 1 to 7 days ahead: a full week when today is a Monday.
export function next_monday(today: string): string {
  return add_days(today, 7 - weekday_index(today));
}

// Now with the seconds dropped and the minutes rounded up to a multiple of 5, carrying over.
export function rounded_now(now: Date): { date: string; time: string } {
  const rounded = new Date(now.getFullYear(), now.getMonth(), now.getDate(), now.getHours(), now.getMinutes());
  rounded.setMinutes(Math.ceil(rounded.getMinutes() / 5) * 5);
  return { date: format_date(rounded), time: format_time(rounded) };
}

// A time `minutes` later on the same day, capped at "23:59".
export function add_minutes_capped(time: string, minutes: number): string {
  const [h, m] = time.split(':').map(Number) as [number, number];
  const total = Math.min(h * 60 + m + minutes, 23 * 60 + 59);
  return `${pad2(Math.floor(total / 60))}:${pad2(total % 60)}`;
}

// Milliseconds until 00:00:01 of the next local day, at least 1,000.
export function midnight_delay(now: Date): number {
  const target = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1, 0, 0, 1);
  return Math.max(target.getTime() - now.getTime(), 1000);
}

export function clamp_date(text: string, min: string, max: string): string {
  if (min && text < min) return min;
  if (max && text > max) return max;
  return text;
}

export function long_date(text: string): string {
  const parts = date_parts(text);
  if (!parts) return '';
  return `${parts.year}年${parts.month}月${parts.day}日，星期${WEEKDAY_HEADINGS[weekday_index(text)]}`;
}

export function slash_date(text: string): string {
  return text.replaceAll('-', '/');
}

export function month_title(text: string): string {
  return `${Number(text.slice(0, 4))}年${Number(text.slice(5, 7))}月`;
}
