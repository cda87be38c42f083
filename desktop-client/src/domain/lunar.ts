// Lunar dates, zodiac, star signs and the one festival or solar-term marker of a calendar day.
// The lunar-calendar package is large, so this module is loaded on demand through
// `load_lunar_labels` (lunar_loader.ts) and never imported statically by the app.

import { Solar, type Lunar } from 'lunar-javascript';
import { days_in_month, parse_calendar_day } from './anniversary_dates';

export interface LunarInfo {
  lunar: string;
  zodiac: string;
  star: string;
  weekday: string;
}

export interface DayLabels {
  lunarLabel: string;
  marker: string | null;
}

export const marker_solar_festivals: readonly string[] = [
  '元旦节', '情人节', '妇女节', '植树节', '愚人节', '劳动节', '青年节', '母亲节', '儿童节', '父亲节',
  '建党节', '建军节', '教师节', '国庆节', '万圣节前夜', '万圣节', '感恩节', '平安夜', '圣诞节',
];

export const marker_other_lunar_festivals: readonly string[] = ['中元节', '寒衣节', '下元节', '小年', '除夕', '寒食节'];

// The package reports more festivals than these; only these may mark a day.
const MAIN_LUNAR_FESTIVALS: readonly string[] = [
  '春节', '元宵节', '龙头节', '端午节', '七夕节', '中秋节', '重阳节', '腊八节', '除夕',
];

const SOLAR_TERMS: readonly string[] = [
  '小寒', '大寒', '立春', '雨水', '惊蛰', '春分', '清明', '谷雨', '立夏', '小满', '芒种', '夏至',
  '小暑', '大暑', '立秋', '处暑', '白露', '秋分', '寒露', '霜降', '立冬', '小雪', '大雪', '冬至',
];

const WEEKDAY_NAMES = ['周日', '周一', '周二', '周三', '周四', '周五', '周六'] as const;

function month_name(lunar: Lunar): string {
  return `${lunar.getMonthInChinese()}月`;
}

// Throws the anniversary rules' date error for a text that is not a real date from 1900 on.
export function anniversary_lunar_info(date: string): LunarInfo {
  const parts = parse_calendar_day(date);
  const solar = Solar.fromYmd(parts.year, parts.month, parts.day);
  const lunar = solar.getLunar();
  return {
    lunar: `${month_name(lunar)}${lunar.getDayInChinese()}`,
    // By the lunar year, which turns at the Spring Festival (not at 立春).
    zodiac: lunar.getYearShengXiao(),
    star: `${solar.getXingZuo()}座`,
    weekday: WEEKDAY_NAMES[solar.getWeek()] ?? '',
  };
}

function first_in(names: readonly string[], allowed: readonly string[]): string | null {
  return names.find((name) => allowed.includes(name)) ?? null;
}

// A date's labels never change, and the month view asks for the same dates on every visit.
const LABELS_KEPT = 1000;
const labelsByDate = new Map<string, DayLabels>();

export function calendar_day_labels(date: string): DayLabels {
  const known = labelsByDate.get(date);
  if (known) return known;
  const labels = day_labels_of(date);
  if (labelsByDate.size >= LABELS_KEPT) labelsByDate.clear();
  labelsByDate.set(date, labels);
  return labels;
}

function day_labels_of(date: string): DayLabels {
  const fields = date.split('-');
  if (fields.length !== 3 || !fields.every((field) => /^\d+$/.test(field))) return { lunarLabel: '', marker: null };
  const [year, month, day] = fields.map(Number) as [number, number, number];
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return { lunarLabel: '', marker: null };
  try {
    const solar = Solar.fromYmd(year, month, day);
    const lunar = solar.getLunar();
    const lunarLabel = lunar.getDay() === 1 ? month_name(lunar) : lunar.getDayInChinese();
    const marker =
      first_in(solar.getFestivals(), marker_solar_festivals) ??
      first_in(lunar.getFestivals(), MAIN_LUNAR_FESTIVALS) ??
      first_in(lunar.getOtherFestivals(), marker_other_lunar_festivals) ??
      first_in([lunar.getJieQi()], SOLAR_TERMS);
    return { lunarLabel, marker };
  } catch {
    // A date the calendar package cannot place (such as a day of the 1582 calendar reform).
    return { lunarLabel: '', marker: null };
  }
}
