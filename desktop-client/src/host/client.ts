// One asynchronous function per host command. Inside the shell each sends its command; in a plain
// browser it answers from the demo store (loaded only then) or gives the fixed answer or refusal.
import { today_text } from '../domain/dates';
import { validate_anniversary_input, type AnniversaryFormInput } from '../domain/anniversary_validation';
import { invoke_host_command, is_desktop_shell, register_callback } from './bridge';
import type {
  AccountInput,
  AnniversaryDetail,
  AnniversaryInput,
  AnniversaryRecordInput,
  AnniversaryRecordView,
  AnniversarySummary,
  BindStrategy,
  BootState,
  CategoryInput,
  CategoryView,
  Credentials,
  Priority,
  ReminderNotificationRequest,
  ReminderPermissionState,
  SyncStatus,
  TaskChildrenInput,
  TaskInput,
  TaskItem,
  TaskQuery,
  TaskStatus,
  TaskView,
  UserSession,
} from '../records/types';

export const SYNC_SHELL_ONLY_TEXT = '账号与同步仅在桌面客户端中可用';
export const REMINDER_SHELL_ONLY_TEXT = '仅桌面客户端支持系统提醒';
export const BACKUP_SHELL_ONLY_TEXT = '备份功能仅在桌面客户端中可用';
export const RESTORE_SHELL_ONLY_TEXT = '恢复功能仅在桌面客户端中可用';
export const DEMO_APP_VERSION = '0.6.0';

type Args = Record<string, unknown>;
type Offline<T> = { refuse: string } | { answer: () => T } | { demo: true };

const demo_store: Offline<never> = { demo: true };
const sync_refusal: Offline<never> = { refuse: SYNC_SHELL_ONLY_TEXT };
const reminder_refusal: Offline<never> = { refuse: REMINDER_SHELL_ONLY_TEXT };
const nothing: Offline<void> = { answer: () => undefined };

async function call<T>(name: string, args: Args, offline: Offline<T>): Promise<T> {
  if (is_desktop_shell()) return invoke_host_command<T>(name, args);
  if ('demo' in offline) return (await import('../demo/commands')).run_demo_command(name, args) as Promise<T>;
  if ('refuse' in offline) throw new Error(offline.refuse);
  return offline.answer();
}

export const UNCONFIGURED_SYNC_STATUS: Readonly<SyncStatus> = Object.freeze({
  configured: false,
  bound: false,
  username: '',
  remoteEmpty: null,
  lastSyncAt: null,
  pendingCount: 0,
  needsReauth: false,
  syncing: false,
  initializing: false,
  error: null,
  refusedCount: 0,
});

// Account and boot.
export const get_boot_state = () => call<BootState>('get_boot_state', {}, demo_store);
export const create_account = (input: AccountInput) => call<UserSession>('create_account', { input }, demo_store);
export const login_user = (input: AccountInput) => call<UserSession>('login_user', { input }, demo_store);
export const logout_user = () => call<null | void>('logout_user', {}, nothing);

// Preferences.
export const save_user_show_completed = (view: TaskView, showCompleted: boolean) =>
  call<boolean>('save_user_show_completed', { view, showCompleted }, demo_store);
export const get_user_last_task_category = () => call<string | null>('get_user_last_task_category', {}, demo_store);
export const save_user_last_task_category = (categoryId: string | null) =>
  call<string | null>('save_user_last_task_category', { categoryId }, demo_store);
export const get_user_last_task_priority = () => call<string | null>('get_user_last_task_priority', {}, demo_store);
export const save_user_last_task_priority = (priority: Priority) =>
  call<string>('save_user_last_task_priority', { priority }, demo_store);

// Categories.
export const list_user_categories = () => call<CategoryView[]>('list_user_categories', {}, demo_store);
export const save_user_category = (input: CategoryInput) => call<CategoryView>('save_user_category', { input }, demo_store);
export const remove_user_category = (categoryId: string) => call<null>('remove_user_category', { categoryId }, demo_store);

// Tasks.
export const list_user_tasks = (query: TaskQuery) => call<TaskItem[]>('list_user_tasks', { query }, demo_store);
export const save_user_task = (input: TaskInput) => call<TaskItem>('save_user_task', { input }, demo_store);
export const remove_user_task = (taskId: string) => call<null>('remove_user_task', { taskId }, demo_store);
export const list_user_task_children = (parentTaskId: string, occurrenceDate?: string | null) =>
  call<TaskItem[]>('list_user_task_children', { parentTaskId, occurrenceDate: occurrenceDate ?? null }, demo_store);
export const sync_user_task_children = (input: TaskChildrenInput) =>
  call<TaskItem[]>('sync_user_task_children', { input }, demo_store);
export const set_user_task_status = (taskId: string, status: TaskStatus, failureReason?: string | null) =>
  call<TaskItem>('set_user_task_status', { taskId, status, failureReason: failureReason ?? null }, demo_store);
export const set_user_task_progress = (taskId: string, progress: number) =>
  call<TaskItem>('set_user_task_progress', { taskId, progress }, demo_store);
export const complete_user_task_with_children = (taskId: string) =>
  call<TaskItem>('complete_user_task_with_children', { taskId }, demo_store);
export const reschedule_user_task = (taskId: string, plannedDate: string | null) =>
  call<TaskItem>('reschedule_user_task', { taskId, plannedDate }, demo_store);

// Anniversaries.
export const list_user_anniversaries = () => call<AnniversarySummary[]>('list_user_anniversaries', {}, demo_store);
export const get_user_anniversary = (anniversaryId: string) =>
  call<AnniversaryDetail>('get_user_anniversary', { anniversaryId }, demo_store);
export const save_user_anniversary = (input: AnniversaryInput) =>
  call<AnniversaryDetail>('save_user_anniversary', { input }, demo_store);
// Checks the anniversary first (in both modes) and sends the validated record.
export const submit_anniversary = async (input: AnniversaryFormInput) =>
  save_user_anniversary(validate_anniversary_input(input));
export const remove_user_anniversary = (anniversaryId: string) =>
  call<null>('remove_user_anniversary', { anniversaryId }, demo_store);
export const pin_user_anniversary = (anniversaryId: string, pinned: boolean) =>
  call<null>('pin_user_anniversary', { anniversaryId, pinned }, demo_store);
export const list_user_anniversary_records = (
  anniversaryId?: string | null,
  startDate?: string | null,
  endDate?: string | null,
) =>
  call<AnniversaryRecordView[]>(
    'list_user_anniversary_records',
    { anniversaryId: anniversaryId ?? null, startDate: startDate ?? null, endDate: endDate ?? null },
    demo_store,
  );
export const save_user_anniversary_record = (input: AnniversaryRecordInput) =>
  call<AnniversaryRecordView>('save_user_anniversary_record', { input }, demo_store);

// Sync.
export const get_sync_status = () =>
  call<SyncStatus>('sync_get_status', {}, { answer: () => ({ ...UNCONFIGURED_SYNC_STATUS }) });
export const sync_register = (input: Credentials) => call<SyncStatus>('sync_register', { input }, sync_refusal);
export const sync_login = (input: Credentials) => call<SyncStatus>('sync_login', { input }, sync_refusal);
export const sync_bind = (strategy: BindStrategy) => call<SyncStatus>('sync_bind', { strategy }, sync_refusal);
export const sync_cancel_initialization = () => call<SyncStatus>('sync_cancel_initialization', {}, sync_refusal);
export const sync_now = () => call<SyncStatus>('sync_now', {}, sync_refusal);
export const sync_unbind = () => call<SyncStatus>('sync_unbind', {}, sync_refusal);

// Native reminders.
const unsupported: Offline<ReminderPermissionState> = { answer: () => ({ status: 'unsupported' }) };
export const get_native_reminder_permission = () =>
  call<ReminderPermissionState>('get_native_reminder_permission', {}, unsupported);
export const request_native_reminder_permission = () =>
  call<ReminderPermissionState>('request_native_reminder_permission', {}, unsupported);
export const replace_native_reminders = (requests: ReminderNotificationRequest[]) =>
  call<null>('replace_native_reminders', { requests }, reminder_refusal);
export const clear_native_reminders = () => call<null | void>('clear_native_reminders', {}, nothing);
export const send_native_reminder_test_notification = () =>
  call<null>('send_native_reminder_test_notification', {}, reminder_refusal);
export const open_native_reminder_notification_settings = () =>
  call<null>('open_native_reminder_notification_settings', {}, reminder_refusal);
// The shell's notification facility, asked afresh each time: whether the desktop's notification
// service answers now, and whether the desktop has a settings program for notifications.
export interface NotificationServiceState {
  granted: boolean;
  settings: boolean;
}
export const notification_service_state = () =>
  call<NotificationServiceState>('plugin:notification|permission_state', {}, {
    answer: () => ({ granted: false, settings: false }),
  });

// Backup and restore, and the file dialogs that come first.
export const backup_app_data_command = (backupPath: string, password: string) =>
  call<string>('backup_app_data_command', { backupPath, password }, { refuse: BACKUP_SHELL_ONLY_TEXT });
export const restore_app_data_command = (backupPath: string, password: string) =>
  call<string>('restore_app_data_command', { backupPath, password }, { refuse: RESTORE_SHELL_ONLY_TEXT });

const BACKUP_FILTERS = [{ name: 'Tessoly加密备份', extensions: ['tessoly-backup'] }];

export const backup_file_name = (today: string) => `Tessoly-${today}.tessoly-backup`;

// Null when the user cancelled the save dialog.
export async function choose_and_export_backup(password: string): Promise<string | null> {
  if (!is_desktop_shell()) throw new Error(BACKUP_SHELL_ONLY_TEXT);
  const path = await invoke_host_command<unknown>('plugin:dialog|save', {
    options: { title: '导出备份', defaultPath: backup_file_name(today_text()), filters: BACKUP_FILTERS },
  });
  if (typeof path !== 'string' || path === '') return null;
  return backup_app_data_command(path, password);
}

// Null when the user cancelled the open dialog or it answered anything but one path.
export async function choose_and_restore_backup(password: string): Promise<string | null> {
  if (!is_desktop_shell()) throw new Error(RESTORE_SHELL_ONLY_TEXT);
  const path = await invoke_host_command<unknown>('plugin:dialog|open', {
    options: { title: '选择备份文件', multiple: false, directory: false, filters: BACKUP_FILTERS },
  });
  if (typeof path !== 'string' || path === '') return null;
  return restore_app_data_command(path, password);
}

// The shell's own version.
export const app_version = () => call<string>('plugin:app|version', {}, { answer: () => DEMO_APP_VERSION });

const SYNC_STATE_EVENT = 'sync:state';

// Subscribes to the host's "sync:state"; resolves with the function that ends the subscription.
export async function listen_sync_state(handler: (status: SyncStatus) => void): Promise<() => void> {
  // Outside the shell there is no bridge to register with, and nothing to end.
  const callback = register_callback((event) => handler((event as { payload: SyncStatus }).payload));
  if (!callback) return () => {};
  let eventId: number;
  try {
    eventId = await invoke_host_command<number>('plugin:event|listen', {
      event: SYNC_STATE_EVENT,
      target: { kind: 'Any' },
      handler: callback.id,
    });
  } catch (error) {
    callback.forget();
    throw error;
  }
  let ended = false;
  return () => {
    if (ended) return;
    ended = true;
    callback.forget();
    // Nothing is left to undo when the host has already forgotten the listener.
    invoke_host_command('plugin:event|unlisten', { event: SYNC_STATE_EVENT, eventId }).catch(() => {});
  };
}
