// One opening of the task editor: its form, rows and busy state. Each save and status change
// belongs to the session it started in, so a late answer can only ever write into that session,
// never into a newer one opened meanwhile.
import type { DeepReadonly } from 'vue';
import type { TaskItem, TaskStatus } from '../records/types';
import { parse_repeat_rule, type RepeatRule } from '../domain/repeat_rule';
import type { TaskForm } from '../domain/task_form';
import { trim_unicode } from '../domain/text';

export interface OccurrenceContext {
  series: TaskItem;
  ruleDate: string;
}

// What the session is doing: filling its fields, then at most one write at a time (a save, a status
// change or a progress commit).
export type EditorWork = 'loading' | 'saving' | 'status' | 'progress';

export interface EditorSession {
  key: number;
  busy: EditorWork | null;
  // Raised by every change the user makes; a save writes what it saw and the session stays dirty
  // when the revision moved on meanwhile.
  revision: number;
  cleanRevision: number;
  form: TaskForm;
  appliedRule: RepeatRule;
  occurrence: OccurrenceContext | null;
  status: TaskStatus;
  progress: number;
  committedProgress: number;
  children: TaskItem[];
  // The key a row is drawn under, by its id, for a new row that the host has given an id of its
  // own: it keeps the key of its first id, so its element (and a drag begun on it) outlives the save.
  rowKeys: Record<string, string>;
  knownChildIds: string[];
  deletedChildIds: string[];
  saveError: string;
  // A save was asked for while a write ran; it runs when that one ends.
  trailing: boolean;
}

let lastKey = 0;

export function create_editor_session(
  form: TaskForm,
  occurrence: OccurrenceContext | null,
  status: TaskStatus,
  progress: number,
): EditorSession {
  return {
    key: ++lastKey,
    busy: 'loading',
    revision: 0,
    cleanRevision: 0,
    form,
    appliedRule: parse_repeat_rule(form.repeatRule),
    occurrence,
    status,
    progress,
    committedProgress: progress,
    children: [],
    rowKeys: {},
    knownChildIds: [],
    deletedChildIds: [],
    saveError: '',
    trailing: false,
  };
}

// The helpers read a session as the components see it, too.
type Readable = EditorSession | DeepReadonly<EditorSession>;

export const is_dirty = (s: Readable) => s.revision !== s.cleanRevision;

export const row_key = (s: Readable, id: string) => s.rowKeys[id] ?? id;

export function touch(s: EditorSession) {
  if (s.busy !== 'loading') s.revision += 1;
}

// A write is running (filling the fields is not one).
export const is_writing = (s: Readable) => s.busy !== null && s.busy !== 'loading';

// New rows with an empty title are never sent; while one remains the session stays dirty.
export const has_unsent_empty_rows = (s: Readable) =>
  s.children.some((row) => !s.knownChildIds.includes(row.id) && trim_unicode(row.title) === '');

// The series' id for an occurrence, else the task's own (none for a new task).
export const owner_id = (s: Readable) => s.occurrence?.series.id ?? s.form.id;

export const series_mode = (s: Readable) => !s.occurrence && s.appliedRule.kind !== 'none';

export const is_saved = (s: Readable) => owner_id(s) !== null;
