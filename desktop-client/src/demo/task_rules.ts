// The host's task rules as the demo store repeats them, on plain values.
import type { TaskItem } from '../records/types';
import { code_points, refuse } from './storage';

type Json = Record<string, unknown>;

const is_object = (value: unknown): value is Json => typeof value === 'object' && value !== null && !Array.isArray(value);

function parse(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

// The kind of a rule that parses as an object; undefined for any other text.
function rule_kind(rule: string): unknown {
  const value = parse(rule);
  return is_object(value) ? value.kind : undefined;
}

// A rule repeats when it parses and its kind is not "none"; text that does not parse never repeats.
export function demo_repeats(rule: string): boolean {
  const value = parse(rule);
  return is_object(value) && value.kind !== 'none';
}

// The children of a top-level parent drive its progress only when its rule says "none" outright.
export const demo_rule_is_none = (rule: string) => rule_kind(rule) === 'none';

export function demo_normalize_failure_reason(reason: string | null | undefined): string | null {
  const trimmed = (reason ?? '').trim();
  if (trimmed === '') return null;
  if (code_points(trimmed) > 1000) refuse('失败理由不能超过 1000 个字符');
  return trimmed;
}

// What a finished occurrence keeps of the series when the series is edited.
const FROZEN_FIELDS = [
  'title',
  'categoryId',
  'plannedTime',
  'plannedEndTime',
  'scheduleKind',
  'priority',
  'reminderOffsets',
  'notes',
  'repeatRule',
] as const;

export function demo_fill_finished_overrides(previous: TaskItem | undefined, text: string): string {
  if (!previous) return text;
  const overrides = parse(text);
  if (!is_object(overrides)) return text;
  for (const entry of Object.values(overrides)) {
    if (!is_object(entry) || entry.deleted === true) continue;
    if (entry.status !== 'done' && entry.status !== 'failed') continue;
    for (const field of FROZEN_FIELDS) {
      if (field in entry) continue;
      entry[field] = field === 'reminderOffsets' ? [...previous.reminderOffsets] : previous[field];
    }
  }
  return JSON.stringify(overrides);
}

export function demo_child_done_ids(text: string, date: string): Set<string> {
  const overrides = parse(text);
  const entry = is_object(overrides) ? overrides[date] : undefined;
  const ids = is_object(entry) ? entry.childDoneIds : undefined;
  return new Set(Array.isArray(ids) ? ids.filter((id): id is string => typeof id === 'string') : []);
}

// The share of done children as a whole percentage; 100 only when every child is done.
export function child_progress(done: number, total: number): number {
  if (total === 0) return 0;
  if (done >= total) return 100;
  return Math.min(99, Math.round((done / total) * 100));
}

// One occurrence's child ticks, progress and status written into a parent's override text.
export function demo_occurrence_children(
  text: string,
  date: string,
  doneIds: string[],
  deletedIds: Set<string>,
  total: number,
): string {
  const parsed = parse(text);
  const overrides: Json = is_object(parsed) ? parsed : {};
  if (deletedIds.size > 0) {
    for (const entry of Object.values(overrides)) {
      if (is_object(entry) && Array.isArray(entry.childDoneIds)) {
        entry.childDoneIds = entry.childDoneIds.filter((id) => typeof id === 'string' && !deletedIds.has(id));
      }
    }
  }
  const found = overrides[date];
  const entry: Json = is_object(found) ? found : {};
  entry.childDoneIds = doneIds;
  entry.progress = child_progress(doneIds.length, total);
  if (entry.status !== 'failed') {
    entry.status = total >= 1 && doneIds.length >= total ? 'done' : 'todo';
    entry.failureReason = null;
  }
  overrides[date] = entry;
  return JSON.stringify(overrides);
}
