// The reminder permission as the editor's dialogs read and request it.
import { reactive, readonly } from 'vue';
import { error_text } from '../domain/errors';
import { reminders_allowed } from '../domain/task_form';
import { get_reminder_permission, request_reminder_permission } from '../host/reminder_permission';
import type { ReminderHook } from './reminder_hook';
import type { TaskEditor } from './task_editor';
import type { Toasts } from './toasts';

export const PERMISSION_GRANTED_TOAST = '系统通知已允许，激活通知已提交；展示效果以系统设置为准';
export const SHELL_ONLY_TOAST = '仅桌面客户端支持系统提醒';

export function create_editor_reminders(editor: TaskEditor, reminders: ReminderHook, toasts: Toasts) {
  const state = reactive({ requesting: false });

  function wants_reminders(): boolean {
    const s = editor.state.current;
    return editor.state.open && !!s && reminders_allowed(s.form) && s.form.reminderOffsets.length > 0;
  }

  async function refresh_reminder_permission(allowDialog = false) {
    try {
      reminders.record_reminder_permission(await get_reminder_permission());
    } catch (error) {
      reminders.record_reminder_permission({ status: 'error', detail: error_text(error) });
    }
    if (!wants_reminders()) return;
    const status = reminders.permission.status;
    if (status === 'granted') {
      editor.set_dialog('permission', false);
      void reminders.sync_reminders();
    } else if (allowDialog && status !== 'unsupported') {
      editor.set_dialog('permission', true);
    }
  }

  async function ask_reminder_permission() {
    if (state.requesting) return;
    state.requesting = true;
    try {
      reminders.record_reminder_permission(await request_reminder_permission());
      const status = reminders.permission.status;
      if (status === 'granted') {
        editor.set_dialog('permission', false);
        void reminders.sync_reminders();
        toasts.show_toast(PERMISSION_GRANTED_TOAST);
      } else if (status === 'unsupported') {
        editor.set_dialog('permission', false);
        toasts.show_toast(SHELL_ONLY_TOAST, 'error');
      } else {
        editor.set_dialog('permission', true);
      }
    } catch (error) {
      toasts.show_toast(error_text(error), 'error');
    } finally {
      state.requesting = false;
    }
  }

  // The window came back: the user may have changed the system setting meanwhile.
  function on_window_focus() {
    if (editor.state.dialogs.reminder || editor.state.dialogs.permission) void refresh_reminder_permission();
  }

  return { state: readonly(state), refresh_reminder_permission, ask_reminder_permission, on_window_focus };
}

export type EditorReminders = ReturnType<typeof create_editor_reminders>;
