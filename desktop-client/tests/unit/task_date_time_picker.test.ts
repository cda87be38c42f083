import { afterEach, describe, expect, it, vi } from 'vitest';
import { mount } from '@vue/test-utils';
import TaskDateTimePicker from '../../src/components/task_editor/TaskDateTimePicker.vue';
import { empty_selection, type ScheduleSelection } from '../../src/domain/schedule_selection';

afterEach(() => vi.useRealTimers());

function open_at(at: Date, selection: ScheduleSelection = empty_selection()) {
  vi.useFakeTimers({ now: at, toFake: ['Date'] });
  return mount(TaskDateTimePicker, { props: { selection } });
}

async function click_text(wrapper: ReturnType<typeof open_at>, text: string) {
  const button = wrapper.findAll('button').find((b) => b.text() === text);
  if (!button) throw new Error(`no button ${text}`);
  await button.trigger('click');
}

async function saved(wrapper: ReturnType<typeof open_at>) {
  await click_text(wrapper, '保存');
  return wrapper.emitted('save')?.[0]?.[0] as ScheduleSelection | undefined;
}

describe('TaskDateTimePicker', () => {
  it.each([
    {
      name: '09:58 rounds to 10:00 and ends an hour later',
      at: new Date(2026, 11, 21, 9, 58),
      expected: { plannedDate: '2026-12-21', plannedTime: '10:00', plannedEndTime: '11:00' },
    },
    {
      name: '23:30 caps the end at 23:59',
      at: new Date(2026, 11, 21, 23, 30),
      expected: { plannedDate: '2026-12-21', plannedTime: '23:30', plannedEndTime: '23:59' },
    },
    {
      name: '23:58 carries into the next day',
      at: new Date(2026, 11, 21, 23, 58),
      expected: { plannedDate: '2026-12-22', plannedTime: '00:00', plannedEndTime: '01:00' },
    },
  ])('choosing 时间段 at $name', async ({ at, expected }) => {
    const wrapper = open_at(at);
    await click_text(wrapper, '时间段');
    expect(await saved(wrapper)).toEqual({ ...expected, scheduleKind: 'range' });
  });

  it('a sheet left open past midnight takes the new day as 今天', async () => {
    vi.useFakeTimers({ now: new Date(2026, 11, 21, 23, 59, 59) });
    const wrapper = mount(TaskDateTimePicker, { props: { selection: empty_selection() } });
    vi.advanceTimersByTime(2_000);
    await wrapper.vm.$nextTick();
    await click_text(wrapper, '今天');
    expect((await saved(wrapper))?.plannedDate).toBe('2026-12-22');
    expect(wrapper.find('[aria-current="date"]').attributes('data-date')).toBe('2026-12-22');
    wrapper.unmount();
  });

  it('keeps what is already set when switching to a timed kind', async () => {
    const wrapper = open_at(new Date(2026, 11, 21, 9, 58), {
      plannedDate: '2027-01-05',
      plannedTime: '08:15',
      plannedEndTime: null,
      scheduleKind: 'all_day',
    });
    await click_text(wrapper, '时间段');
    expect(await saved(wrapper)).toEqual({
      plannedDate: '2027-01-05',
      plannedTime: '08:15',
      plannedEndTime: '09:15',
      scheduleKind: 'range',
    });
  });

  it.each([
    { name: 'equal start and end', start: '10:00', end: '10:00' },
    { name: 'an end before the start', start: '10:00', end: '09:30' },
    { name: 'a missing end', start: '10:00', end: null },
  ])('refuses to save a range with $name', async ({ start, end }) => {
    const wrapper = open_at(new Date(2026, 11, 21, 9, 0), {
      plannedDate: '2026-12-21',
      plannedTime: start,
      plannedEndTime: end,
      scheduleKind: 'range',
    });
    expect(await saved(wrapper)).toBeUndefined();
    expect(wrapper.find('[role="alert"]').text()).toBe('结束时间必须晚于开始时间');
  });

  it('全天 drops the times and may be saved without a date', async () => {
    const wrapper = open_at(new Date(2026, 11, 21, 9, 0), {
      plannedDate: null,
      plannedTime: '10:00',
      plannedEndTime: '11:00',
      scheduleKind: 'range',
    });
    await click_text(wrapper, '全天');
    expect(await saved(wrapper)).toEqual(empty_selection());
  });

  it('下周一 on a Monday is seven days later', async () => {
    const wrapper = open_at(new Date(2026, 11, 21, 9, 0));
    await click_text(wrapper, '下周一');
    expect(wrapper.text()).toContain('12月28日 周一');
    expect((await saved(wrapper))?.plannedDate).toBe('2026-12-28');
  });

  it('picking an hour of an empty time takes the minutes from the rounded now', async () => {
    const wrapper = open_at(new Date(2026, 11, 21, 9, 58), {
      plannedDate: '2026-12-21',
      plannedTime: null,
      plannedEndTime: null,
      scheduleKind: 'point',
    });
    const hours = wrapper.find('[role="listbox"][aria-label="小时"]');
    await hours.findAll('button').find((b) => b.text() === '14')!.trigger('click');
    expect(wrapper.find('.tdp-time-value').text()).toBe('14:00');
  });

  it('清除安排 resets, and 取消 and 关闭 only close', async () => {
    const wrapper = open_at(new Date(2026, 11, 21, 9, 0), {
      plannedDate: '2026-12-24',
      plannedTime: '10:00',
      plannedEndTime: null,
      scheduleKind: 'point',
    });
    await click_text(wrapper, '清除安排');
    expect(wrapper.text()).toContain('未选择日期');
    await click_text(wrapper, '取消');
    await wrapper.find('button[title="关闭"]').trigger('click');
    expect(wrapper.emitted('close')).toHaveLength(2);
    expect(wrapper.emitted('save')).toBeUndefined();
  });
});
