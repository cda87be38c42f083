// The backup dialog: export to or restore from a password-encrypted file. The passwords are checked
// before any file dialog opens; a cancelled file dialog leaves the dialog open and idle.
import { reactive, readonly } from 'vue';
import * as client from '../host/client';
import { error_text } from '../domain/errors';
import type { ToastType } from './toasts';

export type BackupMode = 'export' | 'restore';

export const BACKUP_PASSWORD_MIN_LENGTH = 8;
export const RESTORE_RELOAD_MS = 450;

export interface BackupDialogState {
  mode: BackupMode;
  open: boolean;
  password: string;
  confirmation: string;
  error: string;
  busy: boolean;
}

export interface BackupDialogNeeds {
  show_toast: (text: string, type?: ToastType) => void;
  // The whole page again, so that the restored data is read from the start.
  reload?: () => void;
  export_backup?: (password: string) => Promise<string | null>;
  restore_backup?: (password: string) => Promise<string | null>;
}

export function create_backup_dialog(needs: BackupDialogNeeds) {
  const state = reactive<BackupDialogState>({
    mode: 'export',
    open: false,
    password: '',
    confirmation: '',
    error: '',
    busy: false,
  });
  const reload = needs.reload ?? (() => window.location.reload());
  const export_backup = needs.export_backup ?? client.choose_and_export_backup;
  const restore_backup = needs.restore_backup ?? client.choose_and_restore_backup;

  function open_backup_dialog(mode: BackupMode) {
    if (state.busy) return;
    Object.assign(state, { mode, open: true, password: '', confirmation: '', error: '' });
  }

  function close_backup_dialog() {
    if (!state.busy) state.open = false;
  }

  function set_password(value: string) {
    state.password = value;
  }

  function set_confirmation(value: string) {
    state.confirmation = value;
  }

  async function submit_backup_dialog() {
    if (state.busy || !state.open) return;
    if (Array.from(state.password).length < BACKUP_PASSWORD_MIN_LENGTH) {
      state.error = '备份密码至少需要 8 位';
      return;
    }
    if (state.mode === 'export' && state.confirmation !== state.password) {
      state.error = '两次输入的备份密码不一致';
      return;
    }
    const mode = state.mode;
    state.busy = true;
    state.error = '';
    try {
      const answer = await (mode === 'export' ? export_backup : restore_backup)(state.password);
      if (answer === null) return;
      state.open = false;
      state.password = '';
      state.confirmation = '';
      if (mode === 'restore') {
        needs.show_toast('数据已恢复，正在重新载入应用');
        setTimeout(reload, RESTORE_RELOAD_MS);
      } else {
        needs.show_toast('加密备份已导出');
      }
    } catch (error) {
      state.error = error_text(error);
    } finally {
      state.busy = false;
    }
  }

  return {
    state: readonly(state),
    open_backup_dialog,
    close_backup_dialog,
    set_password,
    set_confirmation,
    submit_backup_dialog,
  };
}

export type BackupDialog = ReturnType<typeof create_backup_dialog>;
