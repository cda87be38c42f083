// Whether reminders can reach the user: the host's native permission first; where the host has
// none ("unsupported"), the shell's notification facility, which shows the page's web
// notifications as system ones. The facility is asked every time: the permission the page's
// Notification settled at load goes stale once a notification service starts or stops.
import * as client from './client';
import { is_desktop_shell } from './bridge';
import type { ReminderPermissionState } from '../records/types';

export const TEST_NOTIFICATION_TITLE = 'Tessoly通知测试';
export const TEST_NOTIFICATION_BODY = '系统提醒已经准备就绪。';
export const ALLOW_FIRST_TEXT = '请先允许系统通知';

// The permission and whether "打开系统设置" leads anywhere: the host's native settings always
// count; on the fallback path only a desktop with a settings program for notifications does.
export interface ReminderAccess extends ReminderPermissionState {
  settings: boolean;
}

const UNSUPPORTED: ReminderAccess = { status: 'unsupported', settings: false };

function web_notifications(): typeof Notification | null {
  return typeof window !== 'undefined' && typeof window.Notification === 'function' ? window.Notification : null;
}

// The fallback path: "granted" while the desktop's notification service answers, else "no_service"
// (the desktop asks for no permission of its own, so no answer means no service).
async function web_notification_access(): Promise<ReminderAccess> {
  if (!web_notifications()) return { status: 'no_service', settings: false };
  const state = await client.notification_service_state();
  return { status: state.granted ? 'granted' : 'no_service', settings: state.settings };
}

export function show_web_notification(title: string, body: string) {
  const api = web_notifications();
  if (api) new api(title, { body });
}

export async function get_reminder_permission(): Promise<ReminderAccess> {
  if (!is_desktop_shell()) return UNSUPPORTED;
  const native = await client.get_native_reminder_permission();
  if (native.status !== 'unsupported') return { ...native, settings: true };
  return web_notification_access();
}

export async function request_reminder_permission(): Promise<ReminderAccess> {
  if (!is_desktop_shell()) return UNSUPPORTED;
  const native = await client.request_native_reminder_permission();
  if (native.status !== 'unsupported') return { ...native, settings: true };
  // The page's own Notification learns the answer too.
  await web_notifications()?.requestPermission();
  return web_notification_access();
}

export async function open_reminder_settings(): Promise<void> {
  await client.open_native_reminder_notification_settings();
}

export async function send_reminder_test(): Promise<void> {
  const native = await client.get_native_reminder_permission();
  if (native.status === 'unsupported') {
    show_web_notification(TEST_NOTIFICATION_TITLE, TEST_NOTIFICATION_BODY);
    return;
  }
  if (native.status !== 'granted') throw new Error(native.detail || ALLOW_FIRST_TEXT);
  await client.send_native_reminder_test_notification();
}
