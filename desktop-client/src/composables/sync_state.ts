// The sync status of the signed-in user and the two sync triggers (window focus, topbar button),
// with the reload of tasks and month data after a sync. Every status received, every change of
// user and the teardown raise the status generation, so that an older answer is dropped.
import { reactive, readonly } from 'vue';
import * as client from '../host/client';
import type { SyncStatus } from '../records/types';
import { error_text } from '../domain/errors';
import type { MonthData } from './month_data';
import type { Session } from './session';
import type { TaskList } from './task_list';
import type { Toasts } from './toasts';

export const FOCUS_SYNC_INTERVAL_MS = 1500;

export interface SyncState {
  syncStatus: SyncStatus | null;
  topbarSyncRunning: boolean;
}

export interface SyncNeeds {
  session: Session;
  toasts: Toasts;
  tasks: Pick<TaskList, 'load_tasks'>;
  month: Pick<MonthData, 'load_month_extras' | 'raise_anniversary_revision'>;
  // Today in every view and a reload; answers whether it succeeded (it shows its own error).
  go_to_today: () => Promise<boolean>;
}

export const LOCAL_REFRESH_TEXT = '已刷新本机数据';

export function create_sync_state({ session, toasts, tasks, month, go_to_today }: SyncNeeds) {
  const state = reactive<SyncState>({ syncStatus: null, topbarSyncRunning: false });
  const statuses = session.generation_counter();
  let lastFocusSyncAt = 0;
  let focusSyncRunning = false;
  let refreshRun: { user: string; rerun: boolean; promise: Promise<boolean> } | null = null;

  function on_sync_state(status: SyncStatus) {
    if (!session.state.session || session.disposed()) return;
    statuses.raise();
    const previous = state.syncStatus;
    state.syncStatus = status;
    const settled = status.bound && !status.syncing && !status.error && !status.needsReauth;
    if (!settled) return;
    const newSync = status.lastSyncAt !== null && (previous === null || status.lastSyncAt !== previous.lastSyncAt);
    if (previous?.syncing || (previous !== null && !previous.bound) || newSync) void refresh_after_sync();
  }

  // Single flight per user: a call while one runs marks it to run once more and shares its answer.
  function refresh_after_sync(): Promise<boolean> {
    const user = session.user();
    if (user === null || session.disposed()) return Promise.resolve(false);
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
          if (!session.still(user)) return false;
          await Promise.all([tasks.load_tasks(), month.load_month_extras(true)]);
          if (!session.still(user)) return false;
          month.raise_anniversary_revision();
        } while (run.rerun);
        return true;
      } catch (error) {
        if (session.still(user)) toasts.show_toast(`同步后刷新数据失败：${error_text(error)}`, 'error');
        return false;
      } finally {
        if (refreshRun === run) refreshRun = null;
      }
    })();
    return run.promise;
  }

  async function refresh_sync_status() {
    const user = session.user();
    if (user === null) return;
    const generation = statuses.current();
    try {
      const status = await client.get_sync_status();
      if (session.latest(user, generation)) state.syncStatus = status;
    } catch {
      // The status shows again with the next event or sync.
    }
  }

  async function sync_on_focus() {
    const status = state.syncStatus;
    if (!session.state.session || !status || !status.configured || !status.bound || status.syncing) return;
    if (focusSyncRunning || state.topbarSyncRunning) return;
    const now = Date.now();
    if (now - lastFocusSyncAt < FOCUS_SYNC_INTERVAL_MS) return;
    focusSyncRunning = true;
    lastFocusSyncAt = now;
    const user = session.user();
    const generation = statuses.current();
    try {
      const answer = await client.sync_now();
      if (session.latest(user, generation)) on_sync_state(answer);
    } catch {
      // A failed background attempt is shown by the sync screen's status.
    } finally {
      focusSyncRunning = false;
    }
  }

  async function sync_from_topbar() {
    if (!session.state.session || state.topbarSyncRunning) return;
    state.topbarSyncRunning = true;
    const user = session.user();
    try {
      if (!(await go_to_today()) || !session.still(user)) return;
      const generation = statuses.current();
      const status = await client.get_sync_status();
      // An answer for a user who is gone decides nothing, and no sync is asked on their behalf.
      if (!session.still(user)) return;
      if (session.latest(user, generation)) state.syncStatus = status;
      // A build without a sync service: the local refresh was all there is to do, and it worked.
      if (!status.configured) {
        toasts.show_toast(LOCAL_REFRESH_TEXT);
        return;
      }
      if (status.initializing) throw new Error('首次上传尚未完成，请到账号与同步中继续');
      if (!status.bound) throw new Error('尚未绑定同步账号，已刷新本机数据');
      const answer = await client.sync_now();
      if (!answer.bound || answer.initializing || answer.needsReauth || answer.error) {
        throw new Error(answer.error || '同步账号状态已变化，请检查绑定状态');
      }
      if (!session.still(user)) return;
      if (session.latest(user, generation)) on_sync_state(answer);
      if ((await refresh_after_sync()) && session.still(user)) toasts.show_toast('数据同步完成');
    } catch (error) {
      if (session.still(user)) toasts.show_toast(`同步未完成：${error_text(error)}`, 'error');
    } finally {
      state.topbarSyncRunning = false;
    }
  }

  session.on_user_change(() => {
    state.syncStatus = null;
    lastFocusSyncAt = 0;
    void refresh_sync_status();
  });

  return {
    state: readonly(state),
    on_sync_state,
    refresh_after_sync,
    refresh_sync_status,
    sync_on_focus,
    sync_from_topbar,
  };
}

export type Sync = ReturnType<typeof create_sync_state>;
