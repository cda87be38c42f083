// The editor's save: the task, or one occurrence's override on its series, then its child rows, and
// autosave. One write runs at a time per session; a save asked for meanwhile runs when it ends.
import * as client from '../host/client';
import type { Priority, TaskItem, TaskStatus } from '../records/types';
import { error_text } from '../domain/errors';
import { edit_occurrence, type OccurrenceFields } from '../domain/occurrence_edits';
import { build_task_input, counted_children, input_of, known_category, schedule_error } from '../domain/task_form';
import { trim_unicode } from '../domain/text';
import type { EditorContext } from './editor_context';
import { has_unsent_empty_rows, is_dirty, is_writing, row_key, type EditorSession } from './editor_session';

const EMPTY_TITLE_TEXT = '请输入事项名称';
const NO_CATEGORY_TEXT = '请先创建分类，再添加事项';
const BLANK_CHILD_TEXT = '请填写子事项标题，或删除该子事项';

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

export function create_editor_save(ctx: EditorContext) {
  const { deps, state, live, loaded_series } = ctx;
  const { session, tasks, toasts } = deps;

  function replace_series(saved: TaskItem) {
    const s = live();
    if (s?.occurrence && s.occurrence.series.id === saved.id) s.occurrence.series = saved;
  }

  // Saves the series with these overrides; answers the saved series.
  async function write_occurrence(series: TaskItem, overrides: string): Promise<TaskItem> {
    const saved = await client.save_user_task({ ...input_of(series), occurrenceOverrides: overrides });
    replace_series(saved);
    return saved;
  }

  // Writes one occurrence's override and saves the series; answers the saved series.
  function save_occurrence_override(
    series: TaskItem,
    ruleDate: string,
    fields: OccurrenceFields,
    status: TaskStatus | null,
    remove = false,
  ): Promise<TaskItem> {
    const latest = loaded_series(series);
    return write_occurrence(latest, edit_occurrence(latest, ruleDate, fields, status, remove));
  }

  // Ends the session's write; edits made while it ran are saved now, even when the editor has closed since.
  function end_work(s: EditorSession, taken: number, user: ReturnType<typeof session.user>, remember: boolean) {
    s.busy = null;
    if (!s.trailing) return;
    s.trailing = false;
    if (s.revision !== taken && session.still(user)) void save_session(s, remember, false);
  }

  async function save_session(s: EditorSession, remember: boolean, messages: boolean): Promise<boolean> {
    if (is_writing(s)) {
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
    s.busy = 'saving';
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
      end_work(s, taken, user, remember);
    }
  }

  function save_task_editor(remember = true, messages = true): Promise<boolean> {
    const s = live();
    return s ? save_session(s, remember, messages) : Promise.resolve(false);
  }

  function autosave_task_editor(): Promise<boolean> {
    const s = live();
    if (!state.open || !s || s.busy === 'loading' || !is_dirty(s)) return Promise.resolve(false);
    return save_session(s, true, false);
  }

  function retry_save() {
    const s = live();
    if (!s) return;
    s.saveError = '';
    s.revision += 1;
    void autosave_task_editor();
  }

  return {
    save_session,
    save_task_editor,
    autosave_task_editor,
    retry_save,
    write_occurrence,
    save_occurrence_override,
    end_work,
  };
}

export type EditorSave = ReturnType<typeof create_editor_save>;
