// The editor's status and progress: done, to do and failed (with or without the children), the
// completion question, and the progress field's commit. Each runs as the session's one write.
import * as client from '../host/client';
import type { TaskItem, TaskStatus } from '../records/types';
import { occurrence_progress, occurrence_status } from '../domain/occurrence_edits';
import { counted_children, shown_progress } from '../domain/task_form';
import type { EditorContext } from './editor_context';
import type { EditorSave } from './editor_save';
import { is_saved, is_writing, owner_id, series_mode, type EditorSession } from './editor_session';

export function create_editor_status(ctx: EditorContext, save: EditorSave) {
  const { deps, state, live, error_toast, loaded_series } = ctx;
  const { session, tasks } = deps;

  const set_occurrence_status = (series: TaskItem, ruleDate: string, status: TaskStatus, childIds: string[] | null) =>
    save.write_occurrence(loaded_series(series), occurrence_status(loaded_series(series), ruleDate, status, childIds));

  const set_occurrence_progress = (series: TaskItem, ruleDate: string, progress: number) =>
    save.write_occurrence(loaded_series(series), occurrence_progress(loaded_series(series), ruleDate, progress));

  async function set_editor_status(status: TaskStatus, withChildren = false): Promise<boolean> {
    const s = live();
    if (!s || !is_saved(s) || is_writing(s)) return false;
    s.busy = 'status';
    const taken = s.revision;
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
      save.end_work(s, taken, user, true);
    }
  }

  async function toggle_editor_status(): Promise<void> {
    const s = live();
    if (!s || series_mode(s) || is_writing(s)) return;
    const target: TaskStatus = s.status === 'todo' ? 'done' : 'todo';
    if (!(await save.save_session(s, false, true))) return;
    if (target === 'todo') {
      await set_editor_status('todo');
      return;
    }
    const count = counted_children(s.children).length;
    if (count < 2) {
      if (await set_editor_status('done', true)) ctx.close_task_editor();
      return;
    }
    state.confirmation = { open: true, count };
  }

  async function confirm_complete_all(): Promise<void> {
    if (await set_editor_status('done', true)) ctx.close_task_editor();
  }

  function cancel_confirmation() {
    if (live()?.busy === 'status') return;
    state.confirmation = { open: false, count: 0 };
  }

  async function mark_editor_failed(): Promise<void> {
    const s = live();
    if (!s || !is_saved(s) || series_mode(s) || s.status === 'failed') return;
    await set_editor_status('failed');
  }

  // Progress: answers the value the field shows afterwards.
  function locked(s: EditorSession): boolean {
    return (
      is_writing(s) ||
      !is_saved(s) ||
      !!s.form.parentTaskId ||
      series_mode(s) ||
      s.status !== 'todo' ||
      counted_children(s.children).length > 0
    );
  }

  function progress_locked(): boolean {
    const s = live();
    return s ? locked(s) : true;
  }

  function move_progress(value: number) {
    const s = live();
    if (s && !locked(s)) s.progress = value;
  }

  async function commit_progress_input(text: string): Promise<number> {
    const s = live();
    if (!s) return 0;
    const shown = () => shown_progress(s.children, s.progress);
    if (locked(s) || text.trim() === '') return shown();
    const number = Number(text);
    if (!Number.isFinite(number)) return shown();
    const value = Math.min(100, Math.max(0, Math.round(number)));
    if (value === 100) {
      await set_editor_status('done');
      return shown();
    }
    s.busy = 'progress';
    const taken = s.revision;
    const user = session.user();
    try {
      if (s.occurrence) await set_occurrence_progress(s.occurrence.series, s.occurrence.ruleDate, value);
      else await client.set_user_task_progress(owner_id(s)!, value);
      s.progress = s.committedProgress = value;
      await tasks.load_tasks();
    } catch (error) {
      s.progress = s.committedProgress;
      error_toast(error);
    } finally {
      save.end_work(s, taken, user, true);
    }
    return shown();
  }

  return {
    toggle_editor_status,
    confirm_complete_all,
    cancel_confirmation,
    mark_editor_failed,
    progress_locked,
    move_progress,
    commit_progress_input,
  };
}
