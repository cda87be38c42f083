import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { create_reminder_scheduler, type ReminderScheduler } from '../../src/host/reminder_scheduler';
import type { ReminderPermissionState, TaskItem } from '../../src/records/types';
import { FakeBridge, flush } from '../support/fake_bridge';
import { make_task } from '../support/tasks';

const NOW = new Date(2026, 4, 1, 10, 0);
let bridge: FakeBridge;
const schedulers: ReminderScheduler[] = [];
let errors: string[];
let permissions: ReminderPermissionState[];
let shown: { title: string; body: string }[];
// Whether the desktop's notification service answers the shell's facility.
let serviceRuns: boolean;

// The page's Notification as the shell leaves it when no service ran at load.
class FakeNotification {
  static permission = 'denied';
  static requestPermission = async () => (serviceRuns ? 'granted' : 'denied');
  constructor(title: string, options: { body: string }) {
    shown.push({ title, body: options.body });
  }
}

function task_at(time: string, fields: Partial<TaskItem> = {}) {
  return make_task({ scheduleKind: 'point', plannedDate: '2026-05-01', plannedTime: time, reminderOffsets: [0], ...fields });
}

function scheduler(user = 'user-1') {
  const s = create_reminder_scheduler(user, {
    on_error: (text) => errors.push(text),
    on_permission: (state) => permissions.push(state),
  });
  schedulers.push(s);
  return s;
}

function native(status: string, detail?: string) {
  bridge.responders.get_native_reminder_permission = () => (detail === undefined ? { status } : { status, detail });
}

function with_tasks(tasks: TaskItem[]) {
  bridge.responders.list_user_tasks = () => tasks;
}

beforeEach(() => {
  vi.useFakeTimers({ now: NOW });
  bridge = new FakeBridge().install();
  bridge.responders.clear_native_reminders = () => null;
  bridge.responders.replace_native_reminders = () => null;
  bridge.responders['plugin:notification|permission_state'] = () => ({ granted: serviceRuns, settings: false });
  errors = [];
  permissions = [];
  shown = [];
  serviceRuns = true;
  (window as unknown as { Notification: unknown }).Notification = FakeNotification;
});

afterEach(async () => {
  for (const s of schedulers.splice(0)) s.stop();
  // The job chain is shared by the page: a call left waiting would hold up the next test.
  bridge.held.clear();
  for (const call of bridge.calls.filter((c) => !c.settled)) call.reject('test ended');
  await flush();
  FakeBridge.uninstall();
  delete (window as unknown as { Notification?: unknown }).Notification;
  vi.useRealTimers();
});

describe('native path', () => {
  it('hands the unfinished tasks of the next 48 hours to the host as one set', async () => {
    native('granted');
    with_tasks([task_at('10:30', { title: '开会', reminderOffsets: [0, 15] }), task_at('09:00')]);
    scheduler().start();
    await flush();
    expect(bridge.named('list_user_tasks').map((c) => c.args)).toEqual([{ query: { includeCompleted: false } }]);
    const [replace] = bridge.named('replace_native_reminders');
    expect((replace!.args.requests as { title: string }[]).map((r) => r.title)).toEqual(['提前 15分钟：开会', '开会']);
    expect(permissions).toEqual([{ status: 'granted' }]);
  });

  it('clears the set without a permission and reports an error reading once until a run succeeds', async () => {
    native('denied');
    const s = scheduler();
    s.start();
    await flush();
    expect(bridge.named('clear_native_reminders')).toHaveLength(1);
    expect(errors).toEqual([]);

    native('error', '');
    await s.sync();
    await s.sync();
    native('error', '通知服务不可用');
    await s.sync();
    await s.sync();
    expect(errors).toEqual(['无法读取系统通知权限', '通知服务不可用']);
    native('granted');
    await s.sync();
    native('error', '通知服务不可用');
    await s.sync();
    expect(errors).toEqual(['无法读取系统通知权限', '通知服务不可用', '通知服务不可用']);
  });

  it('runs exactly once more after five requests during a run', async () => {
    native('granted');
    bridge.held.add('list_user_tasks');
    const s = scheduler();
    s.start();
    await flush();
    for (let i = 0; i < 5; i += 1) void s.sync();
    bridge.answer('list_user_tasks', []);
    await flush();
    bridge.answer('list_user_tasks', []);
    await flush();
    expect(bridge.named('get_native_reminder_permission')).toHaveLength(2);
    // The abandoned run handed nothing on; the follow-up did.
    expect(bridge.named('replace_native_reminders')).toHaveLength(1);
  });

  // Mended: read as the rebuild's running flag, the stop did nothing between rebuilds.
  it('withdraws the set at a stop between rebuilds, before the next user hands on theirs', async () => {
    native('granted');
    with_tasks([task_at('11:00')]);
    const first = scheduler('user-1');
    first.start();
    await flush();
    const before = bridge.calls.length;
    first.stop();
    scheduler('user-2').start();
    await flush();
    const order = bridge.calls.slice(before).map((c) => c.cmd).filter((c) => c.includes('native_reminders'));
    expect(order).toEqual(['clear_native_reminders', 'replace_native_reminders']);
    const [, second] = bridge.named('replace_native_reminders');
    expect((second!.args.requests as { identifier: string }[])[0]!.identifier).toMatch(/^tessoly:user-2:/);
  });

  it('reports nothing of a rebuild that fails after the stop', async () => {
    native('granted');
    bridge.held.add('list_user_tasks');
    const s = scheduler();
    s.start();
    await flush();
    s.stop();
    bridge.fail('list_user_tasks', '数据库已锁定');
    await flush();
    expect(errors).toEqual([]);
    expect(bridge.named('replace_native_reminders')).toHaveLength(0);
  });

  it('rebuilds every 15 minutes and when the window regains focus', async () => {
    native('granted');
    scheduler().start();
    await flush();
    await vi.advanceTimersByTimeAsync(15 * 60_000);
    window.dispatchEvent(new Event('focus'));
    await flush();
    expect(bridge.named('replace_native_reminders')).toHaveLength(3);
  });
});

describe('fallback path', () => {
  beforeEach(() => native('unsupported'));

  it('shows a reminder once at its trigger time, not at the rebuild', async () => {
    with_tasks([task_at('10:20', { title: '喝水' })]);
    scheduler().start();
    await flush();
    expect(shown).toEqual([]);
    await vi.advanceTimersByTimeAsync(20 * 60_000 - 1);
    expect(shown).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(shown).toEqual([{ title: '喝水', body: '05月01日 10:20' }]);
    await vi.advanceTimersByTimeAsync(2 * 3_600_000);
    expect(shown).toHaveLength(1);
    expect(bridge.named('replace_native_reminders')).toHaveLength(0);
  });

  it('withdraws a reminder whose task was completed at the next rebuild', async () => {
    with_tasks([task_at('10:20')]);
    const s = scheduler();
    s.start();
    await flush();
    with_tasks([]);
    await s.sync();
    await vi.advanceTimersByTimeAsync(3_600_000);
    expect(shown).toEqual([]);
  });

  // Mended: the pending timers were withdrawn first and the new set built with a later now.
  it('shows a reminder that falls due while the rebuild waits for the tasks', async () => {
    const tasks = [task_at('10:20', { title: '喝水' })];
    with_tasks(tasks);
    const s = scheduler();
    s.start();
    await flush();
    await vi.advanceTimersByTimeAsync(20 * 60_000 - 1);
    bridge.held.add('list_user_tasks');
    void s.sync();
    await flush();
    await vi.advanceTimersByTimeAsync(5_000);
    bridge.held.clear();
    bridge.answer('list_user_tasks', tasks);
    await vi.advanceTimersByTimeAsync(0);
    expect(shown).toEqual([{ title: '喝水', body: '05月01日 10:20' }]);
    await vi.advanceTimersByTimeAsync(3_600_000);
    expect(shown).toHaveLength(1);
  });

  it('keeps nothing pending while no notification service runs, and arms once one started', async () => {
    with_tasks([task_at('10:20')]);
    serviceRuns = false;
    scheduler().start();
    await flush();
    expect(bridge.named('list_user_tasks')).toHaveLength(0);
    expect(permissions.at(-1)).toMatchObject({ status: 'no_service' });
    // The service starts; the window's next focus rebuilds, asking the facility again.
    serviceRuns = true;
    window.dispatchEvent(new Event('focus'));
    await flush();
    expect(permissions.at(-1)).toMatchObject({ status: 'granted' });
    await vi.advanceTimersByTimeAsync(3_600_000);
    expect(shown).toEqual([{ title: '晨跑', body: '05月01日 10:20' }]);
  });

  it('drops the pending reminders at a stop', async () => {
    with_tasks([task_at('10:20')]);
    const s = scheduler();
    s.start();
    await flush();
    s.stop();
    await vi.advanceTimersByTimeAsync(3_600_000);
    expect(shown).toEqual([]);
    expect(bridge.named('clear_native_reminders')).toHaveLength(0);
  });
});

describe('outside the shell', () => {
  it('does nothing', async () => {
    FakeBridge.uninstall();
    const s = scheduler();
    s.start();
    await s.sync();
    s.stop();
    await flush();
    expect(bridge.calls).toEqual([]);
  });
});
