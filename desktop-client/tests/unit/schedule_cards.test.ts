// What a schedule card shows and does: its mark, title, time and progress bar, its colour by status,
// its label, and opening and dragging it.
import { describe, expect, it, vi } from 'vitest';
import { mount } from '@vue/test-utils';
import ScheduleCards from '../../src/components/shared/ScheduleCards.vue';
import { FRAME_KEY } from '../../src/composables/frame_context';
import type { Frame } from '../../src/composables/frame';
import type { TaskOccurrence } from '../../src/domain/occurrences';
import { make_task } from '../support/tasks';

function cards(items: TaskOccurrence[], draggable = true) {
  const changes = { start_drag: vi.fn(), end_drag: vi.fn() };
  const wrapper = mount(ScheduleCards, {
    props: { items, draggable },
    global: { provide: { [FRAME_KEY]: { changes } as unknown as Frame } },
  });
  return { wrapper, changes };
}

describe('a schedule card', () => {
  const base = { categoryColor: '#4D82D5', plannedDate: '2026-05-06', scheduleKind: 'all_day' } as const;
  it.each([
    {
      name: 'a todo task with its priority mark and time',
      task: { priority: 'urgent_important', plannedTime: '09:30', scheduleKind: 'point' },
      status: 'todo', mark: 'I', icon: null, time: '09:30', progress: null, background: 'rgb(77, 130, 213)',
      label: '写周报，重要且紧急，待完成，2026-05-06，09:30',
    },
    {
      name: 'progress 40 shows doing and a bar at 40 %',
      task: { progress: 40, priority: 'someday' },
      status: 'doing', mark: '—', icon: null, time: null, progress: '40%', background: 'rgb(67, 115, 189)',
      label: '写周报，未设置优先级，进行中，进度 40%，2026-05-06，全天',
    },
    {
      name: 'progress 150 counts as 100',
      task: { progress: 150 },
      status: 'doing', mark: 'IV', icon: null, time: null, progress: '100%', background: 'rgb(67, 115, 189)',
      label: '写周报，不重要不紧急，进行中，进度 100%，2026-05-06，全天',
    },
    {
      name: 'a done task with the tick, paler',
      task: { status: 'done', progress: 100 },
      status: 'done', mark: '', icon: '#schedule-card-done', time: null, progress: null, background: 'rgb(145, 178, 229)',
      label: '写周报，不重要不紧急，已完成，2026-05-06，全天',
    },
    {
      name: 'a failed task with the cross and no colour of its own',
      task: { status: 'failed', categoryColor: null },
      status: 'failed', mark: '', icon: '#schedule-card-failed', time: null, progress: null, background: 'rgb(183, 191, 201)',
      label: '写周报，不重要不紧急，已失败，2026-05-06，全天',
    },
  ] as const)('$name', ({ task, status, mark, icon, time, progress, background, label }) => {
    const item = make_task({ ...base, title: '写周报', ...task } as Partial<TaskOccurrence>) as TaskOccurrence;
    const card = cards([item]).wrapper.get('button');
    const element = card.element as HTMLElement;
    expect(card.classes()).toContain(`schedule-card--${status}`);
    expect(card.get('.schedule-card-mark').text()).toBe(mark);
    expect(card.find('use').exists() ? card.get('use').attributes('href') : null).toBe(icon);
    expect(card.get('.schedule-card-title').text()).toBe('写周报');
    expect(card.attributes('data-time') ?? null).toBe(time);
    expect(element.style.getPropertyValue('--schedule-card-progress') || null).toBe(progress);
    expect(element.style.backgroundColor).toBe(background);
    expect([card.attributes('aria-label'), card.attributes('title')]).toEqual([label, label]);
  });

  it('opens its item on a click and starts a drag with its id where it may be dragged', async () => {
    const items = ['a', 'b@2026-05-06'].map((id) => make_task({ id }) as TaskOccurrence);
    const { wrapper, changes } = cards(items);
    const buttons = wrapper.findAll('button');
    expect(buttons.map((b) => [b.attributes('data-task-id'), b.attributes('draggable')])).toEqual([
      ['a', 'true'],
      ['b@2026-05-06', 'true'],
    ]);
    await buttons[1]!.trigger('click');
    await buttons[1]!.trigger('dragstart');
    await buttons[1]!.trigger('dragend');
    expect(wrapper.emitted('open')).toEqual([[items[1]]]);
    expect(changes.start_drag.mock.calls.map(([id]) => id)).toEqual(['b@2026-05-06']);
    expect(changes.end_drag).toHaveBeenCalledTimes(1);
  });

  it('cannot be dragged in the overflow panel', async () => {
    const { wrapper, changes } = cards([make_task({ id: 'a' }) as TaskOccurrence], false);
    const button = wrapper.get('button');
    await button.trigger('dragstart');
    expect(button.attributes('draggable')).toBeUndefined();
    expect(changes.start_drag).not.toHaveBeenCalled();
  });
});
