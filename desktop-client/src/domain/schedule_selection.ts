// The working copy of the schedule sheet and the rules of its kind tabs and time wheels.
import type { ScheduleKind } from '../records/types';
import { add_minutes_capped, pad2, rounded_now } from './dates';

export interface ScheduleSelection {
  plannedDate: string | null;
  plannedTime: string | null;
  plannedEndTime: string | null;
  scheduleKind: ScheduleKind;
}

export const RANGE_ORDER_ERROR = '结束时间必须晚于开始时间';

export function empty_selection(): ScheduleSelection {
  return { plannedDate: null, plannedTime: null, plannedEndTime: null, scheduleKind: 'all_day' };
}

// "all_day" drops both times; "point" and "range" fill what is missing from the rounded now.
export function choose_kind(selection: ScheduleSelection, kind: ScheduleKind, now: Date): ScheduleSelection {
  const next = { ...selection, scheduleKind: kind };
  if (kind === 'all_day') return { ...next, plannedTime: null, plannedEndTime: null };
  const rounded = rounded_now(now);
  next.plannedDate ??= rounded.date;
  next.plannedTime ??= rounded.time;
  if (kind === 'range') next.plannedEndTime ??= add_minutes_capped(next.plannedTime, 60);
  return next;
}

export type TimePart = 'hour' | 'minute';

// Sets one part of a time field; an empty field takes its other part from the rounded now.
export function pick_time_part(value: string | null, part: TimePart, picked: number, now: Date): string {
  const [hour, minute] = (value ?? rounded_now(now).time).split(':') as [string, string];
  const text = pad2(picked);
  return part === 'hour' ? `${text}:${minute}` : `${hour}:${text}`;
}

// The message that keeps the sheet open, or null when the selection may be saved.
export function selection_error(selection: ScheduleSelection): string | null {
  if (selection.scheduleKind !== 'range') return null;
  const { plannedTime: start, plannedEndTime: end } = selection;
  if (!start || !end || start >= end) return RANGE_ORDER_ERROR;
  return null;
}
