import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { create_frame, type Frame } from '../../src/composables/frame';
import { TASK_DRAG_TYPE } from '../../src/composables/task_changes';
import { expand_occurrences_on_date } from '../../src/domain/occurrences';
import type { TaskItem } from '../../src/records/types';
import { FakeBridge, flush } from '../support/fake_bridge';
import { make_task, repeating_task } from '../support/tasks';

let bridge: FakeBridge;
let frame: Frame;
let tasks: TaskItem[];

// A drag event as the page sees it, carrying what `data` holds.
function drag_event(data: Record<string, string> = {}) {
  const store = { ...data };
  return {
    defaultPrevented: false,
    preventDefault() {
      this.defaultPrevented = true;
    },
    dataTransfer: {
      setData: (type: string, value: string) => {
        store[type] = value;
      },
      getData: (type: string) => store[type] ?? '',
      effectAllowed: 'none',
      dropEffect: 'none',
    },
    store,
  };
}
type FakeDrag = ReturnType<typeof drag_event>;
const as_drag = (event: FakeDrag) => event as unknown as DragEvent;

// Drags the card `id` and drops it where `drop` says, as the browser would.
async function drag_and_drop(id: string, drop: (event: DragEvent) => Promise<void>) {
  const start = drag_event();
  frame.changes.start_drag(id, as_drag(start));
  const over = drag_event(start.store);
  frame.changes.accept_drag(as_drag(over));
  expect(over.defaultPrevented).toBe(true);
  await drop(as_drag(drag_event(start.store)));
  frame.changes.end_drag();
  await flush();
}

beforeEach(async () => {
  bridge = new FakeBridge().install();
  tasks = [];
  bridge.responders.list_user_tasks = () => tasks;
  bridge.responders.list_user_categories = () => [
    { id: 'cat-1', name: '健康', color: '#13A66A', icon: 'heart-pulse', sortOrder: 0 },
    { id: 'cat-2', name: '工作', color: '#4D82D5', icon: 'briefcase-business', sortOrder: 1 },
  ];
  bridge.responders.reschedule_user_task = () => null;
  bridge.responders.set_user_task_status = () => null;
  bridge.responders.save_user_last_task_category = ({ categoryId }) => categoryId;
  bridge.responders.save_user_task = ({ input }) => {
    const saved = input as TaskItem;
    tasks = tasks.map((t) => (t.id === saved.id ? { ...t, ...saved } : t));
    return saved;
  };
  frame = create_frame();
  await frame.boot();
  await flush();
});

afterEach(() => {
  frame.dispose();
  FakeBridge.uninstall();
});

async function loaded(list: TaskItem[]) {
  tasks = list;
  await frame.tasks.load_tasks();
}

const loads = () => bridge.named('list_user_tasks').length;

describe('dropping on a day', () => {
  it('reschedules a plain task and reloads', async () => {
    await loaded([make_task({ id: 'plain', plannedDate: '2026-05-04' })]);
    const before = loads();
    await drag_and_drop('plain', (e) => frame.changes.drop_on_date(e, '2026-05-06'));
    expect(bridge.named('reschedule_user_task').map((c) => c.args)).toEqual([{ taskId: 'plain', plannedDate: '2026-05-06' }]);
    expect(loads()).toBe(before + 1);
  });

  it('moves an occurrence away and back through overrides the engine expands', async () => {
    // Weekly from Friday 1 May: the drop day 6 May has no occurrence of its own.
    const series = repeating_task({ kind: 'weekly' }, '2026-05-01', {
      id: 'run',
      occurrenceOverrides: JSON.stringify({ '2026-05-08': { status: 'todo', progress: 20 } }),
    });
    await loaded([series]);
    const ids_on = (date: string) => expand_occurrences_on_date(tasks, date).map((o) => o.id);

    await drag_and_drop('run@2026-05-08', (e) => frame.changes.drop_on_date(e, '2026-05-06'));
    const away = bridge.named('save_user_task')[0]!.args.input as TaskItem;
    expect(JSON.parse(away.occurrenceOverrides)).toEqual({
      '2026-05-08': { status: 'todo', progress: 20, deleted: true, plannedDate: '2026-05-06' },
    });
    expect(away).toMatchObject({ id: 'run', title: series.title, repeatRule: series.repeatRule, categoryId: 'cat-1' });
    expect(ids_on('2026-05-08')).toEqual([]);
    expect(ids_on('2026-05-06')).toEqual(['run@2026-05-08']);

    await drag_and_drop('run@2026-05-08', (e) => frame.changes.drop_on_date(e, '2026-05-08'));
    const back = bridge.named('save_user_task')[1]!.args.input as TaskItem;
    expect(JSON.parse(back.occurrenceOverrides)).toEqual({
      '2026-05-08': { status: 'todo', progress: 20, plannedDate: '2026-05-08' },
    });
    expect(ids_on('2026-05-08')).toEqual(['run@2026-05-08']);
    expect(ids_on('2026-05-06')).toEqual([]);
  });

  it('does nothing for an occurrence whose series is not loaded', async () => {
    await loaded([]);
    await drag_and_drop('gone@2026-05-03', (e) => frame.changes.drop_on_date(e, '2026-05-05'));
    expect(bridge.named('save_user_task')).toEqual([]);
  });

  // Mended: the id of a drag that ended outside any target stayed set, so a later drop of
  // anything dragged in from outside moved the old task.
  it.each([
    {
      why: 'a drop from outside after a drag that ended elsewhere',
      run: () => {
        frame.changes.start_drag('plain', as_drag(drag_event()));
        frame.changes.end_drag();
        const outside = drag_event({ 'text/plain': 'https://example.org' });
        frame.changes.accept_drag(as_drag(outside));
        expect(outside.defaultPrevented).toBe(false);
        return frame.changes.drop_on_date(as_drag(outside), '2026-05-09');
      },
    },
    {
      why: 'a drop that carries another id than the drag in progress',
      run: () => {
        frame.changes.start_drag('plain', as_drag(drag_event()));
        return frame.changes.drop_on_date(as_drag(drag_event({ [TASK_DRAG_TYPE]: 'other' })), '2026-05-09');
      },
    },
  ])('moves nothing on $why', async ({ run }) => {
    await loaded([make_task({ id: 'plain' }), make_task({ id: 'other' })]);
    await run();
    await flush();
    expect(bridge.named('reschedule_user_task')).toEqual([]);
    expect(frame.changes.dragged_id()).toBeNull();
  });

  it('shows a refusal as a toast, reloads nothing and forgets the drag', async () => {
    await loaded([make_task({ id: 'plain' })]);
    bridge.responders.reschedule_user_task = () => {
      throw '事项不存在';
    };
    const before = loads();
    await drag_and_drop('plain', (e) => frame.changes.drop_on_date(e, '2026-05-06'));
    expect(frame.toasts.state.toast).toMatchObject({ text: '事项不存在', type: 'error' });
    expect(loads()).toBe(before);
    expect(frame.changes.dragged_id()).toBeNull();
  });
});

describe('dropping on a board column', () => {
  it('saves the whole task with the new category and remembers it', async () => {
    const task = make_task({
      id: 'report',
      categoryId: 'cat-1',
      plannedTime: '09:00',
      plannedEndTime: '10:00',
      scheduleKind: 'range',
      priority: 'urgent_important',
      reminderOffsets: [5],
      failureReason: null,
      notes: '季度',
    });
    await loaded([task]);
    const before = loads();
    await drag_and_drop('report', (e) => frame.changes.drop_on_category(e, 'cat-2'));
    expect(bridge.named('save_user_task').map((c) => c.args.input)).toEqual([
      {
        id: 'report',
        title: task.title,
        categoryId: 'cat-2',
        plannedDate: task.plannedDate,
        plannedTime: '09:00',
        plannedEndTime: '10:00',
        scheduleKind: 'range',
        priority: 'urgent_important',
        repeatRule: task.repeatRule,
        occurrenceOverrides: '{}',
        reminderOffsets: [5],
        parentTaskId: null,
        failureReason: null,
        notes: '季度',
      },
    ]);
    expect(bridge.named('save_user_last_task_category').map((c) => c.args)).toEqual([{ categoryId: 'cat-2' }]);
    expect(frame.tasks.state.rememberedCategory).toBe('cat-2');
    expect(loads()).toBe(before + 1);
  });

  it('does nothing for an id that names no loaded task', async () => {
    await loaded([]);
    await drag_and_drop('missing', (e) => frame.changes.drop_on_category(e, 'cat-2'));
    expect(bridge.named('save_user_task')).toEqual([]);
  });
});

describe('toggle_task_done', () => {
  it.each([
    { status: 'todo', sent: 'done' },
    { status: 'done', sent: 'todo' },
    { status: 'failed', sent: 'todo' },
  ] as const)('sends $sent for a $status task', async ({ status, sent }) => {
    await frame.changes.toggle_task_done(make_task({ id: 't', status }));
    expect(bridge.named('set_user_task_status').map((c) => c.args)).toEqual([{ taskId: 't', status: sent, failureReason: null }]);
  });
});
