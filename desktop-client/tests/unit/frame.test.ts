import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { create_frame, type Frame, type FrameOptions } from '../../src/composables/frame';
import type { SyncStatus, TaskItem } from '../../src/records/types';
import { FakeBridge, SESSION, flush, sync_status } from '../support/fake_bridge';

let bridge: FakeBridge;
let frame: Frame | null = null;

function task(id: string): TaskItem {
  return { id, title: id, status: 'todo' } as TaskItem;
}

async function signed_in(options: FrameOptions = {}): Promise<Frame> {
  frame = create_frame(options);
  await frame.boot();
  await flush();
  return frame;
}

// The status the first read after sign-in answers; none keeps that read waiting.
function status_read_at_boot(status: SyncStatus | null) {
  if (status) bridge.responders.sync_get_status = () => status;
  else bridge.held.add('sync_get_status');
}

beforeEach(() => {
  vi.useFakeTimers({ now: new Date(2026, 11, 21, 9, 0, 0) });
  window.localStorage.clear();
  bridge = new FakeBridge().install();
});

afterEach(() => {
  frame?.dispose();
  frame = null;
  FakeBridge.uninstall();
  vi.useRealTimers();
});

describe('boot and sign-in', () => {
  it('boots into the workspace of the stored session', async () => {
    const f = await signed_in();
    expect(f.session.state.loading).toBe(false);
    expect(f.session.state.session).toEqual(SESSION);
    expect(f.tasks.state.showCompleted).toEqual({ all: false, week: true, month: false });
    expect(f.session.state.appVersion).toBe('0.7.16');
    expect(bridge.named('list_user_tasks')).toHaveLength(1);
  });

  // Mended: a boot state that cannot be read used to show on a sign-in form that could not work.
  it('shows a boot failure as the start-up failure, not on the sign-in form', async () => {
    bridge.responders.get_boot_state = () => {
      throw '数据库文件无法打开';
    };
    const f = await signed_in();
    expect(f.session.state.loading).toBe(false);
    expect(f.session.state.session).toBeNull();
    expect(f.session.state.startupError).toBe('数据库文件无法打开');
    expect(f.auth.state.error).toBe('');
  });

  // Mended: the failure used to go to the hidden sign-in form and the midnight timer never started.
  it('boots into the workspace when the shell cannot tell its version', async () => {
    bridge.responders['plugin:app|version'] = () => {
      throw 'version unavailable';
    };
    const f = await signed_in();
    expect(f.session.state.startupError).toBeNull();
    expect(f.session.state.session).toEqual(SESSION);
    expect(f.session.state.appVersion).toBe('0.6.0');
  });

  it('shows a load failure after boot as a workspace toast and still arms the midnight timer', async () => {
    bridge.responders.list_user_tasks = () => {
      throw '数据库已锁定';
    };
    const f = await signed_in();
    expect(f.session.state.session).toEqual(SESSION);
    expect(f.toasts.state.toast).toMatchObject({ text: '数据库已锁定', type: 'error' });
    expect(f.auth.state.error).toBe('');
    bridge.responders.list_user_tasks = () => [task('a')];
    await vi.advanceTimersByTimeAsync(15 * 3_600_000 + 1000);
    expect(f.tasks.state.tasks).toEqual([task('a')]);
  });

  it('shows a load failure after sign-in as a toast, not on the hidden form', async () => {
    bridge.responders.get_boot_state = () => ({ needsSetup: true, session: null });
    const f = await signed_in();
    bridge.responders.list_user_categories = () => {
      throw '读取分类失败';
    };
    f.auth.set_username('  xiaoming ');
    f.auth.set_password('secret1');
    await f.auth.submit();
    expect(bridge.named('create_account')[0]!.args).toEqual({ input: { username: 'xiaoming', password: 'secret1' } });
    expect(f.session.state.session).toEqual(SESSION);
    expect(f.session.state.bootState?.needsSetup).toBe(false);
    expect(f.toasts.state.toast).toMatchObject({ text: '读取分类失败', type: 'error' });
    expect(f.auth.state.error).toBe('');
  });

  it('keeps the form filled and shows the refusal of a sign-in', async () => {
    bridge.responders.get_boot_state = () => ({ needsSetup: false, session: null });
    bridge.responders.login_user = () => {
      throw '用户名或密码错误';
    };
    const f = await signed_in();
    f.auth.set_username('xiaoming');
    f.auth.set_password('wrong-one');
    await f.auth.submit();
    expect(f.session.state.session).toBeNull();
    expect(f.auth.state).toMatchObject({ username: 'xiaoming', password: 'wrong-one', busy: false, error: '用户名或密码错误' });
  });
});

describe('sign-out', () => {
  it('keeps the view and the user name, and empties the password', async () => {
    const f = await signed_in();
    f.navigation.select_view('categories');
    f.auth.set_username('xiaoming');
    f.auth.set_password('secret1');
    await f.log_out();
    expect(f.session.state.session).toBeNull();
    expect(f.navigation.state.currentView).toBe('categories');
    expect(f.auth.state).toMatchObject({ username: 'xiaoming', password: '' });
  });

  // Mended: a failed sign-out used to leave the user signed in with the timer and scheduler stopped.
  it('restarts the midnight timer and the reminder scheduler when the host refuses', async () => {
    const scheduler = { start: vi.fn(), stop: vi.fn(), sync: vi.fn(async () => {}) };
    const f = await signed_in({ create_reminder_scheduler: () => scheduler });
    expect(scheduler.start).toHaveBeenCalledTimes(1);
    bridge.responders.logout_user = () => {
      throw '退出登录失败';
    };
    await f.log_out();
    expect(f.session.state.session).toEqual(SESSION);
    expect(scheduler.stop).toHaveBeenCalledTimes(1);
    expect(scheduler.start).toHaveBeenCalledTimes(2);
    expect(f.toasts.state.toast).toMatchObject({ text: '退出登录失败', type: 'error' });
    const loads = bridge.named('list_user_tasks').length;
    await vi.advanceTimersByTimeAsync(15 * 3_600_000 + 1000);
    expect(bridge.named('list_user_tasks').length).toBe(loads + 1);
    expect(scheduler.sync).toHaveBeenCalledTimes(1);
  });

  it('starts the reminder scheduler and the holiday marks after a failed task load, and keeps them over a refused sign-out', async () => {
    const scheduler = { start: vi.fn(), stop: vi.fn(), sync: vi.fn(async () => {}) };
    const holidays = { cached_holidays: vi.fn(() => ({})), load_holidays: vi.fn(async () => ({})) };
    bridge.responders.list_user_tasks = () => {
      throw '数据库已锁定';
    };
    const f = await signed_in({ create_reminder_scheduler: () => scheduler, holidays });
    expect(f.toasts.state.toast).toMatchObject({ text: '数据库已锁定', type: 'error' });
    expect(scheduler.start).toHaveBeenCalledTimes(1);
    expect(holidays.load_holidays).toHaveBeenCalled();
    bridge.responders.logout_user = () => {
      throw '退出登录失败';
    };
    await f.log_out();
    expect(f.session.state.session).toEqual(SESSION);
    expect(scheduler.start).toHaveBeenCalledTimes(2);
  });
});

describe('reminders and the editor', () => {
  it('keeps the permission the scheduler reads for the editor, and a sign-out closes the editor', async () => {
    let on_permission: ((state: { status: string; detail?: string }) => void) | null = null;
    const f = await signed_in({
      create_reminder_scheduler: (_user, callbacks) => {
        on_permission = callbacks.on_permission;
        return { start: () => {}, stop: () => {}, sync: async () => {} };
      },
    });
    on_permission!({ status: 'denied', detail: '系统已拒绝' });
    expect(f.reminders.permission).toEqual({ status: 'denied', detail: '系统已拒绝', settings: true });
    await f.editor.open_task_editor({});
    expect(f.editor.state.open).toBe(true);
    await f.log_out();
    expect(f.editor.state.open).toBe(false);
    expect(f.editor.state.current).toBeNull();
  });
});

describe('late answers', () => {
  it('drops a task answer overtaken by a newer load', async () => {
    const f = await signed_in();
    bridge.held.add('list_user_tasks');
    const first = f.tasks.load_tasks();
    const second = f.tasks.load_tasks();
    bridge.answer('list_user_tasks', [task('new')], 1);
    await second;
    bridge.answer('list_user_tasks', [task('old')], 0);
    await first;
    expect(f.tasks.state.tasks).toEqual([task('new')]);
  });

  it('drops a task answer that arrives after sign-out', async () => {
    const f = await signed_in();
    bridge.held.add('list_user_tasks');
    const load = f.tasks.load_tasks();
    await f.log_out();
    bridge.answer('list_user_tasks', [task('late')]);
    await load;
    expect(f.tasks.state.tasks).toEqual([]);
  });

  it('drops a status read overtaken by a sync:state event', async () => {
    const f = await signed_in();
    bridge.held.add('sync_get_status');
    const read = f.sync.refresh_sync_status();
    const event = sync_status({ lastSyncAt: null, pendingCount: 3 });
    bridge.emit('sync:state', event);
    bridge.answer('sync_get_status', sync_status({ pendingCount: 0 }));
    await read;
    expect(f.sync.state.syncStatus).toEqual(event);
  });

  it('drops a focus sync answer that arrives after sign-out and sign-in', async () => {
    const f = await signed_in();
    f.sync.on_sync_state(sync_status({ lastSyncAt: null }));
    bridge.held.add('sync_now');
    window.dispatchEvent(new Event('focus'));
    await f.log_out();
    f.auth.set_username('xiaoming');
    f.auth.set_password('secret1');
    await f.auth.submit();
    await flush();
    const fresh = f.sync.state.syncStatus;
    bridge.answer('sync_now', sync_status({ lastSyncAt: 99 }));
    await flush();
    expect(f.sync.state.syncStatus).toEqual(fresh);
  });
});

describe('warming the week and month views', () => {
  // The warm-up only runs the views' code ahead: a command sent or a task changed by it would be
  // something the user never asked for.
  it('computes the lists once when idle, sending nothing and changing no task, not again after a new sign-in', async () => {
    const idle: (() => void)[] = [];
    vi.stubGlobal('requestIdleCallback', (run: () => void) => idle.push(run));
    const repeating = {
      ...task('daily'),
      plannedDate: '2026-12-01',
      repeatRule: JSON.stringify({ kind: 'daily', interval: 1, endMode: 'never' }),
      occurrenceOverrides: JSON.stringify({ '2026-12-22': { status: 'done' } }),
      priority: 'urgent_important',
      parentTaskId: null,
    } as TaskItem;
    const dated = { ...task('dated'), plannedDate: '2026-12-23', repeatRule: '{"kind":"none"}', occurrenceOverrides: '{}', parentTaskId: null } as TaskItem;
    bridge.responders.list_user_tasks = () => [repeating, dated];
    try {
      const f = await signed_in();
      const lists = vi.spyOn(f.tasks, 'day_task_lists');
      const heads = vi.spyOn(f.tasks, 'day_task_heads');
      const loaded = f.tasks.state.tasks;
      const snapshot = structuredClone(loaded);
      const sent = bridge.calls.length;
      const run_idle = () => idle.splice(0).forEach((run) => run());
      await vi.waitFor(() => {
        run_idle();
        expect(heads).toHaveBeenCalledTimes(1);
      });
      expect(lists).toHaveBeenCalledExactlyOnceWith('week', expect.any(Array));
      expect(lists.mock.results[0]!.value.get('2026-12-23')).toHaveLength(2);
      expect(heads).toHaveBeenCalledExactlyOnceWith('month', expect.any(Array));
      expect(bridge.calls.slice(sent).map((c) => c.cmd)).toEqual([]);
      expect(f.tasks.state.tasks).toBe(loaded);
      expect(structuredClone(f.tasks.state.tasks)).toEqual(snapshot);

      await f.log_out();
      f.auth.set_username('xiaoming');
      f.auth.set_password('secret1');
      await f.auth.submit();
      await flush();
      expect(bridge.named('list_user_tasks')).toHaveLength(2);
      // The workspace's idle work was asked again (the lunar labels); the warm-up was not.
      expect(idle.length).toBeGreaterThan(0);
      run_idle();
      run_idle();
      expect(lists).toHaveBeenCalledTimes(1);
      expect(heads).toHaveBeenCalledTimes(1);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});

describe('teardown', () => {
  it('ends a subscription that arrives after teardown and boots no further', async () => {
    bridge.held.add('plugin:event|listen');
    frame = create_frame();
    const booting = frame.boot();
    frame.dispose();
    bridge.answer('plugin:event|listen', 41);
    await booting;
    expect(bridge.named('plugin:event|unlisten').map((c) => c.args)).toEqual([{ event: 'sync:state', eventId: 41 }]);
    expect(bridge.named('get_boot_state')).toHaveLength(0);
  });

  it('stops the scheduler and drops the answers and events that come later', async () => {
    const scheduler = { start: vi.fn(), stop: vi.fn(), sync: vi.fn(async () => {}) };
    const f = await signed_in({ create_reminder_scheduler: () => scheduler });
    f.sync.on_sync_state(sync_status({ lastSyncAt: null }));
    bridge.held.add('list_user_tasks');
    const load = f.tasks.load_tasks();
    f.dispose();
    expect(scheduler.stop).toHaveBeenCalledTimes(1);
    bridge.answer('list_user_tasks', [task('late')]);
    await load;
    expect(f.tasks.state.tasks).toEqual([]);
    const calls = bridge.calls.length;
    window.dispatchEvent(new Event('focus'));
    f.sync.on_sync_state(sync_status({ lastSyncAt: 9 }));
    await vi.advanceTimersByTimeAsync(2 * 86_400_000);
    expect(bridge.calls.length).toBe(calls);
  });
});

describe('focus sync', () => {
  it('asks at most once per 1,500 ms', async () => {
    const f = await signed_in();
    f.sync.on_sync_state(sync_status({ lastSyncAt: null }));
    const focus = async () => {
      window.dispatchEvent(new Event('focus'));
      await flush();
    };
    await focus();
    expect(bridge.named('sync_now')).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1000);
    await focus();
    expect(bridge.named('sync_now')).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(500);
    await focus();
    expect(bridge.named('sync_now')).toHaveLength(2);
  });

  it.each([
    { name: 'no status yet', status: null },
    { name: 'not configured', status: sync_status({ configured: false }) },
    { name: 'not bound', status: sync_status({ bound: false }) },
    { name: 'already syncing', status: sync_status({ syncing: true }) },
    { name: 'the topbar sync running', status: sync_status(), topbar: true },
  ])('asks nothing with $name', async ({ status, topbar }) => {
    status_read_at_boot(status);
    const f = await signed_in();
    if (topbar) {
      bridge.held.add('list_user_tasks');
      void f.sync.sync_from_topbar();
      expect(f.sync.state.topbarSyncRunning).toBe(true);
    }
    window.dispatchEvent(new Event('focus'));
    await flush();
    expect(bridge.named('sync_now')).toHaveLength(0);
  });
});

describe('sync:state', () => {
  it('reloads once, once more for events during the reload, and anew for a later one', async () => {
    const f = await signed_in();
    const loadsBefore = bridge.named('list_user_tasks').length;
    bridge.held.add('list_user_tasks');
    bridge.emit('sync:state', sync_status({ lastSyncAt: 1000 }));
    await flush();
    expect(bridge.named('list_user_tasks').length).toBe(loadsBefore + 1);
    bridge.emit('sync:state', sync_status({ lastSyncAt: 2000 }));
    bridge.emit('sync:state', sync_status({ lastSyncAt: 3000 }));
    await flush();
    expect(bridge.named('list_user_tasks').length).toBe(loadsBefore + 1);
    bridge.answer('list_user_tasks', []);
    await flush();
    expect(bridge.named('list_user_tasks').length).toBe(loadsBefore + 2);
    bridge.answer('list_user_tasks', []);
    await flush();
    expect(bridge.named('list_user_tasks').length).toBe(loadsBefore + 2);
    expect(bridge.named('list_user_anniversary_records')).toHaveLength(2);
    expect(f.month.state.anniversaryRevision).toBe(2);
    bridge.emit('sync:state', sync_status({ lastSyncAt: 4000 }));
    await flush();
    expect(bridge.named('list_user_tasks').length).toBe(loadsBefore + 3);
  });

  it.each([
    { name: 'an error', status: sync_status({ lastSyncAt: 5, error: '网络不可用' }) },
    { name: 'needs re-authentication', status: sync_status({ lastSyncAt: 5, needsReauth: true }) },
    { name: 'still syncing', status: sync_status({ lastSyncAt: 5, syncing: true }) },
    { name: 'not bound', status: sync_status({ lastSyncAt: 5, bound: false }) },
  ])('never reloads for a status with $name', async ({ status }) => {
    await signed_in();
    const loads = bridge.named('list_user_tasks').length;
    bridge.emit('sync:state', status);
    await flush();
    expect(bridge.named('list_user_tasks').length).toBe(loads);
  });

  it.each([
    { name: 'a sync that was running has ended, same lastSyncAt', previous: sync_status({ lastSyncAt: 5, syncing: true }), next: sync_status({ lastSyncAt: 5 }), reloads: 1 },
    { name: 'the account was not bound before', previous: sync_status({ bound: false }), next: sync_status({ lastSyncAt: null }), reloads: 1 },
    { name: 'a first status with a lastSyncAt', previous: null, next: sync_status({ lastSyncAt: 5 }), reloads: 1 },
    { name: 'a first status that never synced', previous: null, next: sync_status({ lastSyncAt: null }), reloads: 0 },
    { name: 'an idle status with the same lastSyncAt', previous: sync_status({ lastSyncAt: 5 }), next: sync_status({ lastSyncAt: 5 }), reloads: 0 },
  ])('reloads $reloads time(s) after $name', async ({ previous, next, reloads }) => {
    status_read_at_boot(previous);
    const f = await signed_in();
    expect(f.sync.state.syncStatus).toEqual(previous);
    const loads = bridge.named('list_user_tasks').length;
    f.sync.on_sync_state(next);
    await flush();
    expect(bridge.named('list_user_tasks').length).toBe(loads + reloads);
  });

  it('shows a failed reload after a sync as a toast', async () => {
    const f = await signed_in();
    bridge.responders.list_user_anniversaries = () => {
      throw '读取纪念日失败';
    };
    bridge.emit('sync:state', sync_status({ lastSyncAt: 7 }));
    await flush();
    expect(f.toasts.state.toast).toMatchObject({ text: '同步后刷新数据失败：读取纪念日失败', type: 'error' });
  });
});

describe('topbar sync', () => {
  it('without a sync service goes back to today and reloads, a plain local refresh', async () => {
    const f = await signed_in();
    f.calendar.show_month('2026-01-01');
    const loads = bridge.named('list_user_tasks').length;
    await f.sync.sync_from_topbar();
    expect(f.calendar.state.monthAnchor).toBe('2026-12-21');
    expect(bridge.named('list_user_tasks').length).toBe(loads + 1);
    expect(bridge.named('sync_now')).toHaveLength(0);
    expect(f.toasts.state.toast).toMatchObject({ text: '已刷新本机数据', type: 'success' });
    expect(f.sync.state.topbarSyncRunning).toBe(false);
  });

  it('syncs, reloads and reports completion when bound', async () => {
    const f = await signed_in();
    bridge.responders.sync_get_status = () => sync_status({ lastSyncAt: 1 });
    bridge.responders.sync_now = () => sync_status({ lastSyncAt: 2 });
    await f.sync.sync_from_topbar();
    await flush();
    expect(bridge.named('sync_now')).toHaveLength(1);
    expect(f.sync.state.syncStatus).toEqual(sync_status({ lastSyncAt: 2 }));
    expect(f.toasts.state.toast).toMatchObject({ text: '数据同步完成', type: 'success' });
  });

  it('sends no sync for a user who signed out while the status was read', async () => {
    const f = await signed_in();
    bridge.held.add('sync_get_status');
    const run = f.sync.sync_from_topbar();
    await flush();
    await f.log_out();
    bridge.answer('sync_get_status', sync_status());
    await run;
    expect(bridge.named('sync_now')).toHaveLength(0);
    expect(f.toasts.state.toast).toBeNull();
  });

  it('reports the error a sync answered with', async () => {
    const f = await signed_in();
    bridge.responders.sync_get_status = () => sync_status();
    bridge.responders.sync_now = () => sync_status({ error: '同步服务暂时不可用' });
    await f.sync.sync_from_topbar();
    expect(f.toasts.state.toast).toMatchObject({ text: '同步未完成：同步服务暂时不可用', type: 'error' });
  });
});

describe('toasts', () => {
  it('each toast stays 2,800 ms after it was shown', async () => {
    const f = await signed_in();
    f.toasts.show_toast('第一条');
    await vi.advanceTimersByTimeAsync(2000);
    f.toasts.show_toast('第二条', 'error');
    await vi.advanceTimersByTimeAsync(2799);
    expect(f.toasts.state.toast).toMatchObject({ text: '第二条', type: 'error' });
    await vi.advanceTimersByTimeAsync(1);
    expect(f.toasts.state.toast).toBeNull();
  });
});

describe('midnight timer', () => {
  it('fires 1,500 ms after 23:59:59.5 and re-arms for 00:00:01 of the following day', async () => {
    vi.setSystemTime(new Date(2026, 11, 21, 23, 59, 59, 500));
    const f = await signed_in();
    const loads = bridge.named('list_user_tasks').length;
    await vi.advanceTimersByTimeAsync(1499);
    expect(bridge.named('list_user_tasks').length).toBe(loads);
    await vi.advanceTimersByTimeAsync(1);
    expect(bridge.named('list_user_tasks').length).toBe(loads + 1);
    expect(f.calendar.state.today).toBe('2026-12-22');
    await vi.advanceTimersByTimeAsync(86_400_000 - 1);
    expect(bridge.named('list_user_tasks').length).toBe(loads + 1);
    await vi.advanceTimersByTimeAsync(1);
    expect(bridge.named('list_user_tasks').length).toBe(loads + 2);
  });

  it('is cleared by a sign-out', async () => {
    const f = await signed_in();
    await f.log_out();
    const loads = bridge.named('list_user_tasks').length;
    await vi.advanceTimersByTimeAsync(2 * 86_400_000);
    expect(bridge.named('list_user_tasks').length).toBe(loads);
  });
});

describe('remembered category and priority', () => {
  const categories = [
    { id: 'c1', name: '工作', color: '#3185ed', icon: 'briefcase-business', sortOrder: 0 },
    { id: 'c2', name: '生活', color: '#2e9d62', icon: 'house', sortOrder: 1 },
  ];

  it.each([
    { name: 'a stored loaded category stays', stored: () => 'c2', list: categories, expected: 'c2' },
    { name: 'an unknown one gives the first', stored: () => 'gone', list: categories, expected: 'c1' },
    { name: 'none stored gives the first', stored: () => null, list: categories, expected: 'c1' },
    { name: 'a failed read gives the first', stored: () => { throw '读取失败'; }, list: categories, expected: 'c1' },
    { name: 'no categories give none', stored: () => 'c1', list: [], expected: null },
  ])('category: $name', async ({ stored, list, expected }) => {
    bridge.responders.get_user_last_task_category = stored;
    bridge.responders.list_user_categories = () => list;
    const f = await signed_in();
    expect(f.tasks.state.rememberedCategory).toBe(expected);
  });

  it.each([
    { name: 'a known priority stays', stored: () => 'urgent_important', expected: 'urgent_important' },
    { name: 'an unknown one gives the default', stored: () => 'urgent', expected: 'not_urgent_not_important' },
    { name: 'a failed read gives the default', stored: () => { throw '读取失败'; }, expected: 'not_urgent_not_important' },
  ])('priority: $name', async ({ stored, expected }) => {
    bridge.responders.get_user_last_task_priority = stored;
    const f = await signed_in();
    expect(f.tasks.state.rememberedPriority).toBe(expected);
  });

  it('remembers only a loaded category, and shows a failed save', async () => {
    bridge.responders.list_user_categories = () => categories;
    bridge.responders.save_user_last_task_category = ({ categoryId }) => categoryId;
    const f = await signed_in();
    await f.tasks.remember_category('unknown');
    await f.tasks.remember_category('');
    expect(bridge.named('save_user_last_task_category')).toHaveLength(0);
    await f.tasks.remember_category('c2');
    expect(f.tasks.state.rememberedCategory).toBe('c2');
    bridge.responders.save_user_last_task_category = () => {
      throw '保存失败';
    };
    await f.tasks.remember_category('c1');
    expect(f.tasks.state.rememberedCategory).toBe('c2');
    expect(f.toasts.state.toast).toMatchObject({ text: '保存失败', type: 'error' });
  });

  it('a task load replaces a remembered category that disappeared', async () => {
    bridge.responders.list_user_categories = () => categories;
    bridge.responders.get_user_last_task_category = () => 'c2';
    const f = await signed_in();
    bridge.responders.list_user_categories = () => [categories[0]];
    await f.tasks.load_tasks();
    expect(f.tasks.state.rememberedCategory).toBe('c1');
  });
});

describe('sidebar flag', () => {
  it.each([
    { stored: 'true', expected: true },
    { stored: 'false', expected: false },
    { stored: null, expected: false },
  ])('reads $stored as $expected and stores the flip', async ({ stored, expected }) => {
    if (stored !== null) window.localStorage.setItem('tessoly:sidebar-collapsed', stored);
    const f = await signed_in();
    expect(f.navigation.state.sidebarCollapsed).toBe(expected);
    f.navigation.toggle_sidebar();
    expect(window.localStorage.getItem('tessoly:sidebar-collapsed')).toBe(String(!expected));
  });
});
