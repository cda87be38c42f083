// The loaded categories and tasks with the filters and show-completed flags they were asked with,
// and the category and priority that a new task starts with.
import { markRaw, reactive, readonly, toRaw } from 'vue';
import * as client from '../host/client';
import type { CategoryView, Priority, ShowCompletedByView, TaskItem, TaskQuery, TaskView } from '../records/types';
import { error_text } from '../domain/errors';
import { reuse_unchanged } from '../domain/record_reuse';
import { DEFAULT_PRIORITY, is_priority, is_task_view } from '../domain/views';
import type { TaskOccurrence } from '../domain/occurrences';
import {
  board_columns,
  day_task_heads,
  day_task_list,
  day_task_lists,
  visible_top_level_tasks,
  type BoardColumn,
  type DayHead,
} from '../domain/task_schedule';
import type { Navigation } from './navigation';
import type { Session } from './session';
import type { Toasts } from './toasts';

export interface TaskListState {
  categories: CategoryView[];
  tasks: TaskItem[];
  showCompleted: ShowCompletedByView;
  // Filters of the all-tasks toolbar; they restrict the week and month views too.
  searchText: string;
  filterStartDate: string;
  filterEndDate: string;
  rememberedCategory: string | null;
  rememberedPriority: Priority;
  // The topbar's show-completed toggle is busy.
  showCompletedSaving: boolean;
}

// Typing and picking dates are coalesced into one load this long after the last change.
export const FILTER_DELAY_MS = 180;

export type FilterField = 'searchText' | 'filterStartDate' | 'filterEndDate';

export function no_show_completed(): ShowCompletedByView {
  return { all: false, week: false, month: false };
}

export function create_task_list(session: Session, navigation: Navigation, toasts: Toasts) {
  const state = reactive<TaskListState>({
    categories: [],
    tasks: [],
    showCompleted: no_show_completed(),
    searchText: '',
    filterStartDate: '',
    filterEndDate: '',
    rememberedCategory: null,
    rememberedPriority: DEFAULT_PRIORITY,
    showCompletedSaving: false,
  });
  const loads = session.generation_counter();
  let filterTimer: ReturnType<typeof setTimeout> | null = null;

  const known_category = (id: string | null) => state.categories.some((c) => c.id === id);

  function task_query(): TaskQuery {
    const view = navigation.state.currentView;
    const query: TaskQuery = { includeCompleted: is_task_view(view) ? state.showCompleted[view] : false };
    if (state.searchText) query.search = state.searchText;
    if (state.filterStartDate) query.startDate = state.filterStartDate;
    if (state.filterEndDate) query.endDate = state.filterEndDate;
    return query;
  }

  // Errors pass to the caller.
  async function load_tasks(): Promise<void> {
    const generation = loads.next();
    const user = session.user();
    const [categories, tasks] = await Promise.all([client.list_user_categories(), client.list_user_tasks(task_query())]);
    if (!session.latest(user, generation)) return;
    // Records that did not change keep their objects, so the views patch only what changed.
    state.categories = reuse_unchanged(toRaw(state.categories), categories);
    // Replaced whole by every load and never changed in place, so the records need no proxies of
    // their own: with thousands of tasks, reading them through deep proxies dominated every render.
    state.tasks = markRaw(reuse_unchanged(state.tasks, tasks));
    if (!known_category(state.rememberedCategory)) state.rememberedCategory = categories[0]?.id ?? null;
  }

  // A load whose failure is a toast, for triggers that have no caller to tell.
  function reload_with_toast() {
    const user = session.user();
    load_tasks().catch((error) => {
      if (session.still(user)) toasts.show_toast(error_text(error), 'error');
    });
  }

  function cancel_filter_wait() {
    if (filterTimer) clearTimeout(filterTimer);
    filterTimer = null;
  }

  function set_filter(field: FilterField, value: string) {
    if (state[field] === value) return;
    state[field] = value;
    cancel_filter_wait();
    if (!session.state.session) return;
    filterTimer = setTimeout(() => {
      filterTimer = null;
      if (session.state.session) reload_with_toast();
    }, FILTER_DELAY_MS);
  }

  function clear_filters() {
    cancel_filter_wait();
    state.searchText = '';
    state.filterStartDate = '';
    state.filterEndDate = '';
    if (session.state.session) reload_with_toast();
  }

  function current_show_completed(): boolean {
    const view = navigation.state.currentView;
    return is_task_view(view) && state.showCompleted[view];
  }

  async function toggle_show_completed() {
    const view = navigation.state.currentView;
    if (!session.state.session || !is_task_view(view) || state.showCompletedSaving) return;
    const user = session.user();
    state.showCompletedSaving = true;
    try {
      const stored = await client.save_user_show_completed(view, !state.showCompleted[view]);
      if (!session.still(user)) return;
      state.showCompleted[view] = stored;
      session.set_show_completed(view, stored);
      await load_tasks();
    } catch (error) {
      if (session.still(user)) toasts.show_toast(error_text(error), 'error');
    } finally {
      state.showCompletedSaving = false;
    }
  }

  // What a view shows: the top-level tasks, finished ones only while its flag is set.
  function visible_tasks(view: TaskView): TaskItem[] {
    return visible_top_level_tasks(state.tasks, state.showCompleted[view]);
  }

  function columns(): BoardColumn[] {
    return board_columns(state.categories, visible_tasks('all'));
  }

  // A day of the week or month view.
  function day_tasks(view: TaskView, date: string): TaskOccurrence[] {
    return day_task_list(visible_tasks(view), date, state.showCompleted[view]);
  }

  // Every shown day of the week or month view at once.
  function days_tasks(view: TaskView, dates: readonly string[]): Map<string, TaskOccurrence[]> {
    return day_task_lists(visible_tasks(view), dates, state.showCompleted[view]);
  }

  // The first items and the count of every shown day of the month view.
  function days_heads(view: TaskView, dates: readonly string[]): Map<string, DayHead> {
    return day_task_heads(visible_tasks(view), dates, state.showCompleted[view]);
  }

  // A deleted category no longer preselects new tasks: the first other one does, or none.
  function forget_category(categoryId: string) {
    if (state.rememberedCategory !== categoryId) return;
    state.rememberedCategory = state.categories.find((c) => c.id !== categoryId)?.id ?? null;
  }

  async function load_last_category() {
    const user = session.user();
    let stored: string | null = null;
    try {
      stored = await client.get_user_last_task_category();
    } catch {
      stored = null;
    }
    if (!session.still(user)) return;
    state.rememberedCategory = known_category(stored) ? stored : (state.categories[0]?.id ?? null);
  }

  async function remember_category(categoryId: string | null) {
    if (!categoryId || !known_category(categoryId)) return;
    const user = session.user();
    try {
      const stored = await client.save_user_last_task_category(categoryId);
      if (session.still(user)) state.rememberedCategory = stored;
    } catch (error) {
      if (session.still(user)) toasts.show_toast(error_text(error), 'error');
    }
  }

  async function load_last_priority() {
    const user = session.user();
    let stored: unknown = null;
    try {
      stored = await client.get_user_last_task_priority();
    } catch {
      stored = null;
    }
    if (session.still(user)) state.rememberedPriority = is_priority(stored) ? stored : DEFAULT_PRIORITY;
  }

  async function remember_priority(priority: Priority) {
    const user = session.user();
    try {
      const stored = await client.save_user_last_task_priority(priority);
      if (session.still(user)) state.rememberedPriority = is_priority(stored) ? stored : DEFAULT_PRIORITY;
    } catch (error) {
      if (session.still(user)) toasts.show_toast(error_text(error), 'error');
    }
  }

  // A new user brings their own flags; a sign-out empties what belonged to the user.
  session.on_user_change((next) => {
    if (next) {
      state.showCompleted = { ...(next.showCompletedByView ?? no_show_completed()) };
      return;
    }
    state.showCompleted = no_show_completed();
    state.tasks = [];
    state.categories = [];
    state.rememberedCategory = null;
    state.rememberedPriority = DEFAULT_PRIORITY;
  });

  navigation.on_view_selected((view) => {
    if (is_task_view(view) && session.state.session) reload_with_toast();
  });

  return {
    state: readonly(state),
    load_tasks,
    set_filter,
    clear_filters,
    current_show_completed,
    toggle_show_completed,
    forget_category,
    visible_tasks,
    board_columns: columns,
    day_task_list: day_tasks,
    day_task_lists: days_tasks,
    day_task_heads: days_heads,
    dispose: cancel_filter_wait,
    load_last_category,
    remember_category,
    load_last_priority,
    remember_priority,
  };
}

export type TaskList = ReturnType<typeof create_task_list>;
