import { describe, expect, it } from 'vitest';
import {
  card_color,
  display_status,
  mix_colors,
  progress_value,
  schedule_card_background,
  task_accessible_label,
  task_summary_line,
} from '../../../src/domain/task_display';
import { make_task } from '../../support/tasks';

describe('display_status', () => {
  it.each([
    { status: 'todo', progress: 40, expected: 'doing', shown: 40 },
    { status: 'todo', progress: 150, expected: 'doing', shown: 100 },
    { status: 'todo', progress: 0.4, expected: 'todo', shown: 0 },
    { status: 'todo', progress: -5, expected: 'todo', shown: 0 },
    { status: 'todo', progress: 'x', expected: 'todo', shown: 0 },
    { status: 'todo', progress: Number.NaN, expected: 'todo', shown: 0 },
    { status: 'done', progress: 40, expected: 'done', shown: 40 },
    { status: 'failed', progress: 0, expected: 'failed', shown: 0 },
  ])('$status at progress $progress is $expected', ({ status, progress, expected, shown }) => {
    const item = make_task({ status: status as 'todo', progress: progress as number });
    expect(display_status(item)).toBe(expected);
    expect(progress_value(progress)).toBe(shown);
  });
});

describe('task_accessible_label', () => {
  it.each([
    {
      why: 'a range with its end',
      fields: { scheduleKind: 'range', plannedTime: '09:00', plannedEndTime: '10:30', priority: 'urgent_important' },
      expected: '晨跑，重要且紧急，待完成，2026-05-01，09:00 至 10:30',
    },
    {
      why: 'a range without its end, doing',
      fields: { scheduleKind: 'range', plannedTime: '09:00', progress: 40 },
      expected: '晨跑，不重要不紧急，进行中，进度 40%，2026-05-01，09:00',
    },
    {
      why: 'all day and done',
      fields: { status: 'done' },
      expected: '晨跑，不重要不紧急，已完成，2026-05-01，全天',
    },
    {
      why: 'a point without time nor date, an unknown priority, failed',
      fields: { scheduleKind: 'point', plannedDate: null, priority: 'whenever', status: 'failed' },
      expected: '晨跑，未设置优先级，已失败，未安排日期，未设置时间',
    },
  ])('$why', ({ fields, expected }) => {
    expect(task_accessible_label(make_task(fields as never))).toBe(expected);
  });
});

describe('task_summary_line', () => {
  it.each([
    { fields: { plannedDate: '2025-05-07' }, expected: '05月07日' },
    { fields: { plannedDate: '2025-12-24', plannedTime: '18:30', notes: '带礼物' }, expected: '12月24日 · 18:30 · 有备注' },
    { fields: { plannedDate: null, notes: '   ' }, expected: '未安排日期' },
  ])('$expected', ({ fields, expected }) => {
    expect(task_summary_line(make_task(fields))).toBe(expected);
  });
});

describe('card colours', () => {
  it.each([
    { color: '#4D82D5', expected: '#4d82d5' },
    { color: null, expected: '#8b98a8' },
    { color: 'red;background:url(x)', expected: '#8b98a8' },
  ])('card_color($color) is $expected', ({ color, expected }) => {
    expect(card_color({ categoryColor: color })).toBe(expected);
  });

  it('mixes channel by channel', () => {
    expect(mix_colors('#000000', '#ffffff', 0.62)).toBe('#616161');
    expect(mix_colors('#ff0000', '#10243f', 1)).toBe('#ff0000');
  });

  it.each([
    { status: 'todo', progress: 0, expected: '#4d82d5' },
    { status: 'done', progress: 100, expected: mix_colors('#4d82d5', '#ffffff', 0.62) },
    { status: 'failed', progress: 0, expected: mix_colors('#4d82d5', '#ffffff', 0.62) },
    { status: 'todo', progress: 30, expected: mix_colors('#4d82d5', '#10243f', 0.84) },
  ])('a $status card at $progress is filled $expected', ({ status, progress, expected }) => {
    expect(schedule_card_background(make_task({ categoryColor: '#4D82D5', status: status as 'todo', progress }))).toBe(expected);
  });
});
