// The task editor: opening, the save of a task or one occurrence with its children, autosave,
// status, progress, child rows and deletion. The dialogs over the editor keep their flags here
// too, so that closing the editor closes them all.
import { reactive, readonly } from 'vue';
import * as client from '../host/client';
import type { Priority, TaskItem, TaskStatus } from '../records/types';
import { error_text } from '../domain/errors';
import { random_uuid } from '../domain/ids';
import { edit_occurrence, occurrence_progress, occurrence_status, type OccurrenceFields } from '../domain/occurrence_edits';
import { split_occurrence_id, type TaskOccurrence } from '../domain/occurrences';
import { parse_repeat_rule, type RepeatRule } from '../domain/repeat_rule';
import {
  build_task_input,
  counted_children,
  form_of,
  input_of,
  known_category,
  new_task_form,
  reminders_allowed,
  schedule_error,
  shown_progress,
  type TaskForm,
} from '../domain/task_form';
import { trim_unicode } from '../domain/text';
import {
  create_editor_session,
  has_unsent_empty_rows,
  is_dirty,
  is_saved,
  owner_id,
  row_key,
  series_mode,
  touch,
  type EditorSession,
} from './editor_session';
import type { Session } from './session';
import type { TaskList } from './task_list';
import type { Toasts } from './toasts';

export const EMPTY_TITLE_TEXT = '请输入事项名称';
export const NO_CATEGORY_TEXT = '请先创建分类，再添加事项';
export const BLANK_CHILD_TEXT = '请填写子事项标题，或删除该子事项';
export const DELETE_QUESTION = '确定删除这个事项吗？';
export const DELETED_TEXT = '事项已删除';

export interface TaskEditorDeps {
  session: Session;
  tasks: TaskList;
  toasts: Toasts;
  sync_reminders: () => Promise<void>;
  // The page's own yes/no question; resolves with the answer.
  ask: (question: string) => Promise<boolean>;
  // Opens the category dialog; `then` gets the saved category's id, or null when it closed unsaved.
  add_category?: (then: (id: string | null) => void) => void;
}

// The one way into the editor: the views' "+" buttons, their cards and the floating button.
export interface TaskEditorRequest {
  // A new task in this category.
  categoryId?: string | null;
  // An existing task, or one occurrence of a series.
  item?: TaskItem | TaskOccurrence | null;
  // A new task on this date.
  date?: string | null;
}

export type EditorDialog = 'picker' | 'repeat' | 'reminder' | 'permission';

export interface TaskEditorState {
  open: boolean;
  current: EditorSession | null;
  priorityMenu: boolean;
  categoryMenu: boolean;
  confirmation: { open: boolean; count: number };
  dialogs: Record<EditorDialog, boolean>;
}

type TaskFormField = keyof Omit<TaskForm, 'id'>;

function child_row(parentId: string | null, sortOrder: number): TaskItem {
  const now = Date.now();
  return {
    id: random_uuid(),
    title: '',
    categoryId: null,
    categoryName: null,
    categoryColor: null,
    categoryIcon: null,
    plannedDate: null,
    plannedTime: null,
    plannedEndTime: null,
    scheduleKind: 'all_day',
    priority: 'not_urgent_not_important',
    repeatRule: '{"kind":"none"}',
    occurrenceOverrides: '{}',
    reminderOffsets: [],
    sortOrder,
    parentTaskId: parentId,
    status: 'todo',
    progress: 0,
    failureReason: null,
    notes: '',
    createdAt: now,
    completedAt: null,
    updatedAt: now,
  };
}

export function create_task_editor(deps: TaskEditorDeps) {
  const { session, tasks, toasts } = deps;
  const state = reactive<TaskEditorState>({
    open: false,
    current: null,
    priorityMenu: false,
    categoryMenu: false,
    confirmation: { open: false, count: 0 },
    dialogs: { picker: false, repeat: false, reminder: false, permission: false },
  });

  // The reactive form of a session (the state holds it through its proxy).
  const live = (): EditorSession | null => state.current as EditorSession | null;
  const error_toast = (error: unknown) => toasts.show_toast(error_text(error), 'error');
  // The task list is read-only to the editor; its records are only read and sent on.
  const loaded_tasks = () => tasks.state.tasks as readonly TaskItem[];
  const loaded_series = (series: TaskItem) => loaded_tasks().find((t) => t.id === series.id) ?? series;

  function close_overlays(keepDialogs: EditorDialog[] = []) {
    state.priorityMenu = false;
    state.categoryMenu = false;
    state.confirmation = { open: false, count: 0 };
    for (const dialog of Object.keys(state.dialogs) as EditorDialog[]) {
      if (!keepDialogs.includes(dialog)) state.dialogs[dialog] = false;
    }
  }

  // A new task closed unsaved (no category yet, or a failed save): "+" shows it again until it is
  // saved or cleared, so nothing typed is lost.
  let draft: EditorSession | null = null;
  const has_content = (s: EditorSession) =>
    trim_unicode(s.form.title) !== '' ||
    trim_unicode(s.form.notes) !== '' ||
    s.children.some((row) => trim_unicode(row.title) !== '');

  function default_category(categoryId: string | null, current: string | null): string | null {
    if (categoryId) return categoryId;
    const categories = tasks.state.categories;
    if (known_category(categories, current)) return current;
    const remembered = tasks.state.rememberedCategory;
    return known_category(categories, remembered) ? remembered : (categories[0]?.id ?? null);
  }

  function reopen_draft(s: EditorSession, categoryId: string | null, date: string | null) {
    draft = null;
    const category = default_category(categoryId, s.form.categoryId);
    if (category !== s.form.categoryId) {
      s.form.categoryId = category;
      touch(s);
    }
    if (date && date !== s.form.plannedDate) {
      s.form.plannedDate = date;
      touch(s);
    }
    close_overlays();
    state.current = s;
    state.open = true;
  }

  async function open_task_editor(request: TaskEditorRequest = {}): Promise<void> {
    const { categoryId = null, item = null, date = null } = request;
    // A draft whose save still runs is about to be written; should that fail, a later "+" brings it back.
    if (!item && draft && !draft.saving && !is_saved(draft) && has_content(draft)) {
      reopen_draft(draft, categoryId, date);
      return;
    }
    const split = item ? split_occurrence_id(item.id) : null;
    const occurrence = split
      ? { series: loaded_tasks().find((t) => t.id === split.sourceId) ?? (item as TaskItem), ruleDate: split.date }
      : null;
    let form: TaskForm;
    if (item) {
      form = form_of(item as TaskItem);
    } else {
      form = new_task_form(default_category(categoryId, null), date, tasks.state.rememberedPriority);
    }
    const s = create_editor_session(form, occurrence, item?.status ?? 'todo', item?.progress ?? 0);
    const parentId = owner_id(s);
    if (parentId !== null) {
      const user = session.user();
      try {
        s.children = await client.list_user_task_children(parentId, occurrence?.ruleDate ?? null);
      } catch (error) {
        if (session.still(user)) error_toast(error);
        return;
      }
      if (!session.still(user)) return;
      s.knownChildIds = s.children.map((c) => c.id);
    }
    close_overlays();
    state.current = s;
    state.open = true;
    live()!.loading = false;
  }

  // Writes one occurrence's override and saves the series; answers the saved series.
  async function save_occurrence_override(
    series: TaskItem,
    ruleDate: string,
    fields: OccurrenceFields,
    status: TaskStatus | null,
    remove = false,
  ): Promise<TaskItem> {
    const latest = loaded_series(series);
    const overrides = edit_occurrence(latest, ruleDate, fields, status, remove);
    const saved = await client.save_user_task({ ...input_of(latest), occurrenceOverrides: overrides });
    replace_series(saved);
    return saved;
  }

  function replace_series(saved: TaskItem) {
    const s = live();
    if (s?.occurrence && s.occurrence.series.id === saved.id) s.occurrence.series = saved;
  }

  async function write_occurrence(series: TaskItem, overrides: string) {
    const saved = await client.save_user_task({ ...input_of(series), occurrenceOverrides: overrides });
    replace_series(saved);
    return saved;
  }

  const set_occurrence_status = (series: TaskItem, ruleDate: string, status: TaskStatus, childIds: string[] | null) =>
    write_occurrence(loaded_series(series), occurrence_status(loaded_series(series), ruleDate, status, childIds));

  const set_occurrence_progress = (series: TaskItem, ruleDate: string, progress: number) =>
    write_occurrence(loaded_series(series), occurrence_progress(loaded_series(series), ruleDate, progress));

  // The children as sent, with the rows they were made from, so the answer goes to the same rows.
  function children_to_send(s: EditorSession) {
    const rows = counted_children(s.children);
    return rows.map((row, sortOrder) => ({
      row,
      sent: {
        ...(s.knownChildIds.includes(row.id) ? { id: row.id } : {}),
        title: trim_unicode(row.title),
        status: row.status === 'done' ? ('done' as const) : ('todo' as const),
        sortOrder,
      },
    }));
  }

  // The host's children replace the rows they were sent from; a row edited meanwhile keeps its
  // edit (and the session stays dirty), and one removed meanwhile is deleted at the next save.
  function take_children(
    s: EditorSession,
    sent: ReturnType<typeof children_to_send>,
    sentDeleted: string[],
    answer: TaskItem[],
  ) {
    const deleted = s.deletedChildIds.filter((id) => !sentDeleted.includes(id));
    const known: string[] = [];
    for (const { row, sent: input } of sent) {
      const saved = answer.find((child) => child.sortOrder === input.sortOrder);
      if (!saved) continue;
      const index = s.children.findIndex((r) => r.id === row.id);
      if (index < 0) {
        if (!deleted.includes(saved.id)) deleted.push(saved.id);
        continue;
      }
      known.push(saved.id);
      const current = s.children[index]!;
      if (saved.id !== current.id) s.rowKeys[saved.id] = row_key(s, current.id);
      const unchanged = trim_unicode(current.title) === input.title && current.status === input.status;
      s.children[index] = unchanged ? saved : { ...current, id: saved.id };
    }
    s.knownChildIds = known;
    s.deletedChildIds = deleted;
  }

  async function save_session(s: EditorSession, remember: boolean, messages: boolean): Promise<boolean> {
    if (s.saving) {
      s.trailing = true;
      return false;
    }
    const form = s.form;
    if (trim_unicode(form.title) === '') {
      if (messages) toasts.show_toast(EMPTY_TITLE_TEXT, 'error');
      return false;
    }
    if (!form.parentTaskId && !known_category(tasks.state.categories, form.categoryId)) {
      if (messages) toasts.show_toast(NO_CATEGORY_TEXT, 'error');
      return false;
    }
    s.saving = true;
    s.saveError = '';
    const taken = s.revision;
    const user = session.user();
    let done = false;
    try {
      const rangeError = schedule_error(form);
      if (rangeError) throw new Error(rangeError);
      const input = build_task_input(form, s.appliedRule, s.status);
      let saved: TaskItem;
      if (s.occurrence) {
        saved = await save_occurrence_override(s.occurrence.series, s.occurrence.ruleDate, input, s.status);
        s.occurrence.series = saved;
      } else {
        saved = await client.save_user_task(input);
        if (!form.id) form.id = saved.id;
      }
      const blank = s.children.some((row) => s.knownChildIds.includes(row.id) && trim_unicode(row.title) === '');
      if (blank) throw new Error(BLANK_CHILD_TEXT);
      const sent = children_to_send(s);
      const sentDeleted = [...s.deletedChildIds];
      const answer = await client.sync_user_task_children({
        parentTaskId: saved.id,
        occurrenceDate: s.occurrence?.ruleDate ?? null,
        children: sent.map((entry) => entry.sent),
        deletedIds: sentDeleted,
      });
      if (!session.still(user)) return false;
      await tasks.remember_category(input.categoryId ?? null);
      if (remember && input.priority) await tasks.remember_priority(input.priority as Priority);
      done = true;
      take_children(s, sent, sentDeleted, answer);
      if (!has_unsent_empty_rows(s)) s.cleanRevision = taken;
      await tasks.load_tasks();
      if (!s.occurrence) {
        const reloaded = tasks.state.tasks.find((t) => t.id === saved.id);
        if (reloaded) s.progress = s.committedProgress = reloaded.progress;
      }
      void deps.sync_reminders();
      return true;
    } catch (error) {
      if (!session.still(user)) return done;
      s.saveError = error_text(error);
      toasts.show_toast(s.saveError, 'error');
      return done;
    } finally {
      s.saving = false;
      s.loading = false;
      // Edits made while this save ran are written now, even when the editor has closed since.
      if (s.trailing) {
        s.trailing = false;
        if (s.revision !== taken && session.still(user)) void save_session(s, remember, false);
      }
    }
  }

  function save_task_editor(remember = true, messages = true): Promise<boolean> {
    const s = live();
    return s ? save_session(s, remember, messages) : Promise.resolve(false);
  }

  function autosave_task_editor(): Promise<boolean> {
    const s = live();
    if (!state.open || !s || s.loading || !is_dirty(s)) return Promise.resolve(false);
    return save_session(s, true, false);
  }

  function close_task_editor() {
    const s = live();
    void autosave_task_editor();
    if (state.open && s && !is_saved(s)) {
      if (has_content(s)) draft = s;
      else if (draft === s) draft = null;
    }
    state.open = false;
    close_overlays();
  }

  // "添加分类" of a new task while there is no category: the category dialog, then this editor again
  // with what was typed, in the new category.
  function add_category_from_editor() {
    const s = live();
    if (!state.open || !s || is_saved(s) || !deps.add_category) return;
    const user = session.user();
    close_task_editor();
    deps.add_category((id) => {
      if (session.still(user) && !state.open) void open_task_editor({ categoryId: id });
    });
  }

  // Field edits from the form and the dialogs.
  function set_field<K extends TaskFormField>(key: K, value: TaskForm[K]) {
    const s = live();
    if (!s || JSON.stringify(s.form[key]) === JSON.stringify(value)) return;
    s.form[key] = value;
    touch(s);
  }

  // One occurrence keeps the series' rule: an override's rule is never read.
  function apply_repeat_rule(rule: RepeatRule) {
    const s = live();
    if (!s || s.occurrence) return;
    s.appliedRule = { ...rule };
    s.form.repeatRule = JSON.stringify(rule);
    touch(s);
  }

  function apply_schedule(selection: Pick<TaskForm, 'plannedDate' | 'plannedTime' | 'plannedEndTime' | 'scheduleKind'>) {
    const s = live();
    if (!s) return { nowAllowed: false };
    const before = reminders_allowed(s.form);
    Object.assign(s.form, selection);
    const after = reminders_allowed(s.form);
    if (after && !before) s.form.reminderOffsets = [0];
    if (!after) s.form.reminderOffsets = [];
    touch(s);
    return { nowAllowed: after && !before };
  }

  function retry_save() {
    const s = live();
    if (!s) return;
    s.saveError = '';
    s.revision += 1;
    void autosave_task_editor();
  }

  function set_menu(menu: 'priority' | 'category', open: boolean) {
    if (menu === 'priority') state.priorityMenu = open;
    else state.categoryMenu = open;
  }

  function set_dialog(dialog: EditorDialog, open: boolean) {
    if (open && dialog === 'repeat' && live()?.occurrence) return;
    state.dialogs[dialog] = open;
  }

  // Status.
  async function set_editor_status(status: TaskStatus, withChildren = false): Promise<boolean> {
    const s = live();
    if (!s || !is_saved(s) || s.saving || s.changingStatus) return false;
    s.changingStatus = true;
    const previous = s.status;
    const id = owner_id(s)!;
    // The rows this editor loaded for the task or occurrence: the task list may be filtered (a date
    // or a search drops children), and an empty list would erase the occurrence's earlier ticks.
    const childIds = withChildren ? s.children.filter((row) => s.knownChildIds.includes(row.id)).map((row) => row.id) : [];
    const user = session.user();
    try {
      if (s.occurrence) {
        const ticks = withChildren ? childIds : status === 'todo' ? [] : null;
        await set_occurrence_status(s.occurrence.series, s.occurrence.ruleDate, status, ticks);
      } else if (withChildren) {
        await client.complete_user_task_with_children(id);
      } else {
        await client.set_user_task_status(id, status, null);
      }
      if (!session.still(user)) return false;
      const now = Date.now();
      if (withChildren) {
        s.children = s.children.map((row) => ({ ...row, status: 'done', completedAt: now, updatedAt: now }));
      } else if (status === 'todo' && (previous === 'done' || s.occurrence)) {
        s.children = s.children.map((row) => ({ ...row, status: 'todo', failureReason: null, completedAt: null }));
      }
      s.status = status;
      if (status === 'done') s.progress = s.committedProgress = 100;
      if (status === 'todo' && previous === 'done') s.progress = s.committedProgress = 0;
      if (status !== 'failed') s.form.failureReason = null;
      await tasks.load_tasks();
      void deps.sync_reminders();
      return true;
    } catch (error) {
      if (session.still(user)) error_toast(error);
      return false;
    } finally {
      s.changingStatus = false;
    }
  }

  async function toggle_editor_status(): Promise<void> {
    const s = live();
    if (!s || series_mode(s) || s.saving || s.changingStatus) return;
    const target: TaskStatus = s.status === 'todo' ? 'done' : 'todo';
    if (!(await save_session(s, false, true))) return;
    if (target === 'todo') {
      await set_editor_status('todo');
      return;
    }
    const count = counted_children(s.children).length;
    if (count < 2) {
      if (await set_editor_status('done', true)) close_task_editor();
      return;
    }
    state.confirmation = { open: true, count };
  }

  async function confirm_complete_all(): Promise<void> {
    if (await set_editor_status('done', true)) close_task_editor();
  }

  function cancel_confirmation() {
    if (live()?.changingStatus) return;
    state.confirmation = { open: false, count: 0 };
  }

  async function mark_editor_failed(): Promise<void> {
    const s = live();
    if (!s || !is_saved(s) || series_mode(s) || s.status === 'failed') return;
    await set_editor_status('failed');
  }

  // Progress: answers the value the field shows afterwards.
  function progress_locked(s: EditorSession): boolean {
    return (
      s.saving ||
      s.changingStatus ||
      s.savingProgress ||
      !is_saved(s) ||
      !!s.form.parentTaskId ||
      series_mode(s) ||
      s.status !== 'todo' ||
      counted_children(s.children).length > 0
    );
  }

  function move_progress(value: number) {
    const s = live();
    if (s && !progress_locked(s)) s.progress = value;
  }

  async function commit_progress_input(text: string): Promise<number> {
    const s = live();
    if (!s) return 0;
    const shown = () => shown_progress(s.children, s.progress);
    if (progress_locked(s) || text.trim() === '') return shown();
    const number = Number(text);
    if (!Number.isFinite(number)) return shown();
    const value = Math.min(100, Math.max(0, Math.round(number)));
    if (value === 100) {
      await set_editor_status('done');
      return shown();
    }
    s.savingProgress = true;
    try {
      if (s.occurrence) await set_occurrence_progress(s.occurrence.series, s.occurrence.ruleDate, value);
      else await client.set_user_task_progress(owner_id(s)!, value);
      s.progress = s.committedProgress = value;
      await tasks.load_tasks();
    } catch (error) {
      s.progress = s.committedProgress;
      error_toast(error);
    } finally {
      s.savingProgress = false;
    }
    return shown();
  }

  // Child rows.
  function derive_status_from_children() {
    const s = live();
    if (!s || s.status === 'failed') return;
    const counted = counted_children(s.children);
    if (counted.length === 0) return;
    const all = counted.every((row) => row.status === 'done');
    if (s.occurrence) {
      if (all) s.status = 'done';
      else if (s.status === 'done') s.status = 'todo';
    } else if (s.appliedRule.kind === 'none') {
      s.status = all ? 'done' : 'todo';
    }
  }

  function add_child_row(after: { id: string } | null = null): TaskItem | null {
    const s = live();
    if (!s) return null;
    const row = child_row(owner_id(s), s.children.length);
    const index = after ? s.children.findIndex((r) => r.id === after.id) : -1;
    if (index < 0) s.children.push(row);
    else s.children.splice(index + 1, 0, row);
    touch(s);
    return row;
  }

  function set_child_title(id: string, title: string) {
    const s = live();
    const row = s?.children.find((r) => r.id === id);
    if (!s || !row) return;
    row.title = title;
    touch(s);
    derive_status_from_children();
  }

  function toggle_child(id: string) {
    const s = live();
    const row = s?.children.find((r) => r.id === id);
    if (!s || !row || s.saving || s.changingStatus) return;
    row.status = row.status === 'done' ? 'todo' : 'done';
    touch(s);
    derive_status_from_children();
    void autosave_task_editor();
  }

  function remove_child(id: string) {
    const s = live();
    if (!s) return;
    if (s.knownChildIds.includes(id)) s.deletedChildIds.push(id);
    s.children = s.children.filter((r) => r.id !== id);
    touch(s);
    derive_status_from_children();
    void autosave_task_editor();
  }

  function move_child(from: number, to: number) {
    const s = live();
    if (!s || from === to || from < 0 || from >= s.children.length) return;
    const [row] = s.children.splice(from, 1);
    s.children.splice(Math.min(Math.max(to, 0), s.children.length), 0, row!);
    touch(s);
    void autosave_task_editor();
  }

  // Deletion of a task, or of one occurrence (hidden on every date, the series stays).
  async function delete_from_editor(): Promise<void> {
    const s = live();
    if (!s || !is_saved(s)) return;
    if (!(await deps.ask(DELETE_QUESTION))) return;
    const user = session.user();
    try {
      if (s.occurrence) {
        const series = loaded_series(s.occurrence.series);
        await save_occurrence_override(series, s.occurrence.ruleDate, input_of(series), null, true);
      } else {
        await client.remove_user_task(s.form.id!);
      }
    } catch (error) {
      if (session.still(user)) error_toast(error);
      return;
    }
    if (!session.still(user)) return;
    if (live() === s) {
      state.open = false;
      close_overlays();
    }
    try {
      await tasks.load_tasks();
    } catch (error) {
      error_toast(error);
    }
    void deps.sync_reminders();
    toasts.show_toast(DELETED_TEXT);
  }

  // A new user never sees the last one's editor.
  session.on_user_change(() => {
    state.open = false;
    state.current = null;
    draft = null;
    close_overlays();
  });

  return {
    state: readonly(state),
    open_task_editor,
    save_task_editor,
    autosave_task_editor,
    close_task_editor,
    add_category_from_editor,
    set_field,
    apply_repeat_rule,
    apply_schedule,
    retry_save,
    set_menu,
    set_dialog,
    set_editor_status,
    toggle_editor_status,
    confirm_complete_all,
    cancel_confirmation,
    mark_editor_failed,
    move_progress,
    commit_progress_input,
    progress_locked: () => {
      const s = live();
      return s ? progress_locked(s) : true;
    },
    add_child_row,
    set_child_title,
    toggle_child,
    remove_child,
    move_child,
    delete_from_editor,
    save_occurrence_override,
    set_occurrence_status,
    set_occurrence_progress,
    parse_rule: parse_repeat_rule,
  };
}

export type TaskEditor = ReturnType<typeof create_task_editor>;
