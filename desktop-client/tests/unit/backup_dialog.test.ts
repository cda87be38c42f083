import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as client from '../../src/host/client';
import { create_backup_dialog, RESTORE_RELOAD_MS, type BackupMode } from '../../src/composables/backup_dialog';
import { FakeBridge, flush } from '../support/fake_bridge';

afterEach(() => {
  FakeBridge.uninstall();
  vi.useRealTimers();
});

describe('the backup clients', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(2025, 4, 7, 23, 30));
  });

  it('export offers Tessoly-<today>.tessoly-backup with the backup filter, then sends the chosen path', async () => {
    const bridge = new FakeBridge().install();
    bridge.responders['plugin:dialog|save'] = () => '/home/u/b.tessoly-backup';
    bridge.responders.backup_app_data_command = ({ backupPath }) => backupPath;
    expect(await client.choose_and_export_backup('password-1')).toBe('/home/u/b.tessoly-backup');
    expect(bridge.named('plugin:dialog|save')[0]!.args).toEqual({
      options: {
        title: '导出备份',
        defaultPath: 'Tessoly-2025-05-07.tessoly-backup',
        filters: [{ name: 'Tessoly加密备份', extensions: ['tessoly-backup'] }],
      },
    });
    expect(bridge.named('backup_app_data_command')[0]!.args).toEqual({
      backupPath: '/home/u/b.tessoly-backup',
      password: 'password-1',
    });
  });

  // What an open dialog may answer: only one path goes on to the restore.
  const openAnswers: { name: string; answer: unknown; restores: boolean }[] = [
    { name: 'one path', answer: '/home/u/b.tessoly-backup', restores: true },
    { name: 'a cancel', answer: null, restores: false },
    { name: 'a list of paths', answer: ['/a', '/b'], restores: false },
    { name: 'an empty path', answer: '', restores: false },
  ];
  it.each(openAnswers)('restore after $name', async ({ answer, restores }) => {
    const bridge = new FakeBridge().install();
    bridge.responders['plugin:dialog|open'] = () => answer;
    bridge.responders.restore_app_data_command = () => '数据恢复完成';
    expect(await client.choose_and_restore_backup('password-1')).toBe(restores ? '数据恢复完成' : null);
    expect(bridge.named('restore_app_data_command').length).toBe(restores ? 1 : 0);
    expect(bridge.named('plugin:dialog|open')[0]!.args).toEqual({
      options: { title: '选择备份文件', multiple: false, directory: false, filters: [{ name: 'Tessoly加密备份', extensions: ['tessoly-backup'] }] },
    });
  });

  it('outside the shell both refuse before any dialog', async () => {
    await expect(client.choose_and_export_backup('password-1')).rejects.toThrow('备份功能仅在桌面客户端中可用');
    await expect(client.choose_and_restore_backup('password-1')).rejects.toThrow('恢复功能仅在桌面客户端中可用');
  });
});

function dialog_with(answer: () => Promise<string | null>) {
  const show_toast = vi.fn();
  const reload = vi.fn();
  const chooser = vi.fn(answer);
  const dialog = create_backup_dialog({ show_toast, reload, export_backup: chooser, restore_backup: chooser });
  return { dialog, show_toast, reload, chooser };
}

describe('submit_backup_dialog', () => {
  const refusals: { name: string; mode: BackupMode; password: string; confirmation: string; error: string }[] = [
    { name: 'seven characters', mode: 'export', password: '1234567', confirmation: '1234567', error: '备份密码至少需要 8 位' },
    { name: 'seven characters on restore', mode: 'restore', password: '密码密码密码密', confirmation: '', error: '备份密码至少需要 8 位' },
    { name: 'a differing confirmation', mode: 'export', password: '12345678', confirmation: '12345679', error: '两次输入的备份密码不一致' },
  ];
  it.each(refusals)('refuses $name before any file dialog', async ({ mode, password, confirmation, error }) => {
    const { dialog, chooser } = dialog_with(async () => '/b');
    dialog.open_backup_dialog(mode);
    dialog.set_password(password);
    dialog.set_confirmation(confirmation);
    await dialog.submit_backup_dialog();
    expect(chooser).not.toHaveBeenCalled();
    expect(dialog.state.error).toBe(error);
    expect(dialog.state.open).toBe(true);
  });

  it('a restore never asks for the confirmation', async () => {
    const { dialog, chooser } = dialog_with(async () => null);
    dialog.open_backup_dialog('restore');
    dialog.set_password('12345678');
    await dialog.submit_backup_dialog();
    expect(chooser).toHaveBeenCalledWith('12345678');
  });

  it('a cancelled file dialog keeps the dialog open and idle without a message', async () => {
    const { dialog, show_toast } = dialog_with(async () => null);
    dialog.open_backup_dialog('export');
    dialog.set_password('12345678');
    dialog.set_confirmation('12345678');
    await dialog.submit_backup_dialog();
    expect(dialog.state).toMatchObject({ open: true, busy: false, error: '' });
    expect(show_toast).not.toHaveBeenCalled();
  });

  it('is busy while the export runs, drops a second submit and closes the dialog with its toast', async () => {
    let finish: (path: string) => void = () => {};
    const { dialog, show_toast, chooser, reload } = dialog_with(() => new Promise((resolve) => (finish = resolve)));
    dialog.open_backup_dialog('export');
    dialog.set_password('12345678');
    dialog.set_confirmation('12345678');
    const running = dialog.submit_backup_dialog();
    expect(dialog.state.busy).toBe(true);
    dialog.close_backup_dialog();
    await dialog.submit_backup_dialog();
    expect(chooser).toHaveBeenCalledTimes(1);
    expect(dialog.state.open).toBe(true);
    finish('/b');
    await running;
    expect(dialog.state).toMatchObject({ open: false, busy: false });
    expect(show_toast).toHaveBeenCalledWith('加密备份已导出');
    expect(reload).not.toHaveBeenCalled();
  });

  it('reloads the page 450 ms after the restore toast', async () => {
    vi.useFakeTimers();
    const { dialog, show_toast, reload } = dialog_with(async () => '数据恢复完成');
    dialog.open_backup_dialog('restore');
    dialog.set_password('12345678');
    await dialog.submit_backup_dialog();
    expect(show_toast).toHaveBeenCalledWith('数据已恢复，正在重新载入应用');
    vi.advanceTimersByTime(RESTORE_RELOAD_MS - 1);
    expect(reload).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(reload).toHaveBeenCalledTimes(1);
  });

  it("shows the host's refusal in the dialog and reloads nothing", async () => {
    vi.useFakeTimers();
    const { dialog, reload, show_toast } = dialog_with(() => Promise.reject('备份密码错误或文件已损坏'));
    dialog.open_backup_dialog('restore');
    dialog.set_password('12345678');
    await dialog.submit_backup_dialog();
    await flush();
    vi.runAllTimers();
    expect(dialog.state).toMatchObject({ open: true, busy: false, error: '备份密码错误或文件已损坏' });
    expect(reload).not.toHaveBeenCalled();
    expect(show_toast).not.toHaveBeenCalled();
  });

  it('opening again clears both fields and the error', async () => {
    const { dialog } = dialog_with(async () => null);
    dialog.open_backup_dialog('export');
    dialog.set_password('1');
    dialog.set_confirmation('2');
    await dialog.submit_backup_dialog();
    dialog.close_backup_dialog();
    dialog.open_backup_dialog('restore');
    expect(dialog.state).toMatchObject({ mode: 'restore', password: '', confirmation: '', error: '', open: true });
  });
});
