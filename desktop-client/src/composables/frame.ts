// The application frame's behaviour: boot, sign-in and sign-out, toasts, the sync-state handling,
// the focus and topbar syncs and the midnight timer. Every answer that may arrive late is checked
// against the teardown flag, the signed-in user and, where it has one, its generation counter.
import * as client from '../host/client';
import type { Priority, ReminderPermissionState, SyncStatus, TaskQuery, UserSession } from '../host/types';
import { midnight_delay, month_grid, today_text } from '../domain/dates';
import { error_text } from '../domain/errors';
import { DEFAULT_PRIORITY, is_priority, is_task_view, type ViewId } from '../domain/views';
import {
  create_frame_state,
  is_wide_window,
  no_show_completed,
  read_sidebar_collapsed,
  store_sidebar_collapsed,
  type FrameState,
  type ToastType,
} from './frame_state';

export const TOAST_MS = 2800;
export const FOCUS_SYNC_INTERVAL_MS = 1500;

export interface ReminderSchedulerHandle {
  start(): void;
  stop(): void;
  sync(): Promise<void>;
}

export interface FrameOptions {
  // The reminder scheduler of the signed-in user; none until the scheduler is built.
  create_reminder_scheduler?: (
    userId: string,
    callbacks: { on_error: (text: string) => void; on_permission: (state: ReminderPermissionState) => void },
  ) => ReminderSchedulerHandle;
  // Merges the public-holiday marks of the shown years; none until the holiday data is built.
  refresh_holidays?: (frame: Frame, force: boolean) => void;
}

export type Frame = ReturnType<typeof create_frame>;

export function create_frame(options: FrameOptions = {}) {
  const state: FrameState = create_frame_state();
  let disposed = false;
  let syncStatusGeneration = 0;
  let taskLoadGeneration = 0;
  let monthDataGeneration = 0;
  let holidayGeneration = 0;
  let lastFocusSyncAt = 0;
  let focusSyncRunning = false;
  let midnightTimer: ReturnType<typeof setTimeout> | null = null;
  let toastTimer: ReturnType<typeof setTimeout> | null = null;
  let toastId = 0;
  let unlistenSyncState: (() => void) | null = null;
  let scheduler: ReminderSchedulerHandle | null = null;
  let refreshRun: { user: string; rerun: boolean; promise: Promise<boolean> } | null = null;
  const removers: (() => void)[] = [];

  const current_user = () => state.session?.id ?? null;
  const still = (user: string | null) => !disposed && user !== null && current_user() === user;

  function show_toast(text: string, type: ToastType = 'success') {
    if (toastTimer) clearTimeout(toastTimer);
    state.toast = { text, type, id: ++toastId };
    toastTimer = setTimeout(() => {
      state.toast = null;
      toastTimer = null;
    }, TOAST_MS);
  }

  // Switches the signed-in user and resets what belongs to the previous one.
  function set_session(session: UserSession | null) {
    const changed = (session?.id ?? null) !== current_user();
    state.session = session;
    if (!changed) return;
    monthDataGeneration += 1;
    state.anniversaries = [];
    state.anniversaryRecords = [];
    state.monthError = '';
    state.anniversaryToOpen = '';
    state.syncStatus = null;
    syncStatusGeneration += 1;
    lastFocusSyncAt = 0;
    if (session && state.currentView === 'month') void load_month_extras();
    void refresh_sync_status();
  }

  // Task views.
  function task_query(): TaskQuery {
    const view = state.currentView;
    const query: TaskQuery = {
      includeCompleted: is_task_view(view) ? state.showCompleted[view] : false,
    };
    if (state.searchText) query.search = state.searchText;
    if (state.filterStartDate) query.startDate = state.filterStartDate;
    if (state.filterEndDate) query.endDate = state.filterEndDate;
    return query;
  }

  async function load_tasks(): Promise<void> {
    const generation = ++taskLoadGeneration;
    const user = current_user();
    const [categories, tasks] = await Promise.all([client.list_user_categories(), client.list_user_tasks(task_query())]);
    if (generation !== taskLoadGeneration || !still(user)) return;
    state.categories = categories;
    state.tasks = tasks;
    if (!categories.some((c) => c.id === state.rememberedCategory)) state.rememberedCategory = categories[0]?.id ?? null;
  }

  async function load_month_extras(passErrors = false): Promise<void> {
    if (!state.session) return;
    const generation = ++monthDataGeneration;
    const user = current_user();
    const cells = month_grid(state.monthAnchor);
    try {
      const [anniversaries, records] = await Promise.all([
        client.list_user_anniversaries(),
        client.list_user_anniversary_records(null, cells[0]!.date, cells[cells.length - 1]!.date),
      ]);
      if (generation !== monthDataGeneration || !still(user)) return;
      state.anniversaries = anniversaries;
      state.anniversaryRecords = records;
      state.monthError = '';
    } catch (error) {
      if (generation !== monthDataGeneration || !still(user)) return;
      state.monthError = error_text(error);
      if (passErrors) throw error;
    }
  }

  function refresh_holidays(force: boolean) {
    if (!state.session) return;
    holidayGeneration += 1;
    options.refresh_holidays?.(frame, force);
  }

  async function go_to_today(): Promise<boolean> {
    const today = today_text();
    state.today = today;
    state.weekAnchor = today;
    state.monthAnchor = today;
    try {
      await load_tasks();
      refresh_holidays(true);
      return true;
    } catch (error) {
      show_toast(error_text(error), 'error');
      return false;
    }
  }

  // Remembered category and priority of new tasks.
  async function load_last_category() {
    const user = current_user();
    let stored: string | null = null;
    try {
      stored = await client.get_user_last_task_category();
    } catch {
      stored = null;
    }
    if (!still(user)) return;
    const known = state.categories.some((c) => c.id === stored);
    state.rememberedCategory = known ? stored : (state.categories[0]?.id ?? null);
  }

  async function remember_category(categoryId: string | null) {
    if (!categoryId || !state.categories.some((c) => c.id === categoryId)) return;
    const user = current_user();
    try {
      const stored = await client.save_user_last_task_category(categoryId);
      if (still(user)) state.rememberedCategory = stored;
    } catch (error) {
      if (still(user)) show_toast(error_text(error), 'error');
    }
  }

  async function load_last_priority() {
    const user = current_user();
    let stored: unknown = null;
    try {
      stored = await client.get_user_last_task_priority();
    } catch {
      stored = null;
    }
    if (still(user)) state.rememberedPriority = is_priority(stored) ? stored : DEFAULT_PRIORITY;
  }

  async function remember_priority(priority: Priority) {
    const user = current_user();
    try {
      const stored = await client.save_user_last_task_priority(priority);
      if (still(user)) state.rememberedPriority = is_priority(stored) ? stored : DEFAULT_PRIORITY;
    } catch (error) {
      if (still(user)) show_toast(error_text(error), 'error');
    }
  }

  // Boot step 5, also run after a sign-in. A failure here happens while the workspace already shows,
  // so it becomes a toast there, and the midnight timer is armed all the same.
  async function load_workspace() {
    const user = current_user();
    let loaded = true;
    try {
      await load_tasks();
      refresh_holidays(true);
    } catch (error) {
      loaded = false;
      if (still(user)) show_toast(error_text(error), 'error');
    }
    if (!still(user)) return;
    await load_last_category();
    await load_last_priority();
    if (!still(user)) return;
    schedule_midnight_refresh();
    if (loaded) start_reminder_scheduler();
  }

  async function boot() {
    state.sidebarCollapsed = read_sidebar_collapsed();
    install_listeners();
    try {
      const unlisten = await client.listen_sync_state(on_sync_state);
      if (disposed) {
        unlisten();
        return;
      }
      unlistenSyncState = unlisten;
    } catch {
      // Without the event the focus and topbar syncs still bring new data.
    }
    try {
      state.appVersion = await client.app_version();
      const bootState = await client.get_boot_state();
      if (disposed) return;
      state.bootState = bootState;
      state.showCompleted = bootState.session?.showCompletedByView ?? no_show_completed();
      set_session(bootState.session);
      if (state.session) await load_workspace();
    } catch (error) {
      if (!disposed) state.authForm.error = error_text(error);
    } finally {
      state.loading = false;
    }
  }

  async function submit_auth_form() {
    const form = state.authForm;
    const username = form.username.trim();
    if (!username || !form.password || form.busy) return;
    form.busy = true;
    form.error = '';
    try {
      const input = { username, password: form.password };
      const session = state.bootState?.needsSetup ? await client.create_account(input) : await client.login_user(input);
      if (disposed) return;
      state.showCompleted = session.showCompletedByView ?? no_show_completed();
      if (state.bootState) state.bootState.needsSetup = false;
      set_session(session);
      await load_workspace();
    } catch (error) {
      form.error = error_text(error);
    } finally {
      form.busy = false;
    }
  }

  async function log_out() {
    state.accountMenuOpen = false;
    state.notificationListOpen = false;
    hide_tooltip();
    const timerArmed = midnightTimer !== null;
    const schedulerRunning = scheduler !== null;
    clear_midnight_timer();
    stop_reminder_scheduler();
    const user = current_user();
    try {
      await client.logout_user();
    } catch (error) {
      // Still signed in: bring back what was stopped for the sign-out, and only that.
      if (still(user)) {
        if (timerArmed) schedule_midnight_refresh();
        if (schedulerRunning) start_reminder_scheduler();
        show_toast(error_text(error), 'error');
      }
      return;
    }
    if (disposed) return;
    taskLoadGeneration += 1;
    set_session(null);
    state.showCompleted = no_show_completed();
    state.tasks = [];
    state.categories = [];
    holidayGeneration += 1;
    state.holidayMarks = {};
    state.rememberedCategory = null;
    state.rememberedPriority = DEFAULT_PRIORITY;
    state.authForm.password = '';
  }

  // Sync status.
  function on_sync_state(status: SyncStatus) {
    if (!state.session || disposed) return;
    syncStatusGeneration += 1;
    const previous = state.syncStatus;
    state.syncStatus = status;
    const settled = status.bound && !status.syncing && !status.error && !status.needsReauth;
    if (!settled) return;
    const newSync =
      status.lastSyncAt !== null && (previous === null || status.lastSyncAt !== previous.lastSyncAt);
    if (previous?.syncing || (previous !== null && !previous.bound) || newSync) void refresh_after_sync();
  }

  // Single flight per user: a call while one runs marks it to run once more and shares its answer.
  function refresh_after_sync(): Promise<boolean> {
    const user = current_user();
    if (user === null || disposed) return Promise.resolve(false);
    if (refreshRun && refreshRun.user === user) {
      refreshRun.rerun = true;
      return refreshRun.promise;
    }
    const run = { user, rerun: false, promise: Promise.resolve(false) };
    refreshRun = run;
    run.promise = (async () => {
      try {
        do {
          run.rerun = false;
          if (!still(user)) return false;
          await Promise.all([load_tasks(), load_month_extras(true)]);
          if (!still(user)) return false;
          state.anniversaryRevision += 1;
        } while (run.rerun);
        return true;
      } catch (error) {
        if (still(user)) show_toast(`同步后刷新数据失败：${error_text(error)}`, 'error');
        return false;
      } finally {
        if (refreshRun === run) refreshRun = null;
      }
    })();
    return run.promise;
  }

  async function refresh_sync_status() {
    const user = current_user();
    if (user === null) return;
    const generation = syncStatusGeneration;
    try {
      const status = await client.get_sync_status();
      if (still(user) && generation === syncStatusGeneration) state.syncStatus = status;
    } catch {
      // The status shows again with the next event or sync.
    }
  }

  async function sync_on_focus() {
    const status = state.syncStatus;
    if (!state.session || !status || !status.configured || !status.bound || status.syncing) return;
    if (focusSyncRunning || state.topbarSyncRunning) return;
    const now = Date.now();
    if (now - lastFocusSyncAt < FOCUS_SYNC_INTERVAL_MS) return;
    focusSyncRunning = true;
    lastFocusSyncAt = now;
    const user = current_user();
    const generation = syncStatusGeneration;
    try {
      const answer = await client.sync_now();
      if (still(user) && generation === syncStatusGeneration) on_sync_state(answer);
    } catch {
      // A failed background attempt is shown by the sync screen's status.
    } finally {
      focusSyncRunning = false;
    }
  }

  function on_window_focus() {
    void sync_on_focus();
    if (state.session) refresh_holidays(true);
    state.today = today_text();
    if (state.session && state.currentView === 'month') void load_month_extras();
  }

  async function sync_from_topbar() {
    if (!state.session || state.topbarSyncRunning) return;
    state.topbarSyncRunning = true;
    const user = current_user();
    try {
      if (!(await go_to_today()) || !still(user)) return;
      const generation = syncStatusGeneration;
      const status = await client.get_sync_status();
      // An answer for a user who is gone decides nothing, and no sync is asked on their behalf.
      if (!still(user)) return;
      if (generation === syncStatusGeneration) state.syncStatus = status;
      if (!status.configured) throw new Error('尚未配置同步服务，已刷新本机数据');
      if (status.initializing) throw new Error('首次上传尚未完成，请到账号与同步中继续');
      if (!status.bound) throw new Error('尚未绑定同步账号，已刷新本机数据');
      const answer = await client.sync_now();
      if (!answer.bound || answer.initializing || answer.needsReauth || answer.error) {
        throw new Error(answer.error || '同步账号状态已变化，请检查绑定状态');
      }
      if (!still(user)) return;
      if (generation === syncStatusGeneration) on_sync_state(answer);
      if ((await refresh_after_sync()) && still(user)) show_toast('数据同步完成');
    } catch (error) {
      if (still(user)) show_toast(`同步未完成：${error_text(error)}`, 'error');
    } finally {
      state.topbarSyncRunning = false;
    }
  }

  // Midnight refresh.
  function clear_midnight_timer() {
    if (midnightTimer) clearTimeout(midnightTimer);
    midnightTimer = null;
  }

  function schedule_midnight_refresh() {
    clear_midnight_timer();
    if (!state.session || disposed) return;
    midnightTimer = setTimeout(() => void on_midnight(), midnight_delay(new Date()));
  }

  async function on_midnight() {
    midnightTimer = null;
    const user = current_user();
    state.today = today_text();
    if (state.currentView === 'month') void load_month_extras();
    try {
      await load_tasks();
      await scheduler?.sync();
    } catch (error) {
      if (still(user)) show_toast(error_text(error), 'error');
    }
    if (still(user)) schedule_midnight_refresh();
  }

  // Reminder scheduler.
  function stop_reminder_scheduler() {
    scheduler?.stop();
    scheduler = null;
  }

  function start_reminder_scheduler() {
    stop_reminder_scheduler();
    if (!state.session || !options.create_reminder_scheduler) return;
    scheduler = options.create_reminder_scheduler(state.session.id, {
      on_error: (text) => show_toast(text, 'error'),
      on_permission: () => {},
    });
    scheduler.start();
  }

  // Sidebar, menus and views.
  const tooltip = { hide: () => {} };
  function hide_tooltip() {
    tooltip.hide();
  }

  function toggle_sidebar() {
    state.sidebarCollapsed = !state.sidebarCollapsed;
    hide_tooltip();
    state.accountMenuOpen = false;
    state.notificationListOpen = false;
    store_sidebar_collapsed(state.sidebarCollapsed);
  }

  function select_view(view: ViewId) {
    state.currentView = view;
    state.accountMenuOpen = false;
    if (is_task_view(view) && state.session) {
      const user = current_user();
      load_tasks().catch((error) => {
        if (still(user)) show_toast(error_text(error), 'error');
      });
    }
    if (view === 'month') void load_month_extras();
  }

  // Window listeners.
  function listen(target: EventTarget, type: string, handler: EventListener, capture = false) {
    target.addEventListener(type, handler, capture);
    removers.push(() => target.removeEventListener(type, handler, capture));
  }

  function install_listeners() {
    const on_layout_change = () => {
      hide_tooltip();
      state.wide = is_wide_window();
    };
    listen(window, 'resize', on_layout_change);
    // Captured, so that scrolling inside any element counts too.
    listen(window, 'scroll', () => hide_tooltip(), true);
    listen(window, 'focus', () => on_window_focus());
    listen(document, 'visibilitychange', () => {
      if (document.visibilityState === 'visible') on_window_focus();
    });
  }

  function dispose() {
    if (disposed) return;
    disposed = true;
    for (const remove of removers.splice(0)) remove();
    unlistenSyncState?.();
    unlistenSyncState = null;
    clear_midnight_timer();
    if (toastTimer) clearTimeout(toastTimer);
    syncStatusGeneration += 1;
    taskLoadGeneration += 1;
    monthDataGeneration += 1;
    stop_reminder_scheduler();
  }

  const frame = {
    state,
    tooltip,
    boot,
    dispose,
    show_toast,
    submit_auth_form,
    log_out,
    on_sync_state,
    refresh_after_sync,
    refresh_sync_status,
    sync_on_focus,
    on_window_focus,
    sync_from_topbar,
    schedule_midnight_refresh,
    start_reminder_scheduler,
    load_tasks,
    load_month_extras,
    go_to_today,
    load_last_category,
    remember_category,
    load_last_priority,
    remember_priority,
    toggle_sidebar,
    select_view,
    holiday_generation: () => holidayGeneration,
  };
  return frame;
}
