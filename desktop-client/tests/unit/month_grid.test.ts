import { describe, expect, it } from 'vitest';
import { h } from 'vue';
import { mount } from '@vue/test-utils';
import MonthGrid from '../../src/components/shared/MonthGrid.vue';
import { six_week_grid } from '../../src/domain/dates';

const cells = six_week_grid('2026-12-01');

describe('MonthGrid', () => {
  it('marks the days and chooses only selectable ones', async () => {
    const wrapper = mount(MonthGrid, {
      props: { cells, selected: '2026-12-24', today: '2026-12-21', selectable: (date: string) => date >= '2026-12-15' },
    });
    const day = (date: string) => wrapper.find(`[data-date="${date}"]`);
    expect(wrapper.findAll('button')).toHaveLength(42);
    expect(day('2026-11-30').classes()).toContain('month-grid-day--muted');
    expect(day('2026-12-21').attributes('aria-current')).toBe('date');
    expect(day('2026-12-24').attributes('aria-pressed')).toBe('true');
    expect(day('2026-12-24').attributes('aria-label')).toBe('2026年12月24日，星期四');
    await day('2026-12-14').trigger('click');
    await day('2026-12-15').trigger('click');
    expect(wrapper.emitted('choose')).toEqual([['2026-12-15']]);
  });

  it('steps with the arrow keys only when it keeps a focus date', async () => {
    const wrapper = mount(MonthGrid, { props: { cells } });
    await wrapper.find('[data-date="2026-12-10"]').trigger('keydown', { key: 'ArrowUp' });
    expect(wrapper.emitted('step')).toBeUndefined();
    await wrapper.setProps({ focusDate: '2026-12-10' });
    expect(wrapper.find('[data-date="2026-12-10"]').attributes('tabindex')).toBe('0');
    expect(wrapper.find('[data-date="2026-12-11"]').attributes('tabindex')).toBe('-1');
    await wrapper.find('[data-date="2026-12-10"]').trigger('keydown', { key: 'ArrowUp' });
    expect(wrapper.emitted('step')).toEqual([['2026-12-10', -7]]);
  });

  it('takes the headings and cells of a caller that brings its own', () => {
    const wrapper = mount(MonthGrid, {
      props: { cells, headings: ['周一', '周二', '周三', '周四', '周五', '周六', '周日'] },
      slots: { cell: ({ cell }: { cell: { date: string } }) => h('section', { 'data-cell': cell.date }) },
    });
    expect(wrapper.findAll('button')).toHaveLength(0);
    expect(wrapper.findAll('section')).toHaveLength(42);
    expect(wrapper.findAll('.month-grid-weekday').map((w) => w.text())).toEqual(['周一', '周二', '周三', '周四', '周五', '周六', '周日']);
  });
});
