// The month and day rules of the anniversary date picker, on YYYY-MM-DD texts within [min, max].
import { WEEKDAY_HEADINGS, date_parts, last_of_month, weekday_index } from './dates';
import { format_calendar_day } from './anniversary_dates';

// A month (given by its first day) has at least one day within the range.
export function is_selectable_month(first: string, min: string, max: string): boolean {
  return last_of_month(first) >= min && first <= max;
}

export const month_first = (year: number, month: number) => format_calendar_day({ year, month, day: 1 });

// The month to show after the year select changed: the same month when it has a selectable day in
// that year, else the year's first such month, else January.
export function month_in_year(year: number, month: number, min: string, max: string): string {
  if (is_selectable_month(month_first(year, month), min, max)) return month_first(year, month);
  for (let m = 1; m <= 12; m += 1) {
    if (is_selectable_month(month_first(year, m), min, max)) return month_first(year, m);
  }
  return month_first(year, 1);
}

export interface TriggerTexts {
  date: string;
  weekday: string;
}

// What the trigger shows: the date and its weekday, or the two prompts when the value is no date.
export function trigger_texts(value: string): TriggerTexts {
  const parts = date_parts(value);
  if (!parts) return { date: '请选择日期', weekday: '公历日期' };
  return {
    date: `${parts.year}年${parts.month}月${parts.day}日`,
    weekday: `星期${WEEKDAY_HEADINGS[weekday_index(value)]}`,
  };
}
