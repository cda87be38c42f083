import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  add_days,
  add_months,
  clamp_date,
  is_valid_date,
  long_date,
  midnight_delay,
  month_grid,
  six_week_grid,
  next_monday,
  rounded_now,
  week_dates,
} from '../../src/domain/dates';

const originalZone = process.env.TZ;
afterAll(() => {
  process.env.TZ = originalZone;
});

// Asia/Shanghai has no daylight saving; New York changes on 2026-03-08 and 2026-11-01 at 02:00.
describe.each(['Asia/Shanghai', 'America/New_York'])('in %s', (zone) => {
  beforeAll(() => {
    process.env.TZ = zone;
  });

  it.each([
    { from: '2026-03-07', days: 1, expected: '2026-03-08' },
    { from: '2026-03-08', days: 1, expected: '2026-03-09' },
    { from: '2026-11-01', days: 1, expected: '2026-11-02' },
    { from: '2026-11-02', days: -1, expected: '2026-11-01' },
    { from: '2024-02-28', days: 1, expected: '2024-02-29' },
    { from: '2026-12-31', days: 1, expected: '2027-01-01' },
  ])('add_days($from, $days) is $expected', ({ from, days, expected }) => {
    expect(add_days(from, days)).toBe(expected);
  });

  it.each([
    { month: '2026-03-15', first: '2026-02-23', last: '2026-04-05' },
    { month: '2026-11-30', first: '2026-10-26', last: '2026-12-06' },
    { month: '2026-06-01', first: '2026-06-01', last: '2026-07-12' },
  ])('six_week_grid($month) runs 42 straight days from $first', ({ month, first, last }) => {
    const cells = six_week_grid(month);
    expect(cells).toHaveLength(42);
    expect(cells[0]!.date).toBe(first);
    expect(cells[41]!.date).toBe(last);
    cells.slice(1).forEach((cell, i) => expect(cell.date).toBe(add_days(cells[i]!.date, 1)));
    expect(cells.filter((c) => c.inMonth).every((c) => c.date.slice(0, 7) === month.slice(0, 7))).toBe(true);
  });

  it('week_dates runs Monday to Sunday across the spring change', () => {
    expect(week_dates('2026-03-11')).toEqual([
      '2026-03-09', '2026-03-10', '2026-03-11', '2026-03-12', '2026-03-13', '2026-03-14', '2026-03-15',
    ]);
    expect(week_dates('2026-03-08')[0]).toBe('2026-03-02');
  });

  it.each([
    { anchor: '2026-03-15', monday: '2026-03-09', why: 'a Sunday belongs to the week before it' },
    { anchor: '2026-11-01', monday: '2026-10-26', why: 'the autumn change falls on that Sunday' },
    { anchor: '2027-01-02', monday: '2026-12-28', why: 'a week across the new year' },
  ])('week_dates: $why', ({ anchor, monday }) => {
    const dates = week_dates(anchor);
    expect(dates[0]).toBe(monday);
    expect(dates).toContain(anchor);
    dates.slice(1).forEach((date, i) => expect(date).toBe(add_days(dates[i]!, 1)));
  });

  it.each([
    { month: '2021-02-10', rows: 4, days: 28, first: '2021-02-01', last: '2021-02-28', why: '1st a Monday, 28 days' },
    { month: '2021-08-31', rows: 6, days: 31, first: '2021-07-26', last: '2021-09-05', why: '1st a Sunday, 31 days' },
    { month: '2026-02-01', rows: 5, days: 28, first: '2026-01-26', last: '2026-03-01', why: '1st a Sunday, 28 days' },
    { month: '2026-11-15', rows: 6, days: 30, first: '2026-10-26', last: '2026-12-06', why: '1st the Sunday of the autumn change' },
  ])('month_grid($month) has $rows rows: $why', ({ month, rows, days, first, last }) => {
    const cells = month_grid(month);
    expect(cells).toHaveLength(rows * 7);
    expect([cells[0]!.date, cells.at(-1)!.date]).toEqual([first, last]);
    cells.slice(1).forEach((cell, i) => expect(cell.date).toBe(add_days(cells[i]!.date, 1)));
    expect(cells.filter((c) => c.inMonth)).toHaveLength(days);
    expect(cells.filter((c) => c.inMonth).every((c) => c.date.slice(0, 7) === month.slice(0, 7))).toBe(true);
  });

  it.each([
    { from: '2026-01-31', steps: [1, 1], shown: ['2026-02', '2026-03'] },
    { from: '2026-03-31', steps: [-1], shown: ['2026-02'] },
    { from: '2026-12-31', steps: [1], shown: ['2027-01'] },
  ])('stepping months from $from shows $shown', ({ from, steps, shown }) => {
    let anchor = from;
    const seen = steps.map((step) => {
      anchor = add_months(anchor, step);
      return anchor.slice(0, 7);
    });
    expect(seen).toEqual(shown);
  });

  it.each([
    { today: '2026-12-21', expected: '2026-12-28', why: 'a Monday gives a full week later' },
    { today: '2026-12-27', expected: '2026-12-28', why: 'a Sunday gives the next day' },
    { today: '2026-12-22', expected: '2026-12-28', why: 'a Tuesday gives six days later' },
  ])('next_monday: $why', ({ today, expected }) => {
    expect(next_monday(today)).toBe(expected);
  });

  it.each([
    { at: [2026, 11, 21, 9, 58, 0], expected: { date: '2026-12-21', time: '10:00' } },
    { at: [2026, 11, 21, 23, 58, 0], expected: { date: '2026-12-22', time: '00:00' } },
    { at: [2026, 11, 31, 23, 57, 0], expected: { date: '2027-01-01', time: '00:00' } },
    { at: [2026, 11, 21, 10, 0, 30], expected: { date: '2026-12-21', time: '10:00' } },
    { at: [2026, 11, 21, 10, 1, 0], expected: { date: '2026-12-21', time: '10:05' } },
  ])('rounded_now at $at is $expected.date $expected.time', ({ at, expected }) => {
    const [y, mo, d, h, mi, s] = at as [number, number, number, number, number, number];
    expect(rounded_now(new Date(y, mo, d, h, mi, s))).toEqual(expected);
  });

  it.each([
    { name: 'half a second before midnight', at: [2026, 11, 21, 23, 59, 59, 500], expected: 1500 },
    { name: 'just after the timer fired', at: [2026, 11, 22, 0, 0, 1, 0], expected: 86_400_000 },
  ])('midnight_delay $name', ({ at, expected }) => {
    const [y, mo, d, h, mi, s, ms] = at as [number, number, number, number, number, number, number];
    expect(midnight_delay(new Date(y, mo, d, h, mi, s, ms))).toBe(expected);
  });

  it('midnight_delay follows the length of the local day', () => {
    const delay = midnight_delay(new Date(2026, 2, 8, 0, 0, 1));
    expect(delay).toBe(zone === 'America/New_York' ? 23 * 3_600_000 : 24 * 3_600_000);
    const fall = midnight_delay(new Date(2026, 10, 1, 0, 0, 1));
    expect(fall).toBe(zone === 'America/New_York' ? 25 * 3_600_000 : 24 * 3_600_000);
  });

  it('add_months lands on the first of the month', () => {
    expect(add_months('2026-01-31', 1)).toBe('2026-02-01');
    expect(add_months('2026-03-31', -1)).toBe('2026-02-01');
  });
});

describe('date texts', () => {
  it.each([
    { text: '2024-02-29', valid: true },
    { text: '2026-02-29', valid: false },
    { text: '2026-13-01', valid: false },
    { text: '2026-1-01', valid: false },
    { text: '2026-01-01T00:00', valid: false },
    { text: '', valid: false },
  ])('is_valid_date($text) is $valid', ({ text, valid }) => {
    expect(is_valid_date(text)).toBe(valid);
  });

  it('long_date names the weekday', () => {
    expect(long_date('2026-12-21')).toBe('2026年12月21日，星期一');
    expect(long_date('2026-12-27')).toBe('2026年12月27日，星期日');
  });

  it.each([
    { text: '2026-05-01', min: '2026-05-10', max: '', expected: '2026-05-10' },
    { text: '2026-05-31', min: '', max: '2026-05-20', expected: '2026-05-20' },
    { text: '2026-05-15', min: '2026-05-10', max: '2026-05-20', expected: '2026-05-15' },
  ])('clamp_date($text) into [$min, $max]', ({ text, min, max, expected }) => {
    expect(clamp_date(text, min, max)).toBe(expected);
  });
});
