import { describe, expect, it } from 'vitest';
import { is_selectable_month, month_in_year, trigger_texts } from '../../../src/domain/anniversary_picker';

describe('is_selectable_month', () => {
  it.each([
    { first: '2024-05-01', min: '1900-01-01', max: '2024-05-01', selectable: true },
    { first: '2024-06-01', min: '1900-01-01', max: '2024-05-31', selectable: false },
    { first: '1899-12-01', min: '1900-01-01', max: '2100-12-31', selectable: false },
    { first: '2000-06-01', min: '2000-06-30', max: '2100-12-31', selectable: true },
    { first: '2000-05-01', min: '2000-06-01', max: '2100-12-31', selectable: false },
  ])('$first within $min to $max: $selectable', ({ first, min, max, selectable }) => {
    expect(is_selectable_month(first, min, max)).toBe(selectable);
  });
});

describe('month_in_year', () => {
  it.each([
    { name: 'keeps a selectable month', year: 2020, month: 8, min: '1900-01-01', max: '2024-05-10', expected: '2020-08-01' },
    { name: 'jumps back to the first month when the month lies after max', year: 2024, month: 8, min: '1900-01-01', max: '2024-05-10', expected: '2024-01-01' },
    { name: 'jumps forward to the month of min', year: 2000, month: 3, min: '2000-06-15', max: '2100-12-31', expected: '2000-06-01' },
    { name: 'January when the year has no selectable day', year: 1899, month: 7, min: '1900-01-01', max: '2100-12-31', expected: '1899-01-01' },
  ])('$name', ({ year, month, min, max, expected }) => {
    expect(month_in_year(year, month, min, max)).toBe(expected);
  });
});

describe('trigger_texts', () => {
  it.each([
    { value: '2024-05-10', expected: { date: '2024年5月10日', weekday: '星期五' } },
    { value: '1900-01-01', expected: { date: '1900年1月1日', weekday: '星期一' } },
    { value: '', expected: { date: '请选择日期', weekday: '公历日期' } },
    { value: '2023-02-29', expected: { date: '请选择日期', weekday: '公历日期' } },
    { value: '2024-5-10', expected: { date: '请选择日期', weekday: '公历日期' } },
  ])('"$value"', ({ value, expected }) => {
    expect(trigger_texts(value)).toEqual(expected);
  });
});
