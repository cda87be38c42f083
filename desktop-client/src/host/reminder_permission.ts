// Whether reminders can reach the user: the host's native permission first; where the host has
// none ("unsupported"), the page's web notifications, which the shell turns into system ones.
import * as client from './client';
import { is_desktop_shell } from './bridge';
import type { ReminderPermissionState } from '../records/types';

export const TEST_NOTIFICATION_TITLE = 'Tessoly通知测试';
export const TEST_NOTIFICATION_BODY = '系统提醒已经准备就绪。';
export const ALLOW_FIRST_TEXT = '请先允许系统通知';

const UNSUPPORTED: ReminderPermissionState = { status: 'unsupported' };

function web_notifications(): typeof Notification | null {
  return typeof window !== 'undefined' && typeof window.Notification === 'function' ? window.Notification : null;
}

// The web permission; while it is still "default" the shell's facility decides.
export async function web_notification_granted(): Promise<boolean> {
  const api = web_notifications();
  if (!api) return false;
  if (api.permission === 'granted') return true;
  if (api.permission !== 'default') return false;
  return (await client.notification_permission_granted()) === true;
}

export function show_web_notification(title: string, body: string) {
  const api = web_notifications();
  if (api) new api(title, { body });
}

export async function get_reminder_permission(): Promise<ReminderPermissionState> {
  if (!is_desktop_shell()) return UNSUPPORTED;
  const native = await client.get_native_reminder_permission();
  if (native.status !== 'unsupported') return native;
  return { status: (await web_notification_granted()) ? 'granted' : 'denied' };
}

export async function request_reminder_permission(): Promise<ReminderPermissionState> {
  if (!is_desktop_shell()) return UNSUPPORTED;
  const native = await client.request_native_reminder_permission();
  if (native.status !== 'unsupported') return native;
  if (await web_notification_granted()) return { status: 'granted' };
  const api = web_notifications();
  const answer = api ? await api.requestPermission() : 'denied';
  return { status: answer === 'granted' ? 'granted' : 'denied' };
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
