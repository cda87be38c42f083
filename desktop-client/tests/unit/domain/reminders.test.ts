import { describe, expect, it } from 'vitest';
import {
  REMINDER_WINDOW_MS,
  build_reminder_requests,
  offset_text,
  reminder_days,
  reminder_error_text,
  reminder_offset_label,
} from '../../../src/domain/reminders';
import { make_task, repeating_task } from '../../support/tasks';

const at = (y: number, m: number, d: number, h = 0, min = 0) => new Date(y, m - 1, d, h, min).getTime();
const NOW = at(2026, 5, 1, 10, 0);
const timed = (fields: Parameters<typeof make_task>[0]) =>
  make_task({ scheduleKind: 'point', plannedDate: '2026-05-02', plannedTime: '09:00', reminderOffsets: [0], ...fields });

describe('build_reminder_requests', () => {
  it('makes one request per offset, sorted by trigger, with its title, body and identifier', () => {
    const requests = build_reminder_requests('user-1', [timed({ title: '复诊', reminderOffsets: [0, 30] })], NOW);
    expect(requests).toEqual([
      {
        identifier: `tessoly:user-1:task-1:2026-05-02:30:${at(2026, 5, 2, 8, 30)}`,
        title: '提前 30分钟：复诊',
        body: '05月02日 09:00',
        triggerAt: at(2026, 5, 2, 8, 30),
      },
      {
        identifier: `tessoly:user-1:task-1:2026-05-02:0:${at(2026, 5, 2, 9)}`,
        title: '复诊',
        body: '05月02日 09:00',
        triggerAt: at(2026, 5, 2, 9),
      },
    ]);
  });

  it('keeps only triggers after now and at most 48 hours ahead', () => {
    const trigger = at(2026, 5, 2, 9);
    const cases = [
      { name: 'passed by 1 ms', now: trigger + 1, kept: false },
      { name: 'exactly now', now: trigger, kept: false },
      { name: '1 ms ahead', now: trigger - 1, kept: true },
      { name: 'exactly 48 h ahead', now: trigger - REMINDER_WINDOW_MS, kept: true },
      { name: '48 h and 1 ms ahead', now: trigger - REMINDER_WINDOW_MS - 1, kept: false },
    ];
    const task = timed({});
    const kept = cases.map((c) => ({ name: c.name, kept: build_reminder_requests('u', [task], c.now).length === 1 }));
    expect(kept).toEqual(cases.map((c) => ({ name: c.name, kept: c.kept })));
  });

  it('leaves out a third-day occurrence whose trigger lies beyond the window', () => {
    const task = timed({ plannedDate: '2026-05-03', plannedTime: '11:00' });
    expect(build_reminder_requests('u', [task], NOW)).toEqual([]);
    expect(build_reminder_requests('u', [task], at(2026, 5, 1, 11, 0))).toHaveLength(1);
  });

  it('skips done, failed, all-day, untimed and child tasks', () => {
    const skipped = [
      timed({ id: 'done', status: 'done' }),
      timed({ id: 'failed', status: 'failed' }),
      timed({ id: 'all-day', scheduleKind: 'all_day' }),
      timed({ id: 'untimed', plannedTime: null }),
      timed({ id: 'child', parentTaskId: 'task-1' }),
    ];
    expect(build_reminder_requests('u', skipped, NOW)).toEqual([]);
  });

  it('names the occurrence by its rule date and, apart, the date it shows on', () => {
    const series = repeating_task({ kind: 'weekly' }, '2026-04-25', {
      scheduleKind: 'point',
      plannedTime: '09:00',
      reminderOffsets: [60],
      // The occurrence of 2 May moved to the 3rd, where it shows at 08:00 instead.
      occurrenceOverrides: JSON.stringify({ '2026-05-02': { plannedDate: '2026-05-03', plannedTime: '08:00' } }),
    });
    const ids = build_reminder_requests('u', [series], NOW).map((r) => [r.identifier, r.title, r.body]);
    expect(ids).toEqual([
      [`tessoly:u:task-1@2026-05-02:2026-05-03:60:${at(2026, 5, 3, 7)}`, '提前 1小时：晨跑', '05月03日 08:00'],
    ]);
  });

  it('skips a done occurrence of a series and keeps the others', () => {
    const series = repeating_task({ kind: 'daily' }, '2026-04-01', {
      scheduleKind: 'point',
      plannedTime: '09:00',
      reminderOffsets: [0],
      occurrenceOverrides: JSON.stringify({ '2026-05-01': { status: 'done' } }),
    });
    const dates = build_reminder_requests('u', [series], NOW).map((r) => r.body);
    expect(dates).toEqual(['05月02日 09:00', '05月03日 09:00']);
  });
});

describe('reminder texts and days', () => {
  it('writes offsets for notifications and for the dialog', () => {
    const rows = [0, 5, 30, 60, 120].map((m) => [m, offset_text(m), reminder_offset_label(m)]);
    expect(rows).toEqual([
      [0, '0分钟', '准时提醒'],
      [5, '5分钟', '提前 5 分钟'],
      [30, '30分钟', '提前 30 分钟'],
      [60, '1小时', '提前 1 小时'],
      [120, '2小时', '提前 2 小时'],
    ]);
  });

  it('scans today and the next two dates, across a month end', () => {
    expect(reminder_days(at(2026, 4, 30, 23, 59))).toEqual(['2026-04-30', '2026-05-01', '2026-05-02']);
  });

  it('strips the Error prefix and falls back for an empty text', () => {
    expect(reminder_error_text(new Error('拒绝'))).toBe('拒绝');
    expect(reminder_error_text('')).toBe('系统提醒同步失败，请检查通知权限后重试');
    expect(reminder_error_text(new Error(''))).toBe('系统提醒同步失败，请检查通知权限后重试');
  });
});
