// The lifetime of the signed-in user's reminder scheduler (one at a time, replaced for a new start
// and dropped when stopped) and the last reminder permission read, which the editor shows.
import { reactive, readonly } from 'vue';
import type { ReminderPermissionState } from '../records/types';
import type { Session } from './session';
import type { Toasts } from './toasts';

export interface ReminderSchedulerHandle {
  start(): void;
  stop(): void;
  sync(): Promise<void>;
}

export type CreateReminderScheduler = (
  userId: string,
  callbacks: { on_error: (text: string) => void; on_permission: (state: ReminderPermissionState) => void },
) => ReminderSchedulerHandle;

// "no_service": the desktop runs no notification service (the page's own status, never the host's).
export type PermissionStatus = 'granted' | 'denied' | 'not_determined' | 'error' | 'unsupported' | 'no_service';

export interface ReminderPermission {
  status: PermissionStatus;
  detail: string;
  // Whether "打开系统设置" has settings to open.
  settings: boolean;
}

const STATUSES: readonly string[] = ['granted', 'denied', 'not_determined', 'error', 'unsupported', 'no_service'];

export function create_reminder_hook(session: Session, toasts: Toasts, create?: CreateReminderScheduler) {
  let scheduler: ReminderSchedulerHandle | null = null;
  const permission = reactive<ReminderPermission>({ status: 'unsupported', detail: '', settings: false });

  // A status the host may add later reads as no permission. The host's own settings count as there.
  function record_reminder_permission(state: ReminderPermissionState & { settings?: boolean }) {
    permission.status = (STATUSES.includes(state.status) ? state.status : 'denied') as PermissionStatus;
    permission.detail = state.detail ?? '';
    permission.settings = state.settings ?? true;
  }

  function stop_reminder_scheduler() {
    scheduler?.stop();
    scheduler = null;
  }

  function start_reminder_scheduler() {
    stop_reminder_scheduler();
    const user = session.state.session;
    if (!user || !create) return;
    scheduler = create(user.id, {
      on_error: (text) => toasts.show_toast(text, 'error'),
      on_permission: (state) => {
        if (session.still(user.id)) record_reminder_permission(state);
      },
    });
    scheduler.start();
  }

  // Brings the scheduled reminders up to date with the tasks; nothing without a scheduler.
  async function sync_reminders() {
    await scheduler?.sync();
  }

  return {
    permission: readonly(permission),
    record_reminder_permission,
    start_reminder_scheduler,
    stop_reminder_scheduler,
    sync_reminders,
    running: () => scheduler !== null,
  };
}

export type ReminderHook = ReturnType<typeof create_reminder_hook>;
