import { afterEach, describe, expect, expectTypeOf, it } from 'vitest';
import * as client from '../../src/host/client';
import { invoke_host_command, is_desktop_shell } from '../../src/host/bridge';
import type { CategoryInput, Priority, ScheduleKind, TaskInput } from '../../src/records/types';
import { FakeBridge, flush } from '../support/fake_bridge';
import { command_not_found_text } from '../support/host_messages';

afterEach(() => FakeBridge.uninstall());

describe('inside the shell', () => {
  const rows: { name: string; send: () => Promise<unknown>; cmd: string; args: Record<string, unknown> }[] = [
    {
      name: 'children without an occurrence date send it as null',
      send: () => client.list_user_task_children('t1'),
      cmd: 'list_user_task_children',
      args: { parentTaskId: 't1', occurrenceDate: null },
    },
    {
      name: 'a status without a failure reason sends it as null',
      send: () => client.set_user_task_status('t1', 'done'),
      cmd: 'set_user_task_status',
      args: { taskId: 't1', status: 'done', failureReason: null },
    },
    {
      name: 'anniversary records without bounds send three nulls',
      send: () => client.list_user_anniversary_records(),
      cmd: 'list_user_anniversary_records',
      args: { anniversaryId: null, startDate: null, endDate: null },
    },
    {
      name: 'the status read is the client of sync_get_status',
      send: () => client.get_sync_status(),
      cmd: 'sync_get_status',
      args: {},
    },
    {
      name: 'the task list travels under query',
      send: () => client.list_user_tasks({ includeCompleted: false }),
      cmd: 'list_user_tasks',
      args: { query: { includeCompleted: false } },
    },
    {
      name: 'reminder requests travel under requests',
      send: () => client.replace_native_reminders([]),
      cmd: 'replace_native_reminders',
      args: { requests: [] },
    },
    {
      name: 'an account travels under input',
      send: () => client.login_user({ username: 'a', password: 'secret1' }),
      cmd: 'login_user',
      args: { input: { username: 'a', password: 'secret1' } },
    },
    {
      name: 'a show-completed flag names its view',
      send: () => client.save_user_show_completed('week', true),
      cmd: 'save_user_show_completed',
      args: { view: 'week', showCompleted: true },
    },
    {
      name: 'progress goes with its task id',
      send: () => client.set_user_task_progress('t1', 40),
      cmd: 'set_user_task_progress',
      args: { taskId: 't1', progress: 40 },
    },
    {
      name: 'pinning names the anniversary',
      send: () => client.pin_user_anniversary('a1', true),
      cmd: 'pin_user_anniversary',
      args: { anniversaryId: 'a1', pinned: true },
    },
    {
      name: 'a backup sends its path and password',
      send: () => client.backup_app_data_command('/tmp/b.tessoly-backup', 'password1'),
      cmd: 'backup_app_data_command',
      args: { backupPath: '/tmp/b.tessoly-backup', password: 'password1' },
    },
    {
      name: 'the bind strategy is a plain argument',
      send: () => client.sync_bind('merge'),
      cmd: 'sync_bind',
      args: { strategy: 'merge' },
    },
  ];

  it.each(rows)('$name', async ({ send, cmd, args }) => {
    const bridge = new FakeBridge().install();
    bridge.responders[cmd] = () => 'ok';
    await expect(send()).resolves.toBe('ok');
    expect(bridge.calls.map((c) => [c.cmd, c.args])).toEqual([[cmd, args]]);
    expect(Object.keys(bridge.calls[0]!.args)).toEqual(Object.keys(args));
  });

  it('submits an anniversary only after its check, and sends the checked record', async () => {
    const bridge = new FakeBridge().install();
    bridge.responders.save_user_anniversary = () => 'ok';
    const input = { id: '', kind: 'countdown', title: '  出发  ', date: '2026-08-01', notes: ' 行李 ', pinned: false, theme: 'sky', photos: [], coverIndex: 0 };
    await client.submit_anniversary(input);
    expect(bridge.named('save_user_anniversary').map((c) => c.args)).toEqual([
      { input: { kind: 'countdown', title: '出发', date: '2026-08-01', notes: '行李', pinned: false, theme: 'sky', photos: [], coverIndex: 0 } },
    ]);
    await expect(client.submit_anniversary({ ...input, theme: 'rainbow' })).rejects.toThrow('请选择有效的背景');
    expect(bridge.named('save_user_anniversary')).toHaveLength(1);
  });

  it('passes the shell refusal of an unknown command through unchanged', async () => {
    new FakeBridge().install();
    expect(is_desktop_shell()).toBe(true);
    await expect(invoke_host_command('no_such_command')).rejects.toBe(command_not_found_text('no_such_command'));
  });

  it('passes a host failure through as the bare message text', async () => {
    const bridge = new FakeBridge().install();
    bridge.held.add('sync_now');
    const answer = client.sync_now();
    bridge.fail('sync_now', '当前未登录，请重新登录');
    await expect(answer).rejects.toBe('当前未登录，请重新登录');
  });

  it('subscribes to sync:state, hands over payloads and unsubscribes once', async () => {
    const bridge = new FakeBridge().install();
    const seen: unknown[] = [];
    const unlisten = await client.listen_sync_state((status) => seen.push(status));
    const listen = bridge.named('plugin:event|listen')[0]!;
    expect(listen.args).toEqual({ event: 'sync:state', target: { kind: 'Any' }, handler: expect.any(Number) });
    bridge.emit('sync:state', { bound: true });
    expect(seen).toEqual([{ bound: true }]);
    unlisten();
    unlisten();
    bridge.emit('sync:state', { bound: false });
    expect(seen).toHaveLength(1);
    expect(bridge.named('plugin:event|unlisten').map((c) => c.args)).toEqual([{ event: 'sync:state', eventId: 41 }]);
  });

  it('forgets the callback when the subscription is refused', async () => {
    const bridge = new FakeBridge().install();
    delete bridge.responders['plugin:event|listen'];
    await expect(client.listen_sync_state(() => {})).rejects.toBe(command_not_found_text('plugin:event|listen'));
    expect(bridge.callbacks.size).toBe(0);
  });
});

describe('in a plain browser', () => {
  const refusals: { name: string; send: () => Promise<unknown>; text: string }[] = [
    { name: 'sync_now', send: client.sync_now, text: client.SYNC_SHELL_ONLY_TEXT },
    { name: 'sync_login', send: () => client.sync_login({ username: 'a', password: 'b' }), text: client.SYNC_SHELL_ONLY_TEXT },
    { name: 'sync_register', send: () => client.sync_register({ username: 'a', password: 'b' }), text: client.SYNC_SHELL_ONLY_TEXT },
    { name: 'sync_bind', send: () => client.sync_bind('upload'), text: client.SYNC_SHELL_ONLY_TEXT },
    { name: 'sync_cancel_initialization', send: client.sync_cancel_initialization, text: client.SYNC_SHELL_ONLY_TEXT },
    { name: 'sync_unbind', send: client.sync_unbind, text: client.SYNC_SHELL_ONLY_TEXT },
    { name: 'replace_native_reminders', send: () => client.replace_native_reminders([]), text: client.REMINDER_SHELL_ONLY_TEXT },
    { name: 'the test notification', send: client.send_native_reminder_test_notification, text: client.REMINDER_SHELL_ONLY_TEXT },
    { name: 'the notification settings', send: client.open_native_reminder_notification_settings, text: client.REMINDER_SHELL_ONLY_TEXT },
    { name: 'backup', send: () => client.backup_app_data_command('/tmp/a', 'password'), text: '备份功能仅在桌面客户端中可用' },
    { name: 'restore', send: () => client.restore_app_data_command('/tmp/a', 'password'), text: '恢复功能仅在桌面客户端中可用' },
    {
      name: 'a demo store rule',
      send: async () => client.set_user_task_progress((await client.list_user_tasks({ includeCompleted: true }))[0]!.id, 100),
      text: '进度需为 0 至 99，完成事项请使用完成操作',
    },
  ];

  it.each(refusals)('$name is refused with an error carrying its text', async ({ send, text }) => {
    expect(is_desktop_shell()).toBe(false);
    const error = await send().then(
      () => null,
      (e: unknown) => e,
    );
    expect(error).toBeInstanceOf(Error);
    expect((error as Error).message).toBe(text);
  });

  const answers: { name: string; send: () => Promise<unknown>; expected: unknown }[] = [
    { name: 'clear_native_reminders resolves with nothing', send: client.clear_native_reminders, expected: undefined },
    { name: 'logout_user resolves with nothing', send: client.logout_user, expected: undefined },
    { name: 'the permission read is unsupported', send: client.get_native_reminder_permission, expected: { status: 'unsupported' } },
    { name: 'the permission request is unsupported', send: client.request_native_reminder_permission, expected: { status: 'unsupported' } },
    { name: 'the version is the demo version', send: client.app_version, expected: '0.6.0' },
    {
      name: 'the sync status is the fixed unconfigured one',
      send: client.get_sync_status,
      expected: {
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
      },
    },
  ];

  it.each(answers)('$name', async ({ send, expected }) => {
    await expect(send()).resolves.toEqual(expected);
  });

  it('answers the task and account commands from the demo store', async () => {
    const boot = await client.get_boot_state();
    expect(boot.session).toMatchObject({ id: 'demo-user', username: '时光记录者' });
    const saved = await client.save_user_task({ title: '演示事项', notes: '' });
    expect((await client.list_user_tasks({ includeCompleted: false })).map((t) => t.id)).toContain(saved.id);
    await client.save_user_show_completed('all', true);
    expect(window.localStorage.getItem('tessoly:demo-user:show-completed:all')).toBe('true');
  });

  it('listen_sync_state returns a harmless unsubscribe function', async () => {
    const unlisten = await client.listen_sync_state(() => {
      throw new Error('never called');
    });
    expect(() => unlisten()).not.toThrow();
    await flush();
  });
});

// Checked by the type check: the host reads null as absent only for optional texts, and refuses it
// for a defaulted or required field.
describe('argument records', () => {
  it('allow null only where the host reads it as absent', () => {
    expectTypeOf<TaskInput['categoryId']>().toEqualTypeOf<string | null | undefined>();
    expectTypeOf<TaskInput['priority']>().toEqualTypeOf<Priority | undefined>();
    expectTypeOf<TaskInput['scheduleKind']>().toEqualTypeOf<ScheduleKind | undefined>();
    expectTypeOf<TaskInput['repeatRule']>().toEqualTypeOf<string | undefined>();
    expectTypeOf<TaskInput['occurrenceOverrides']>().toEqualTypeOf<string | undefined>();
    expectTypeOf<TaskInput['reminderOffsets']>().toEqualTypeOf<number[] | undefined>();
    expectTypeOf<CategoryInput['sortOrder']>().toEqualTypeOf<number>();
  });
});
