// The shell's script bridge as the page sees it, installed before the page's own scripts. It keeps
// one local account, its categories and tasks in memory (in local storage with `persist`, so that
// they outlive a reload) and records every call in window.__bridgeCalls.
import type { Page } from 'playwright-core';
import type { CategoryView, TaskItem } from '../../src/records/types';
import { COMMAND_NOT_FOUND_TEMPLATE } from '../support/host_messages';

export interface FakeShellConfig {
  needsSetup: boolean;
  signedIn: boolean;
  // The name of the user who is signed in at start.
  username?: string;
  // What a sign-in is refused with; none lets every sign-in through.
  loginError?: string;
  categories?: CategoryView[];
  tasks?: TaskItem[];
  persist?: boolean;
  // Whether the desktop's notification service answers; none runs by default.
  notificationService?: boolean;
}

function install(config: FakeShellConfig & { notFound: string }) {
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  (window as unknown as { __bridgeCalls: typeof calls }).__bridgeCalls = calls;
  const session = (username: string) => ({
    id: `user-${username}`,
    username,
    displayName: username,
    showCompletedByView: { all: false, week: false, month: false },
  });
  type Store = {
    needsSetup: boolean;
    session: ReturnType<typeof session> | null;
    categories: CategoryView[];
    tasks: TaskItem[];
    lastCategory: string | null;
  };
  const STORE_KEY = '__fake_shell_store';
  const saved = config.persist ? window.localStorage.getItem(STORE_KEY) : null;
  const store: Store = saved
    ? (JSON.parse(saved) as Store)
    : {
        needsSetup: config.needsSetup,
        session: config.signedIn ? session(config.username ?? 'xiaoming') : null,
        categories: config.categories ?? [],
        tasks: config.tasks ?? [],
        lastCategory: null,
      };
  const keep = () => {
    if (config.persist) window.localStorage.setItem(STORE_KEY, JSON.stringify(store));
  };
  const task_of = (id: unknown) => {
    const task = store.tasks.find((t) => t.id === id);
    if (!task) throw '事项不存在';
    return task;
  };
  const category_fields = (categoryId: string | null) => {
    const category = store.categories.find((c) => c.id === categoryId);
    return { categoryName: category?.name ?? null, categoryColor: category?.color ?? null, categoryIcon: category?.icon ?? null };
  };
  type Args = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any
  const blank = (id: string, sortOrder: number): TaskItem => ({
    id, title: '', categoryId: null, categoryName: null, categoryColor: null, categoryIcon: null,
    plannedDate: null, plannedTime: null, plannedEndTime: null, scheduleKind: 'all_day',
    priority: 'not_urgent_not_important', repeatRule: '{"kind":"none"}', occurrenceOverrides: '{}',
    reminderOffsets: [], sortOrder, parentTaskId: null, status: 'todo', progress: 0, failureReason: null,
    notes: '', createdAt: Date.now(), completedAt: null, updatedAt: Date.now(),
  });
  const children_of = (parentTaskId: unknown) =>
    store.tasks.filter((t) => t.parentTaskId === parentTaskId).sort((a, b) => a.sortOrder - b.sortOrder);
  const answers: Record<string, (args: Args) => unknown> = {
    'plugin:event|listen': () => 1,
    'plugin:event|unlisten': () => null,
    'plugin:app|version': () => '0.7.16',
    get_boot_state: () => ({ needsSetup: store.needsSetup, session: store.session }),
    create_account: ({ input }) => {
      store.needsSetup = false;
      store.session = session(input.username);
      return store.session;
    },
    login_user: ({ input }) => {
      if (config.loginError) throw config.loginError;
      store.session = session(input.username);
      return store.session;
    },
    logout_user: () => {
      store.session = null;
      return null;
    },
    // The host of this desktop has no reminders of its own; whether a notification service runs is the config's.
    get_native_reminder_permission: () => ({ status: 'unsupported' }),
    clear_native_reminders: () => null,
    'plugin:notification|permission_state': () => ({ granted: config.notificationService === true, settings: false }),
    list_user_categories: () => store.categories,
    list_user_tasks: ({ query }) => store.tasks.filter((t) => query.includeCompleted || t.status === 'todo'),
    save_user_show_completed: ({ view, showCompleted }) => {
      store.session!.showCompletedByView = { ...store.session!.showCompletedByView, [view]: showCompleted };
      keep();
      return showCompleted;
    },
    save_user_category: ({ input }) => {
      const saved = { ...input, id: input.id ?? `cat-${store.categories.length + 1}-${Date.now()}` };
      const at = store.categories.findIndex((c) => c.id === saved.id);
      if (at >= 0) store.categories[at] = saved;
      else store.categories.push(saved);
      store.tasks = store.tasks.map((t) => (t.categoryId === saved.id ? { ...t, ...category_fields(saved.id) } : t));
      keep();
      return saved;
    },
    remove_user_category: ({ categoryId }) => {
      store.categories = store.categories.filter((c) => c.id !== categoryId);
      store.tasks = store.tasks.map((t) => (t.categoryId === categoryId ? { ...t, categoryId: null, ...category_fields(null) } : t));
      keep();
      return null;
    },
    save_user_task: ({ input }) => {
      const base = input.id ? task_of(input.id) : blank(`task-${store.tasks.length + 1}`, 0);
      const task = { ...base, ...input, id: base.id, ...category_fields(input.categoryId) };
      if (input.id) store.tasks = store.tasks.map((t) => (t.id === task.id ? task : t));
      else store.tasks.push(task);
      keep();
      return task;
    },
    list_user_task_children: ({ parentTaskId }) => children_of(parentTaskId),
    // Children in the order sent; a child without an id is new.
    sync_user_task_children: ({ input }) => {
      const parent = task_of(input.parentTaskId);
      store.tasks = store.tasks.filter((t) => !input.deletedIds.includes(t.id));
      input.children.forEach((child: Args, sortOrder: number) => {
        const saved = child.id ? task_of(child.id) : blank(`child-${store.tasks.length + 1}`, sortOrder);
        const task = { ...saved, title: child.title, status: child.status, sortOrder, parentTaskId: parent.id, categoryId: parent.categoryId };
        if (child.id) store.tasks = store.tasks.map((t) => (t.id === task.id ? task : t));
        else store.tasks.push(task);
      });
      keep();
      return children_of(parent.id);
    },
    reschedule_user_task: ({ taskId, plannedDate }) => {
      const task = { ...task_of(taskId), plannedDate };
      store.tasks = store.tasks.map((t) => (t.id === taskId ? task : t));
      keep();
      return task;
    },
    set_user_task_status: ({ taskId, status }) => {
      const task = { ...task_of(taskId), status };
      store.tasks = store.tasks.map((t) => (t.id === taskId ? task : t));
      keep();
      return task;
    },
    save_user_last_task_category: ({ categoryId }) => {
      store.lastCategory = categoryId;
      return categoryId;
    },
    list_user_anniversaries: () => [],
    list_user_anniversary_records: () => [],
    get_user_last_task_category: () => store.lastCategory,
    get_user_last_task_priority: () => null,
    save_user_last_task_priority: ({ priority }) => priority,
    sync_get_status: () => ({
      configured: false, bound: false, username: '', remoteEmpty: null, lastSyncAt: null,
      pendingCount: 0, needsReauth: false, syncing: false, initializing: false, error: null, refusedCount: 0,
    }),
  };
  (window as unknown as { __TESSOLY_BRIDGE__: unknown }).__TESSOLY_BRIDGE__ = {
    invoke(cmd: string, args: Args = {}) {
      calls.push({ cmd, args: args as Record<string, unknown> });
      const answer = answers[cmd];
      if (!answer) return Promise.reject(config.notFound.replace('{name}', cmd));
      try {
        return Promise.resolve(structuredClone(answer(args)));
      } catch (error) {
        return Promise.reject(error);
      }
    },
    transformCallback: () => 1,
    unregisterCallback: () => {},
  };
}

export async function install_fake_shell(page: Page, config: FakeShellConfig) {
  await page.addInitScript(install, { ...config, notFound: COMMAND_NOT_FOUND_TEMPLATE });
}

export function bridge_calls(page: Page) {
  return page.evaluate(() => (window as unknown as { __bridgeCalls: { cmd: string; args: unknown }[] }).__bridgeCalls);
}
