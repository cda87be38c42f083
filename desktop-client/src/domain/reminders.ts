// The reminders of the next 48 hours, built from the unfinished tasks and their occurrences, and
// the texts that go with them.
import type { ReminderNotificationRequest, TaskItem } from '../records/types';
import { add_days, format_date, noon_of } from './dates';
import { error_text } from './errors';
import { expand_occurrences_on_date } from './occurrences';

export const REMINDER_WINDOW_MS = 172_800_000;
export const REMINDER_REBUILD_MS = 900_000;
export const REMINDER_SYNC_FALLBACK_TEXT = '系统提醒同步失败，请检查通知权限后重试';
export const MAX_REMINDERS = 3;

// The offsets the reminder dialog offers, in minutes before the planned time.
export const REMINDER_OFFSETS = [0, 5, 15, 30, 60, 120] as const;

// The notification's own wording: no blank between the number and its unit.
export function offset_text(minutes: number): string {
  return minutes >= 60 ? `${minutes / 60}小时` : `${minutes}分钟`;
}

// The dialog's wording, with blanks around the number.
export function reminder_offset_label(minutes: number): string {
  if (minutes === 0) return '准时提醒';
  return minutes >= 60 ? `提前 ${minutes / 60} 小时` : `提前 ${minutes} 分钟`;
}

export function reminder_error_text(error: unknown): string {
  return error_text(error, REMINDER_SYNC_FALLBACK_TEXT);
}

// Today and the next two dates of `now`, each taken from local noon.
export function reminder_days(now: number): string[] {
  const today = new Date(now);
  const noon = format_date(new Date(today.getFullYear(), today.getMonth(), today.getDate(), 12));
  return [noon, add_days(noon, 1), add_days(noon, 2)];
}

// Milliseconds of a local date and "HH:MM" time, or NaN for a time that is not one.
function local_time(date: string, time: string): number {
  const match = /^(\d{2}):(\d{2})$/.exec(time);
  if (!match) return Number.NaN;
  const at = noon_of(date);
  at.setHours(Number(match[1]), Number(match[2]), 0, 0);
  return at.getTime();
}

export function build_reminder_requests(
  userId: string,
  tasks: readonly TaskItem[],
  now: number,
): ReminderNotificationRequest[] {
  const requests: ReminderNotificationRequest[] = [];
  for (const date of reminder_days(now)) {
    for (const occurrence of expand_occurrences_on_date(tasks, date)) {
      const time = occurrence.plannedTime;
      if (occurrence.status !== 'todo' || !time || occurrence.scheduleKind === 'all_day') continue;
      if (occurrence.parentTaskId) continue;
      const base = local_time(date, time);
      if (Number.isNaN(base)) continue;
      const offsets = Array.isArray(occurrence.reminderOffsets) ? occurrence.reminderOffsets : [];
      for (const offset of offsets) {
        if (typeof offset !== 'number' || !Number.isFinite(offset)) continue;
        const triggerAt = base - offset * 60_000;
        if (!(now < triggerAt && triggerAt <= now + REMINDER_WINDOW_MS)) continue;
        requests.push({
          identifier: ['tessoly', userId, occurrence.id, date, offset, triggerAt].join(':'),
          title: offset === 0 ? occurrence.title : `提前 ${offset_text(offset)}：${occurrence.title}`,
          body: `${date.slice(5, 7)}月${date.slice(8, 10)}日 ${time}`,
          triggerAt,
        });
      }
    }
  }
  // Array.prototype.sort is stable, so equal triggers keep their order.
  return requests.sort((a, b) => a.triggerAt - b.triggerAt);
}

// The dialog's selection after choosing `offset`: removed when chosen, else added in order; null
// when a fourth would be added.
export function toggle_offset(selection: readonly number[], offset: number): number[] | null {
  if (selection.includes(offset)) return selection.filter((o) => o !== offset);
  if (selection.length >= MAX_REMINDERS) return null;
  return [...selection, offset].sort((a, b) => a - b);
}

export function reminder_summary(allowed: boolean, offsets: readonly number[], permission: string): string {
  if (!allowed) return '设置时间后可添加提醒';
  if (offsets.length === 0) return '不提醒';
  const labels = offsets.map(reminder_offset_label).join('、');
  if (permission === 'no_service') return `${labels} · 通知服务未运行`;
  return ['not_determined', 'denied', 'error'].includes(permission) ? `${labels} · 需允许通知` : labels;
}
