// Changes the task views make: ticking a task done or back, and moving a dragged card to another
// day or category. Each success reloads the tasks and brings the reminders up to date.
import * as client from '../host/client';
import type { TaskItem } from '../records/types';
import { error_text } from '../domain/errors';
import { parse_occurrence_overrides, split_occurrence_id } from '../domain/occurrences';
import { input_of } from '../domain/task_form';
import type { Session } from './session';
import type { TaskList } from './task_list';
import type { Toasts } from './toasts';

// The drag's own data type, so that a drop of anything dragged in from outside is told apart.
export const TASK_DRAG_TYPE = 'application/x-tessoly-task';

// The series' overrides after its occurrence of `ruleDate` was dropped on `date`: moved away it is
// hidden on its rule date and shown on the drop date; dropped back it shows on its rule date again.
export function moved_overrides(task: TaskItem, ruleDate: string, date: string): string {
  const overrides = parse_occurrence_overrides(task);
  const own = { ...overrides[ruleDate] };
  delete own.deleted;
  overrides[ruleDate] = ruleDate === date ? { ...own, plannedDate: date } : { ...own, deleted: true, plannedDate: date };
  return JSON.stringify(overrides);
}

export function create_task_changes(
  session: Session,
  tasks: TaskList,
  toasts: Toasts,
  sync_reminders: () => Promise<void>,
) {
  // The card being dragged on this page; cleared when its drag ends, wherever it ended.
  let draggedId: string | null = null;

  const loaded = (id: string) => tasks.state.tasks.find((task) => task.id === id) as TaskItem | undefined;

  // Runs one change; a success reloads. Failures are toasts, for the user who asked only.
  async function change(run: () => Promise<unknown>) {
    const user = session.user();
    try {
      await run();
      if (!session.still(user)) return;
      await tasks.load_tasks();
      await sync_reminders();
    } catch (error) {
      if (session.still(user)) toasts.show_toast(error_text(error), 'error');
    }
  }

  function toggle_task_done(task: Pick<TaskItem, 'id' | 'status'>) {
    return change(() => client.set_user_task_status(task.id, task.status === 'todo' ? 'done' : 'todo'));
  }

  function start_drag(id: string, event: DragEvent) {
    draggedId = id;
    if (!event.dataTransfer) return;
    // WebKitGTK starts no drag without data.
    event.dataTransfer.setData(TASK_DRAG_TYPE, id);
    event.dataTransfer.setData('text/plain', id);
    event.dataTransfer.effectAllowed = 'move';
  }

  function end_drag() {
    draggedId = null;
  }

  // A drop target accepts only while a card of this page is dragged.
  function accept_drag(event: DragEvent) {
    if (draggedId === null) return;
    event.preventDefault();
    if (event.dataTransfer) event.dataTransfer.dropEffect = 'move';
  }

  // The id a drop moves: only the card whose drag started here, carried by that drag.
  function take_drop(event: DragEvent): string | null {
    event.preventDefault();
    const id = draggedId;
    draggedId = null;
    const data = event.dataTransfer;
    const carried = data ? data.getData(TASK_DRAG_TYPE) || data.getData('text/plain') : '';
    return id !== null && carried === id ? id : null;
  }

  async function move_task_to_date(id: string, date: string) {
    const occurrence = split_occurrence_id(id);
    if (!occurrence) {
      await change(() => client.reschedule_user_task(id, date));
      return;
    }
    const series = loaded(occurrence.sourceId);
    if (!series) return;
    const input = { ...input_of(series), occurrenceOverrides: moved_overrides(series, occurrence.date, date) };
    await change(() => client.save_user_task(input));
  }

  async function move_task_to_category(id: string, categoryId: string) {
    const task = loaded(id);
    if (!task) return;
    await change(async () => {
      await client.save_user_task({ ...input_of(task), categoryId });
      await tasks.remember_category(categoryId);
    });
  }

  async function drop_on_date(event: DragEvent, date: string) {
    const id = take_drop(event);
    if (id !== null) await move_task_to_date(id, date);
  }

  async function drop_on_category(event: DragEvent, categoryId: string) {
    const id = take_drop(event);
    if (id !== null) await move_task_to_category(id, categoryId);
  }

  return {
    toggle_task_done,
    start_drag,
    end_drag,
    accept_drag,
    drop_on_date,
    drop_on_category,
    move_task_to_date,
    move_task_to_category,
    dragged_id: () => draggedId,
  };
}

export type TaskChanges = ReturnType<typeof create_task_changes>;
