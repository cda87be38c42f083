import { describe, expect, it } from 'vitest';
import { date_in_year, months_after, parse_gregorian_day } from '../../../src/domain/anniversary_dates';

describe('parse_gregorian_day', () => {
  it.each([
    { text: '1970-01-01', day: 0 },
    { text: '1969-12-31', day: -1 },
    { text: '1900-01-01', day: -25567 },
    { text: '2000-03-01', day: 11017 },
    { text: '2024-02-29', day: 19782 },
    { text: '2100-12-31', day: 47846 },
    { text: '2400-01-01', day: 157054 },
  ])('$text is day $day', ({ text, day }) => {
    expect(parse_gregorian_day(text)).toBe(day);
  });

  it('agrees with UTC dates on the first and last day of every month from 1900 to 2400', () => {
    for (let year = 1900; year <= 2400; year += 1) {
      for (let month = 1; month <= 12; month += 1) {
        const last = new Date(Date.UTC(year, month, 0)).getUTCDate();
        for (const day of [1, last]) {
          const text = `${year}-${String(month).padStart(2, '0')}-${String(day).padStart(2, '0')}`;
          expect(parse_gregorian_day(text)).toBe(Date.UTC(year, month - 1, day) / 86_400_000);
        }
      }
    }
  });

  it.each([
    ['2024-02-30', 'not a real day'],
    ['2023-02-29', '29 February of a common year'],
    ['1900-02-29', '1900 is not a leap year'],
    ['2024-13-01', 'month 13'],
    ['2024-00-10', 'month 0'],
    ['2024-01-00', 'day 0'],
    ['1899-12-31', 'before 1900'],
    ['2024-2-03', 'one-digit month'],
    ['2024-02-03 ', 'trailing space'],
    ['20240203', 'no separators'],
    ['', 'empty'],
  ])('refuses %s (%s)', (text) => {
    expect(() => parse_gregorian_day(text)).toThrow(new Error('请选择有效的公历日期'));
  });

  it('refuses a value that is not a text', () => {
    expect(() => parse_gregorian_day(undefined)).toThrow('请选择有效的公历日期');
  });
});

describe('date_in_year', () => {
  it.each([
    { date: '2000-02-29', year: 2023, expected: '2023-02-28' },
    { date: '2000-02-29', year: 2024, expected: '2024-02-29' },
    { date: '2000-02-29', year: 2100, expected: '2100-02-28' },
    { date: '2023-02-28', year: 2024, expected: '2024-02-28' },
    { date: '1990-12-31', year: 2023, expected: '2023-12-31' },
    { date: '1990-01-05', year: 2024, expected: '2024-01-05' },
  ])('$date in $year is $expected', ({ date, year, expected }) => {
    expect(date_in_year(date, year)).toBe(expected);
  });
});

describe('months_after', () => {
  it.each([
    { start: { year: 2020, month: 1, day: 31 }, months: 1, expected: { year: 2020, month: 2, day: 29 } },
    { start: { year: 2021, month: 1, day: 31 }, months: 1, expected: { year: 2021, month: 2, day: 28 } },
    { start: { year: 2020, month: 1, day: 31 }, months: 3, expected: { year: 2020, month: 4, day: 30 } },
    { start: { year: 2020, month: 11, day: 15 }, months: 14, expected: { year: 2022, month: 1, day: 15 } },
    { start: { year: 2020, month: 3, day: 31 }, months: 0, expected: { year: 2020, month: 3, day: 31 } },
  ])('$months months after $start.year-$start.month-$start.day', ({ start, months, expected }) => {
    expect(months_after(start, months)).toEqual(expected);
  });
});
