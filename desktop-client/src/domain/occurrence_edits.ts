// Edits of one occurrence of a series, written into the series' overrides under the rule date.
// Each answers the new overrides as stored JSON; the other dates' entries stay as they were.
import type { TaskInput, TaskItem, TaskStatus } from '../records/types';
import { parse_occurrence_overrides, type OccurrenceOverride } from './occurrences';

// The members of one occurrence that the editor writes.
export type OccurrenceFields = Pick<
  TaskInput,
  'title' | 'categoryId' | 'plannedTime' | 'plannedEndTime' | 'scheduleKind' | 'priority' | 'reminderOffsets' | 'notes'
> &
  Pick<TaskInput, 'plannedDate' | 'failureReason'>;

function with_entry(series: TaskItem, ruleDate: string, edit: (entry: OccurrenceOverride) => void): string {
  const overrides = parse_occurrence_overrides(series);
  const entry: OccurrenceOverride = { ...(Object.hasOwn(overrides, ruleDate) ? overrides[ruleDate] : {}) };
  edit(entry);
  return JSON.stringify({ ...overrides, [ruleDate]: entry });
}

// The editor's save of one occurrence: shown on `fields.plannedDate` (none: on no date), or, for
// a delete, hidden on every date.
export function edit_occurrence(
  series: TaskItem,
  ruleDate: string,
  fields: OccurrenceFields,
  status: TaskStatus | null,
  remove = false,
): string {
  return with_entry(series, ruleDate, (entry) => {
    entry.title = fields.title;
    entry.categoryId = fields.categoryId ?? null;
    entry.plannedTime = fields.plannedTime ?? null;
    entry.plannedEndTime = fields.plannedEndTime ?? null;
    entry.scheduleKind = fields.scheduleKind;
    entry.priority = fields.priority;
    entry.reminderOffsets = [...(fields.reminderOffsets ?? [])];
    entry.notes = fields.notes;
    if (remove) {
      delete entry.plannedDate;
      entry.deleted = true;
    } else {
      entry.plannedDate = fields.plannedDate ?? null;
      delete entry.deleted;
    }
    if (status) {
      entry.status = status;
      entry.failureReason = status === 'failed' ? (fields.failureReason ?? null) : null;
    }
  });
}

// `childDoneIds`: a list replaces the ticks (an empty one removes them); null leaves them.
export function occurrence_status(
  series: TaskItem,
  ruleDate: string,
  status: TaskStatus,
  childDoneIds: string[] | null,
): string {
  return with_entry(series, ruleDate, (entry) => {
    const was = entry.status;
    entry.status = status;
    entry.failureReason = null;
    if (status === 'done') entry.progress = 100;
    else if (status === 'todo' && was === 'done') entry.progress = 0;
    if (childDoneIds === null) return;
    if (childDoneIds.length > 0) entry.childDoneIds = [...childDoneIds];
    else delete entry.childDoneIds;
  });
}

export function occurrence_progress(series: TaskItem, ruleDate: string, progress: number): string {
  return with_entry(series, ruleDate, (entry) => {
    entry.progress = progress;
  });
}
