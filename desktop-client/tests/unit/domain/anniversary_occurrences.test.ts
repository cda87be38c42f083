import { describe, expect, it } from 'vitest';
import {
  anniversary_occurrences_in_range,
  make_anniversary_occurrence,
  occurrence_from_record,
} from '../../../src/domain/anniversary_occurrences';
import { make_anniversary, make_record } from '../../support/anniversaries';

const dates_of = (...args: Parameters<typeof anniversary_occurrences_in_range>) =>
  anniversary_occurrences_in_range(...args).map((o) => o.date);

describe('make_anniversary_occurrence', () => {
  it.each([
    { kind: 'birthday', date: '1990-03-08', on: '1990-03-08', label: '小满 · 出生纪念', years: 0 },
    { kind: 'birthday', date: '1990-03-08', on: '2024-03-08', label: '小满 · 34岁生日', years: 34 },
    { kind: 'anniversary', date: '2020-05-20', on: '2020-05-20', label: '小满 · 纪念日', years: 0 },
    { kind: 'anniversary', date: '2020-05-20', on: '2021-05-20', label: '小满 · 1周年', years: 1 },
    { kind: 'holiday', date: '2000-10-01', on: '2024-10-01', label: '小满', years: 24 },
    { kind: 'countdown', date: '2024-10-01', on: '2024-10-01', label: '小满', years: 0 },
  ])('$kind of $date on $on is labelled "$label"', ({ kind, date, on, label, years }) => {
    const occurrence = make_anniversary_occurrence(make_anniversary({ kind, date, title: '小满' }), on);
    expect(occurrence).toMatchObject({ label, years, date: on, originalDate: date, record: null });
  });

  it.each([
    { kind: 'birthday', on: '2023-02-28', adjusted: true },
    { kind: 'birthday', on: '2024-02-29', adjusted: false },
    { kind: 'holiday', on: '2023-02-28', adjusted: true },
    { kind: 'countdown', on: '2023-02-28', adjusted: false },
  ])('a 29 February $kind on $on: adjusted $adjusted', ({ kind, on, adjusted }) => {
    const anniversary = make_anniversary({ kind, date: '2000-02-29' });
    expect(make_anniversary_occurrence(anniversary, on).adjusted).toBe(adjusted);
  });
});

describe('anniversary_occurrences_in_range', () => {
  it.each([
    { name: 'early January once, in the later year', date: '1990-01-05', from: '2023-12-01', to: '2024-01-31', dates: ['2024-01-05'] },
    { name: 'New Year\'s Eve once, in the earlier year', date: '1990-12-31', from: '2023-12-01', to: '2024-01-31', dates: ['2023-12-31'] },
    { name: 'nothing before it begins', date: '2024-06-01', from: '2024-01-01', to: '2024-05-31', dates: [] },
    { name: 'from its own date on', date: '2024-06-01', from: '2024-01-01', to: '2025-12-31', dates: ['2024-06-01', '2025-06-01'] },
    { name: 'range ends on its first day', date: '2024-06-01', from: '2024-06-01', to: '2024-06-01', dates: ['2024-06-01'] },
    { name: 'on 28 February in common years', date: '2000-02-29', from: '2023-02-01', to: '2024-03-31', dates: ['2023-02-28', '2024-02-29'] },
    { name: 'not on 1 March of a common year', date: '2000-02-29', from: '2023-03-01', to: '2023-03-01', dates: [] },
  ])('a yearly anniversary: $name', ({ date, from, to, dates }) => {
    expect(dates_of([make_anniversary({ kind: 'birthday', date })], from, to)).toEqual(dates);
  });

  it.each([
    { date: '2024-06-01', from: '2020-01-01', to: '2030-12-31', dates: ['2024-06-01'] },
    { date: '2024-06-01', from: '2025-01-01', to: '2030-12-31', dates: [] },
    { date: '2024-02-29', from: '2025-02-01', to: '2025-03-01', dates: [] },
  ])('a countdown of $date appears once at most ($from to $to)', ({ date, from, to, dates }) => {
    expect(dates_of([make_anniversary({ kind: 'countdown', date })], from, to)).toEqual(dates);
  });

  it('orders pinned first, then by creation time, then by id, each anniversary in year order', () => {
    const list = [
      make_anniversary({ id: 'late', createdAt: 30, date: '2000-01-10' }),
      make_anniversary({ id: 'b-early', createdAt: 10, date: '2000-01-20' }),
      make_anniversary({ id: 'a-early', createdAt: 10, date: '2000-01-30' }),
      make_anniversary({ id: 'pinned', createdAt: 50, pinned: true, date: '2000-01-25' }),
    ];
    const shown = anniversary_occurrences_in_range(list, '2023-01-01', '2024-01-31').map((o) => `${o.anniversaryId} ${o.date}`);
    expect(shown).toEqual([
      'pinned 2023-01-25',
      'pinned 2024-01-25',
      'a-early 2023-01-30',
      'a-early 2024-01-30',
      'b-early 2023-01-20',
      'b-early 2024-01-20',
      'late 2023-01-10',
      'late 2024-01-10',
    ]);
    expect(list.map((a) => a.id)).toEqual(['late', 'b-early', 'a-early', 'pinned']);
  });

  it('attaches the record of the same anniversary and date only', () => {
    const mine = make_record({ anniversaryId: 'a1', date: '2024-05-20', notes: '晚饭' });
    const other = make_record({ anniversaryId: 'a2', date: '2023-05-20' });
    const [first, second] = anniversary_occurrences_in_range([make_anniversary()], '2023-01-01', '2024-12-31', [mine, other]);
    expect(first).toMatchObject({ date: '2023-05-20', record: null });
    expect(second).toMatchObject({ date: '2024-05-20', record: mine });
  });

  it.each([
    { from: '2024-02-01', to: '2024-01-31', message: '日期范围无效' },
    { from: '2024-02-30', to: '2024-03-31', message: '请选择有效的公历日期' },
    { from: '2024-01-01', to: '2024-1-31', message: '请选择有效的公历日期' },
  ])('the range $from to $to throws "$message"', ({ from, to, message }) => {
    expect(() => anniversary_occurrences_in_range([make_anniversary()], from, to)).toThrow(new Error(message));
  });

  it('a stored date that is not a date ends the whole call', () => {
    const list = [make_anniversary({ id: 'good' }), make_anniversary({ id: 'bad', date: '2020-02-30' })];
    expect(() => anniversary_occurrences_in_range(list, '2024-01-01', '2024-12-31')).toThrow('请选择有效的公历日期');
  });
});

describe('occurrence_from_record', () => {
  it('labels with the title and date the record kept, and carries the given notes', () => {
    const record = make_record({ anniversaryId: 'a9', date: '2024-03-08', title: '旧名', kind: 'birthday', originalDate: '1990-03-08' });
    expect(occurrence_from_record(record, '原始备注')).toEqual({
      anniversaryId: 'a9',
      date: '2024-03-08',
      title: '旧名',
      kind: 'birthday',
      notes: '原始备注',
      originalDate: '1990-03-08',
      label: '旧名 · 34岁生日',
      years: 34,
      adjusted: false,
      record,
    });
    expect(occurrence_from_record(record).notes).toBe('');
  });
});
