import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { create_frame, type Frame } from '../../src/composables/frame';
import { FakeBridge, SESSION, flush } from '../support/fake_bridge';

let bridge: FakeBridge;
let frame: Frame;

beforeEach(async () => {
  vi.useFakeTimers({ now: new Date(2026, 4, 7, 9, 0, 0) });
  bridge = new FakeBridge().install();
  bridge.responders.save_user_show_completed = ({ showCompleted }) => showCompleted;
  frame = create_frame();
  await frame.boot();
  await flush();
});

afterEach(() => {
  frame.dispose();
  FakeBridge.uninstall();
  vi.useRealTimers();
});

const queries = () => bridge.named('list_user_tasks').map((c) => c.args.query);

describe('the filters', () => {
  it('coalesce quick typing into one load 180 ms after the last change', async () => {
    const before = queries().length;
    for (const text of ['晨', '晨跑', '晨跑计', '晨跑计划', '晨跑计划表']) {
      frame.tasks.set_filter('searchText', text);
      await vi.advanceTimersByTimeAsync(100);
    }
    expect(queries()).toHaveLength(before);
    await vi.advanceTimersByTimeAsync(79);
    expect(queries()).toHaveLength(before);
    await vi.advanceTimersByTimeAsync(1);
    expect(queries().slice(before)).toEqual([{ includeCompleted: false, search: '晨跑计划表' }]);
  });

  it('restrict the week view too, and clearing loads at once', async () => {
    frame.tasks.set_filter('filterStartDate', '2026-05-01');
    frame.tasks.set_filter('filterEndDate', '2026-05-31');
    frame.navigation.select_view('week');
    await flush();
    expect(queries().at(-1)).toEqual({ includeCompleted: true, startDate: '2026-05-01', endDate: '2026-05-31' });
    const before = queries().length;
    frame.tasks.clear_filters();
    await flush();
    expect(queries().slice(before)).toEqual([{ includeCompleted: true }]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(queries()).toHaveLength(before + 1);
  });

  it('wait for nothing after sign-out', async () => {
    frame.tasks.set_filter('searchText', '晨');
    await frame.log_out();
    const before = queries().length;
    await vi.advanceTimersByTimeAsync(1000);
    expect(queries()).toHaveLength(before);
  });
});

describe('toggle_show_completed', () => {
  it('stores the flipped flag of the current view and reloads with it', async () => {
    frame.navigation.select_view('month');
    await flush();
    await frame.tasks.toggle_show_completed();
    expect(bridge.named('save_user_show_completed').map((c) => c.args)).toEqual([{ view: 'month', showCompleted: true }]);
    expect(frame.tasks.state.showCompleted).toEqual({ ...SESSION.showCompletedByView, month: true });
    expect(frame.session.state.session?.showCompletedByView.month).toBe(true);
    expect(queries().at(-1)).toEqual({ includeCompleted: true });
  });

  it('does nothing outside the task views or while saving, and a refusal is a toast', async () => {
    frame.navigation.select_view('categories');
    await frame.tasks.toggle_show_completed();
    expect(bridge.named('save_user_show_completed')).toEqual([]);

    frame.navigation.select_view('all');
    bridge.held.add('save_user_show_completed');
    const saving = frame.tasks.toggle_show_completed();
    expect(frame.tasks.state.showCompletedSaving).toBe(true);
    await frame.tasks.toggle_show_completed();
    expect(bridge.named('save_user_show_completed')).toHaveLength(1);
    bridge.fail('save_user_show_completed', '偏好保存失败');
    await saving;
    expect(frame.tasks.state.showCompletedSaving).toBe(false);
    expect(frame.tasks.state.showCompleted.all).toBe(false);
    expect(frame.toasts.state.toast).toMatchObject({ text: '偏好保存失败', type: 'error' });
  });
});
