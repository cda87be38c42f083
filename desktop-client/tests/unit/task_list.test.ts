import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { create_frame, type Frame } from '../../src/composables/frame';
import type { TaskItem } from '../../src/records/types';
import { FakeBridge, SESSION, flush } from '../support/fake_bridge';
import { make_task, repeating_task } from '../support/tasks';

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

describe('a reload', () => {
  // Every answer is parsed anew, so each reload brings fresh objects, as the host's would.
  const answer = (tasks: TaskItem[]) => () => structuredClone(tasks);
  const alarm = make_task({ id: 'alarm', title: '提醒', reminderOffsets: [10, 30] });
  const swim = repeating_task({ kind: 'weekly' }, '2026-05-04', {
    id: 'swim',
    occurrenceOverrides: JSON.stringify({ '2026-05-11': { status: 'todo' } }),
  });
  const plain = make_task({ id: 'plain', title: '写周报' });
  const gone = make_task({ id: 'gone', title: '删掉的' });

  async function reload(tasks: TaskItem[]) {
    bridge.responders.list_user_tasks = answer(tasks);
    await frame.tasks.load_tasks();
    return frame.tasks.state.tasks;
  }

  it('keeps the list itself when nothing changed', async () => {
    const before = await reload([alarm, swim, plain]);
    expect(await reload([alarm, swim, plain])).toBe(before);
  });

  it('keeps the objects of unchanged tasks and takes every change', async () => {
    const before = await reload([alarm, swim, plain, gone]);
    const added = make_task({ id: 'added', title: '新来的' });
    const changed = [
      { ...alarm, reminderOffsets: [10, 60] },
      { ...swim, occurrenceOverrides: JSON.stringify({ '2026-05-11': { status: 'done' } }) },
      { ...plain, title: '写月报' },
    ];
    const after = await reload([...changed, added]);
    expect(after).toEqual([...changed, added]);
    for (const task of after) expect(before).not.toContain(task);

    // Unchanged after that: the same objects, even in another order.
    const reordered = await reload([added, ...changed]);
    expect(reordered).toEqual([added, ...changed]);
    expect(reordered.map((task) => after.includes(task))).toEqual([true, true, true, true]);
  });

  it('keeps the categories when they did not change, and takes a renamed one', async () => {
    const health = { id: 'cat-1', name: '健康', color: '#13A66A', icon: 'heart-pulse', sortOrder: 0 };
    bridge.responders.list_user_categories = () => [structuredClone(health)];
    await frame.tasks.load_tasks();
    const before = frame.tasks.state.categories;
    await frame.tasks.load_tasks();
    expect(frame.tasks.state.categories).toBe(before);
    bridge.responders.list_user_categories = () => [{ ...health, name: '运动' }];
    await frame.tasks.load_tasks();
    expect(frame.tasks.state.categories.map((c) => c.name)).toEqual(['运动']);
  });
});
