// The loaded categories and tasks with the filters and show-completed flags they were asked with,
// and the category and priority that a new task starts with.
import { reactive, readonly } from 'vue';
import * as client from '../host/client';
import type { CategoryView, Priority, ShowCompletedByView, TaskItem, TaskQuery } from '../host/types';
import { error_text } from '../domain/errors';
import { DEFAULT_PRIORITY, is_priority, is_task_view } from '../domain/views';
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
}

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
  });
  const loads = session.generation_counter();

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
    state.categories = categories;
    state.tasks = tasks;
    if (!known_category(state.rememberedCategory)) state.rememberedCategory = categories[0]?.id ?? null;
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
    if (!is_task_view(view) || !session.state.session) return;
    const user = session.user();
    load_tasks().catch((error) => {
      if (session.still(user)) toasts.show_toast(error_text(error), 'error');
    });
  });

  return {
    state: readonly(state),
    load_tasks,
    load_last_category,
    remember_category,
    load_last_priority,
    remember_priority,
  };
}

export type TaskList = ReturnType<typeof create_task_list>;
