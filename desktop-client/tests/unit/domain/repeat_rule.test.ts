import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { add_days } from '../../../src/domain/dates';
import {
  leap_years_through,
  month_days_through,
  occurrence_ordinal,
  occurs_on_date,
  parse_local_noon,
  parse_repeat_rule,
  is_repeating_task,
} from '../../../src/domain/repeat_rule';
import { seeded } from '../../support/seeded';
import { repeating_task } from '../../support/tasks';

function dates_between(from: string, to: string): string[] {
  const dates: string[] = [];
  for (let date = from; date <= to; date = add_days(date, 1)) dates.push(date);
  return dates;
}

function occurrences(rule: object | string, start: string | null, from: string, to: string, parent: string | null = null) {
  const task = repeating_task(rule, start, { parentTaskId: parent });
  return dates_between(from, to).filter((date) => occurs_on_date(task, date));
}

interface RuleCase {
  name: string;
  rule: object | string;
  start: string | null;
  window: [string, string];
  dates: string[];
  parent?: string;
}

// 2026-03-07 is a Saturday; 2026-03-02 a Monday.
const RULE_CASES: RuleCase[] = [
  { name: 'memory skips its start and falls 1, 3, 7, 14 and 29 days after',
    rule: { kind: 'memory' }, start: '2026-03-01', window: ['2026-02-20', '2026-05-01'],
    dates: ['2026-03-02', '2026-03-04', '2026-03-08', '2026-03-15', '2026-03-30'] },
  { name: 'memory with count 3 stops after the seventh day',
    rule: { kind: 'memory', endMode: 'count', count: 3 }, start: '2026-03-01', window: ['2026-03-01', '2026-04-30'],
    dates: ['2026-03-02', '2026-03-04', '2026-03-08'] },
  { name: 'workdays from a Saturday begin on the Monday',
    rule: { kind: 'workdays' }, start: '2026-03-07', window: ['2026-03-07', '2026-03-15'],
    dates: ['2026-03-09', '2026-03-10', '2026-03-11', '2026-03-12', '2026-03-13'] },
  { name: 'workdays from a Saturday with count 3 end on the Wednesday',
    rule: { kind: 'workdays', endMode: 'count', count: 3 }, start: '2026-03-07', window: ['2026-03-07', '2026-03-31'],
    dates: ['2026-03-09', '2026-03-10', '2026-03-11'] },
  { name: 'monthly on the 31st skips the shorter months',
    rule: { kind: 'monthly' }, start: '2026-01-31', window: ['2026-01-01', '2026-12-31'],
    dates: ['2026-01-31', '2026-03-31', '2026-05-31', '2026-07-31', '2026-08-31', '2026-10-31', '2026-12-31'] },
  { name: 'monthly on the 31st with count 2',
    rule: { kind: 'monthly', endMode: 'count', count: 2 }, start: '2026-01-31', window: ['2026-01-01', '2026-12-31'],
    dates: ['2026-01-31', '2026-03-31'] },
  { name: 'yearly from 29 February falls only in leap years',
    rule: { kind: 'yearly' }, start: '2024-02-29', window: ['2024-01-01', '2033-12-31'],
    dates: ['2024-02-29', '2028-02-29', '2032-02-29'] },
  { name: 'yearly from 29 February with count 2 leaves out 2032',
    rule: { kind: 'yearly', endMode: 'count', count: 2 }, start: '2024-02-29', window: ['2024-01-01', '2033-12-31'],
    dates: ['2024-02-29', '2028-02-29'] },
  { name: 'yearly from 29 February across 2100, which is no leap year',
    rule: { kind: 'yearly', endMode: 'count', count: 2 }, start: '2096-02-29', window: ['2096-01-01', '2104-12-31'],
    dates: ['2096-02-29', '2104-02-29'] },
  { name: 'yearly on an ordinary day with count 3',
    rule: { kind: 'yearly', endMode: 'count', count: '3' }, start: '2025-03-15', window: ['2025-01-01', '2029-12-31'],
    dates: ['2025-03-15', '2026-03-15', '2027-03-15'] },
  { name: 'an end date before the start gives nothing',
    rule: { kind: 'daily', endMode: 'date', endDate: '2026-02-28' }, start: '2026-03-01', window: ['2026-02-20', '2026-03-10'],
    dates: [] },
  { name: 'an end date on a matching date includes it',
    rule: { kind: 'daily', interval: 2, endMode: 'date', endDate: '2026-03-05' }, start: '2026-03-01',
    window: ['2026-03-01', '2026-03-10'], dates: ['2026-03-01', '2026-03-03', '2026-03-05'] },
  { name: 'an end date is ignored unless the end mode is "date"',
    rule: { kind: 'daily', endMode: 'never', endDate: '2026-03-02' }, start: '2026-03-01', window: ['2026-03-01', '2026-03-04'],
    dates: ['2026-03-01', '2026-03-02', '2026-03-03', '2026-03-04'] },
  { name: 'a null end date has no end',
    rule: { kind: 'daily', endMode: 'date', endDate: null }, start: '2026-03-01', window: ['2026-03-01', '2026-03-03'],
    dates: ['2026-03-01', '2026-03-02', '2026-03-03'] },
  ...[0, '', null, undefined].map((count) => ({
    name: `count ${JSON.stringify(count)} has no limit`,
    rule: { kind: 'daily', endMode: 'count', count }, start: '2026-03-01', window: ['2026-03-01', '2026-03-04'] as [string, string],
    dates: ['2026-03-01', '2026-03-02', '2026-03-03', '2026-03-04'],
  })),
  { name: 'an unknown end mode behaves as never',
    rule: { kind: 'daily', endMode: 'sometimes', count: 1 }, start: '2026-03-01', window: ['2026-03-01', '2026-03-03'],
    dates: ['2026-03-01', '2026-03-02', '2026-03-03'] },
  ...[0, -2, null, '2', 'x', undefined].map((interval) => ({
    name: `interval ${JSON.stringify(interval)} counts as 1`,
    rule: { kind: 'daily', interval }, start: '2026-03-01', window: ['2026-03-01', '2026-03-03'] as [string, string],
    dates: ['2026-03-01', '2026-03-02', '2026-03-03'],
  })),
  { name: 'interval as a non-finite JSON value counts as 1',
    rule: '{"kind":"daily","interval":1e999}', start: '2026-03-01', window: ['2026-03-01', '2026-03-03'],
    dates: ['2026-03-01', '2026-03-02', '2026-03-03'] },
  { name: 'daily with interval 3 repeats every third day',
    rule: { kind: 'daily', interval: 3 }, start: '2026-03-01', window: ['2026-03-01', '2026-03-10'],
    dates: ['2026-03-01', '2026-03-04', '2026-03-07', '2026-03-10'] },
  { name: 'every_days with interval 2 and count 3',
    rule: { kind: 'every_days', interval: 2, endMode: 'count', count: 3 }, start: '2026-03-01', window: ['2026-03-01', '2026-03-20'],
    dates: ['2026-03-01', '2026-03-03', '2026-03-05'] },
  { name: 'custom with interval 10 across a month end',
    rule: { kind: 'custom', interval: 10 }, start: '2026-01-25', window: ['2026-01-01', '2026-02-28'],
    dates: ['2026-01-25', '2026-02-04', '2026-02-14', '2026-02-24'] },
  { name: 'weekly keeps the weekday and ignores the interval',
    rule: { kind: 'weekly', interval: 3, endMode: 'count', count: 3 }, start: '2026-03-04', window: ['2026-03-01', '2026-04-30'],
    dates: ['2026-03-04', '2026-03-11', '2026-03-18'] },
  { name: 'weekly slots on Monday and Wednesday',
    rule: { kind: 'weekly_slots', weekdays: [3, 1] }, start: '2026-03-03', window: ['2026-03-01', '2026-03-12'],
    dates: ['2026-03-04', '2026-03-09', '2026-03-11'] },
  { name: 'weekly slots with an empty list match nothing',
    rule: { kind: 'weekly_slots', weekdays: [] }, start: '2026-03-03', window: ['2026-03-01', '2026-03-31'], dates: [] },
  ...[undefined, null].map((weekdays) => ({
    name: `weekly slots with weekdays ${String(weekdays)} repeat on the start's weekday`,
    rule: { kind: 'weekly_slots', weekdays }, start: '2026-03-03', window: ['2026-03-01', '2026-03-17'] as [string, string],
    dates: ['2026-03-03', '2026-03-10', '2026-03-17'],
  })),
  { name: 'weekly slots with a repeated weekday still count each date once',
    rule: { kind: 'weekly_slots', weekdays: [1, 1, 3], endMode: 'count', count: 4 }, start: '2026-03-02',
    window: ['2026-03-01', '2026-03-31'], dates: ['2026-03-02', '2026-03-04', '2026-03-09', '2026-03-11'] },
  { name: 'weekly slots ignore weekdays out of range or not whole',
    rule: { kind: 'weekly_slots', weekdays: [1, 9, -1, 2.5, '3'], endMode: 'count', count: 2 }, start: '2026-03-02',
    window: ['2026-03-01', '2026-03-31'], dates: ['2026-03-02', '2026-03-09'] },
  { name: 'monthly slots on the 1st and 15th with count 3',
    rule: { kind: 'monthly_slots', monthDays: [15, 1], endMode: 'count', count: 3 }, start: '2026-01-10',
    window: ['2026-01-01', '2026-04-30'], dates: ['2026-01-15', '2026-02-01', '2026-02-15'] },
  { name: 'monthly slots with a repeated or impossible day count each date once',
    rule: { kind: 'monthly_slots', monthDays: [15, 15, 32], endMode: 'count', count: 2 }, start: '2026-01-01',
    window: ['2026-01-01', '2026-04-30'], dates: ['2026-01-15', '2026-02-15'] },
  { name: 'monthly slots at the end of the month of a leap year',
    rule: { kind: 'monthly_slots', monthDays: [29, 30, 31], endMode: 'count', count: 4 }, start: '2024-01-30',
    window: ['2024-01-01', '2024-04-30'], dates: ['2024-01-30', '2024-01-31', '2024-02-29', '2024-03-29'] },
  { name: 'monthly slots without monthDays repeat on the start day',
    rule: { kind: 'monthly_slots' }, start: '2026-01-20', window: ['2026-01-01', '2026-03-31'],
    dates: ['2026-01-20', '2026-02-20', '2026-03-20'] },
  { name: 'monthly slots with an empty list match nothing',
    rule: { kind: 'monthly_slots', monthDays: [] }, start: '2026-01-20', window: ['2026-01-01', '2026-03-31'], dates: [] },
  { name: 'kind none falls on its start alone',
    rule: { kind: 'none' }, start: '2026-03-05', window: ['2026-03-01', '2026-03-10'], dates: ['2026-03-05'] },
  ...['null', '[]', '{"kind":""}', '{"interval":2}', 'not json', ''].map((text) => ({
    name: `the rule text ${JSON.stringify(text)} reads as not repeating`,
    rule: text, start: '2026-03-05', window: ['2026-03-01', '2026-03-10'] as [string, string], dates: ['2026-03-05'],
  })),
  { name: 'an unknown kind generates no date',
    rule: { kind: 'fortnightly' }, start: '2026-03-05', window: ['2026-03-01', '2026-03-31'], dates: [] },
  { name: 'a child task never repeats on its own',
    rule: { kind: 'daily' }, start: '2026-03-05', window: ['2026-03-01', '2026-03-10'], dates: [], parent: 'parent-1' },
  { name: 'a task without a planned date has no occurrences',
    rule: { kind: 'daily' }, start: null, window: ['2026-03-01', '2026-03-10'], dates: [] },
  { name: 'a task with a malformed planned date has no occurrences',
    rule: { kind: 'daily' }, start: '2026-3-05', window: ['2026-03-01', '2026-03-10'], dates: [] },
];

const originalZone = process.env.TZ;
afterAll(() => {
  process.env.TZ = originalZone;
});

// New York changes on 2026-03-08 and 2026-11-01; Shanghai keeps one offset.
describe.each(['Asia/Shanghai', 'America/New_York'])('in %s', (zone) => {
  beforeAll(() => {
    process.env.TZ = zone;
  });

  it('runs in that zone', () => {
    const offsets = [parse_local_noon('2026-03-01'), parse_local_noon('2026-03-20')].map((d) => d.getTimezoneOffset());
    expect(offsets).toEqual(zone === 'Asia/Shanghai' ? [-480, -480] : [300, 240]);
  });

  it.each(RULE_CASES)('$name', ({ rule, start, window, dates, parent }) => {
    expect(occurrences(rule, start, window[0], window[1], parent ?? null)).toEqual(dates);
  });

  it('a daily series keeps its step and its count across both daylight-saving changes', () => {
    const start = '2026-03-01';
    const expected = Array.from({ length: 124 }, (_, i) => add_days(start, 2 * i));
    expect(expected.at(-1)).toBe('2026-11-02');
    const rule = { kind: 'daily', interval: 2, endMode: 'count', count: 124 };
    expect(occurrences(rule, start, '2026-02-20', '2026-12-31')).toEqual(expected);
  });

  it('a weekly series keeps its weekday across the autumn change', () => {
    const rule = { kind: 'weekly_slots', weekdays: [0] };
    expect(occurrences(rule, '2026-10-18', '2026-10-18', '2026-11-15')).toEqual([
      '2026-10-18', '2026-10-25', '2026-11-01', '2026-11-08', '2026-11-15',
    ]);
  });
});

describe('parse_repeat_rule', () => {
  it.each([
    { text: '{"kind":"daily"}', rule: { kind: 'daily', interval: 1, endMode: 'never' } },
    { text: '{"kind":"daily","interval":0,"endMode":""}', rule: { kind: 'daily', interval: 0, endMode: '' } },
    { text: '{"kind":"weekly","interval":null,"note":"x"}', rule: { kind: 'weekly', interval: null, endMode: 'never', note: 'x' } },
    { text: '{"kind":""}', rule: { kind: 'none' } },
    { text: '{"kind":null,"interval":2}', rule: { kind: 'none' } },
    { text: '"daily"', rule: { kind: 'none' } },
    { text: '{', rule: { kind: 'none' } },
  ])('$text', ({ text, rule }) => {
    expect(parse_repeat_rule(text)).toEqual(rule);
  });

  it.each([
    { text: '{"kind":"none"}', repeating: false },
    { text: 'null', repeating: false },
    { text: '{"kind":"daily"}', repeating: true },
    { text: '{"kind":"unheard-of"}', repeating: true },
  ])('is_repeating_task of $text is $repeating', ({ text, repeating }) => {
    expect(is_repeating_task({ repeatRule: text })).toBe(repeating);
  });
});

describe('closed formulas', () => {
  it.each([
    { year: 0, count: 0 },
    { year: 3, count: 0 },
    { year: 4, count: 1 },
    { year: 100, count: 24 },
    { year: 400, count: 97 },
    { year: 2024, count: 491 },
  ])('leap_years_through($year) is $count', ({ year, count }) => {
    expect(leap_years_through(year)).toBe(count);
  });

  it.each([
    { date: '0001-01-31', days: [31], count: 1 },
    { date: '0001-12-31', days: [31], count: 7 },
    { date: '0001-12-31', days: [1, 1, 40], count: 12 },
    { date: '0004-02-29', days: [29], count: 35 },
    { date: '0005-01-01', days: [29], count: 45 },
    { date: '2024-03-15', days: [], count: 0 },
  ])('month_days_through($date, $days) is $count', ({ date, days, count }) => {
    expect(month_days_through(parse_local_noon(date), days)).toBe(count);
  });
});

describe('closed formulas agree with a walk day by day', () => {
  const random = seeded(20260314);
  const pick = <T,>(items: readonly T[]): T => items[Math.floor(random() * items.length)]!;
  const kinds = ['daily', 'every_days', 'custom', 'weekly', 'workdays', 'monthly', 'yearly', 'memory', 'weekly_slots', 'monthly_slots'];
  const starts = ['2024-02-29', '2026-01-31', '2025-12-31', '2026-03-07', '2000-02-28', '2099-11-30', '2026-10-25'];
  const span = 800;

  const rules = Array.from({ length: 120 }, () => {
    const start = random() < 0.5 ? pick(starts) : add_days('1999-06-01', Math.floor(random() * 12000));
    const list = (min: number, max: number) =>
      Array.from({ length: Math.floor(random() * 5) }, () => min - 1 + Math.floor(random() * (max - min + 3)));
    return {
      start,
      rule: {
        kind: pick(kinds),
        interval: pick([undefined, 0, 1, 2, 3, 5, 7, -1, '2']),
        endMode: pick(['count', 'count', 'never', 'date']),
        count: pick([undefined, 0, 1, 2, 5, 13, 40]),
        endDate: add_days(start, Math.floor(random() * span) - 20),
        weekdays: random() < 0.2 ? undefined : list(0, 6),
        monthDays: random() < 0.2 ? undefined : list(1, 31),
      },
    };
  });

  // The walk restates the kinds with the Date object's own fields and counts matches one by one.
  function walk_matches(rule: Record<string, unknown>, start: Date, day: Date, n: number): boolean {
    const interval = typeof rule.interval === 'number' && Number.isFinite(rule.interval) ? Math.max(1, rule.interval) : 1;
    const slots = (value: unknown, own: number, min: number, max: number) =>
      Array.isArray(value) ? value.filter((v) => Number.isInteger(v) && v >= min && v <= max) : [own];
    switch (rule.kind) {
      case 'daily': case 'every_days': case 'custom': return n % interval === 0;
      case 'weekly': return day.getDay() === start.getDay();
      case 'workdays': return day.getDay() >= 1 && day.getDay() <= 5;
      case 'monthly': return day.getDate() === start.getDate();
      case 'yearly': return day.getDate() === start.getDate() && day.getMonth() === start.getMonth();
      case 'memory': return [1, 3, 7, 14, 29].includes(n);
      case 'weekly_slots': return slots(rule.weekdays, start.getDay(), 0, 6).includes(day.getDay());
      case 'monthly_slots': return slots(rule.monthDays, start.getDate(), 1, 31).includes(day.getDate());
      default: return false;
    }
  }

  it.each(['Asia/Shanghai', 'America/New_York'])('in %s', (zone) => {
    process.env.TZ = zone;
    // Disagreements are collected and compared once: an assertion per day would dominate the run.
    const disagreements: string[] = [];
    rules.forEach(({ start, rule }, index) => {
      const task = repeating_task(rule, start);
      const parsed = parse_repeat_rule(task.repeatRule);
      const startNoon = parse_local_noon(start);
      const limit = rule.endMode === 'count' && Number(rule.count) > 0 ? Number(rule.count) : Infinity;
      const end = rule.endMode === 'date' ? rule.endDate : '9999-12-31';
      const interval = typeof rule.interval === 'number' ? Math.max(1, rule.interval) : 1;
      let ordinal = 0;
      const day = parse_local_noon(start);
      for (let n = 0; n < span; n += 1, day.setDate(day.getDate() + 1)) {
        const date = add_days(start, n);
        const matches = walk_matches(rule, startNoon, day, n);
        if (matches) {
          ordinal += 1;
          const found = occurrence_ordinal(parsed, startNoon, parse_local_noon(date), n, interval);
          if (found !== ordinal) disagreements.push(`rule ${index} on ${date}: ordinal ${found}, walked ${ordinal}`);
        }
        const expected = matches && ordinal <= limit && date <= end;
        if (occurs_on_date(task, date) !== expected) disagreements.push(`rule ${index} on ${date}: occurs should be ${expected}`);
      }
    });
    expect(disagreements.slice(0, 10)).toEqual([]);
  });
});
