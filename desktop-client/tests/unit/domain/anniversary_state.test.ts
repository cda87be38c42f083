import { afterEach, describe, expect, it, vi } from 'vitest';
import { anniversary_state, sort_anniversaries } from '../../../src/domain/anniversary_state';
import { make_anniversary } from '../../support/anniversaries';

describe('anniversary_state', () => {
  it.each([
    {
      name: '29 February birthday on 28 February of a common year',
      kind: 'birthday', date: '2000-02-29', today: '2023-02-28',
      state: { nextDate: '2023-02-28', days: 0, label: '就是今天', past: false, adjusted: true, age: 23, nextAge: 23 },
    },
    {
      name: '29 February birthday the day before',
      kind: 'birthday', date: '2000-02-29', today: '2023-02-27',
      state: { nextDate: '2023-02-28', days: 1, label: '还有', adjusted: true, age: 22, nextAge: 23 },
    },
    {
      name: '29 February birthday just after, waiting for the leap year',
      kind: 'birthday', date: '2000-02-29', today: '2023-03-01',
      state: { nextDate: '2024-02-29', days: 365, label: '还有', adjusted: false, age: 23, nextAge: 24 },
    },
    {
      name: 'birthday on its own date in a leap year',
      kind: 'birthday', date: '2000-02-29', today: '2024-02-29',
      state: { nextDate: '2024-02-29', days: 0, label: '就是今天', adjusted: false, age: 24, elapsedText: '24年 0个月 0天' },
    },
    {
      name: 'a countdown three days ago stays behind',
      kind: 'countdown', date: '2024-05-07', today: '2024-05-10',
      state: { nextDate: '2024-05-07', days: 3, label: '已经', past: true, elapsedDays: 3, adjusted: false },
    },
    {
      name: 'a countdown a year ago never rolls over',
      kind: 'countdown', date: '2023-05-10', today: '2024-05-10',
      state: { nextDate: '2023-05-10', days: 366, label: '已经', past: true },
    },
    {
      name: 'a countdown ahead',
      kind: 'countdown', date: '2024-06-01', today: '2024-05-10',
      state: { nextDate: '2024-06-01', days: 22, label: '还有', past: false, elapsedDays: 0 },
    },
    {
      name: 'a countdown today',
      kind: 'countdown', date: '2024-05-10', today: '2024-05-10',
      state: { nextDate: '2024-05-10', days: 0, label: '就是今天', past: false },
    },
    {
      name: 'an anniversary on its first day',
      kind: 'anniversary', date: '2024-05-10', today: '2024-05-10',
      state: { nextDate: '2024-05-10', days: 0, label: '就是今天', elapsedDays: 0, elapsedText: '0年 0个月 0天', age: 0, nextAge: 0 },
    },
    {
      name: 'an anniversary that begins in the future',
      kind: 'anniversary', date: '2030-01-01', today: '2024-05-10',
      state: { nextDate: '2030-01-01', days: 2062, label: '还有', past: false, elapsedDays: 0, elapsedText: '0年 0个月 0天', age: 0, nextAge: 0 },
    },
    {
      name: 'one month after 31 January is 29 February',
      kind: 'anniversary', date: '2020-01-31', today: '2020-03-01',
      state: { nextDate: '2021-01-31', elapsedDays: 30, elapsedText: '0年 1个月 1天', age: 0, nextAge: 1 },
    },
    {
      name: 'one month after 31 January is 28 February in a common year',
      kind: 'anniversary', date: '2021-01-31', today: '2021-03-01',
      state: { elapsedDays: 29, elapsedText: '0年 1个月 1天' },
    },
    {
      name: 'the end of a short month is a whole month',
      kind: 'anniversary', date: '2020-01-31', today: '2020-02-29',
      state: { elapsedText: '0年 1个月 0天' },
    },
    {
      name: 'the day before the ninth year is complete',
      kind: 'anniversary', date: '2015-06-15', today: '2024-06-14',
      state: { nextDate: '2024-06-15', days: 1, elapsedText: '8年 11个月 30天', age: 8, nextAge: 9 },
    },
    {
      name: 'a yearly day across the turn of the year',
      kind: 'holiday', date: '2010-12-31', today: '2024-01-01',
      state: { nextDate: '2024-12-31', days: 365, elapsedText: '13年 0个月 1天', age: 13, nextAge: 14 },
    },
  ])('$name', ({ kind, date, today, state }) => {
    expect(anniversary_state({ kind, date }, today)).toMatchObject(state);
  });

  describe('without a given today', () => {
    afterEach(() => {
      vi.useRealTimers();
    });

    it('counts from the local date, whatever the time of day', () => {
      vi.useFakeTimers();
      vi.setSystemTime(new Date(2024, 4, 10, 23, 59, 30));
      expect(anniversary_state({ kind: 'countdown', date: '2024-05-11' })).toMatchObject({ days: 1, label: '还有' });
      vi.setSystemTime(new Date(2024, 4, 11, 0, 0, 5));
      expect(anniversary_state({ kind: 'countdown', date: '2024-05-11' })).toMatchObject({ days: 0, label: '就是今天' });
    });
  });
});

describe('sort_anniversaries', () => {
  it('puts pins first, then those not past, then by next date, creation time and id', () => {
    const today = '2024-05-10';
    const list = [
      make_anniversary({ id: 'past-countdown', kind: 'countdown', date: '2024-05-07' }),
      make_anniversary({ id: 'pinned-past', kind: 'countdown', date: '2024-01-01', pinned: true }),
      make_anniversary({ id: 'pinned-later', kind: 'birthday', date: '1990-12-01', pinned: true }),
      make_anniversary({ id: 'later', kind: 'anniversary', date: '2019-08-01' }),
      make_anniversary({ id: 'today', kind: 'birthday', date: '1990-05-10' }),
      make_anniversary({ id: 'same-day-b', kind: 'holiday', date: '2000-06-01', createdAt: 5 }),
      make_anniversary({ id: 'same-day-a', kind: 'holiday', date: '2001-06-01', createdAt: 5 }),
      make_anniversary({ id: 'same-day-old', kind: 'holiday', date: '2002-06-01', createdAt: 1 }),
    ];
    const sorted = sort_anniversaries(list, today);
    expect(sorted.map((a) => a.id)).toEqual([
      'pinned-later',
      'pinned-past',
      'today',
      'same-day-old',
      'same-day-a',
      'same-day-b',
      'later',
      'past-countdown',
    ]);
    expect(sorted[2]?.state).toMatchObject({ nextDate: today, label: '就是今天' });
    expect(list[0]).not.toHaveProperty('state');
  });

  it('puts the anniversaries whose date cannot be read last, by creation, without a state', () => {
    const list = [
      make_anniversary({ id: 'empty', date: '', createdAt: 3 }),
      make_anniversary({ id: 'no-leap-day', kind: 'birthday', date: '2023-02-29', pinned: true, createdAt: 2 }),
      make_anniversary({ id: 'valid', kind: 'countdown', date: '2024-06-01', createdAt: 9 }),
      make_anniversary({ id: 'before-1900', date: '1899-12-31', createdAt: 1 }),
    ];
    const sorted = sort_anniversaries(list, '2024-05-10');
    expect(sorted.map((a) => [a.id, a.state === null])).toEqual([
      ['valid', false],
      ['before-1900', true],
      ['no-leap-day', true],
      ['empty', true],
    ]);
  });
});
