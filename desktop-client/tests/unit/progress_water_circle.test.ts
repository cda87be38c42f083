import { describe, expect, it } from 'vitest';
import { mount } from '@vue/test-utils';
import ProgressWaterCircle from '../../src/components/task_editor/ProgressWaterCircle.vue';
import { water_geometry } from '../../src/domain/water_circle';

describe('ProgressWaterCircle', () => {
  it.each([
    { name: '99.6 rounds to a full glass without waves', percent: 99.6, label: '进度 100%', water: true, waves: 0 },
    { name: '0 draws no water', percent: 0, label: '进度 0%', water: false, waves: 0 },
    { name: 'not a number counts as 0', percent: Number.NaN, label: '进度 0%', water: false, waves: 0 },
    { name: 'above 100 is clamped', percent: 180, label: '进度 100%', water: true, waves: 0 },
    { name: 'a part-filled glass has two waves', percent: 42.4, label: '进度 42%', water: true, waves: 2 },
  ])('$name', ({ percent, label, water, waves }) => {
    const wrapper = mount(ProgressWaterCircle, { props: { percent, showLabel: true } });
    expect(wrapper.attributes('aria-label')).toBe(label);
    expect(wrapper.find('.pwc-water').exists()).toBe(water);
    expect(wrapper.findAll('ellipse')).toHaveLength(waves);
  });

  it('is hidden from assistive technology without a label', () => {
    const wrapper = mount(ProgressWaterCircle, { props: { percent: 30 } });
    expect(wrapper.attributes('aria-hidden')).toBe('true');
    expect(wrapper.attributes('role')).toBeUndefined();
  });

  it('gives each ring its own clip path', () => {
    const ids = [1, 2].map(() => mount(ProgressWaterCircle, { props: { percent: 30 } }).find('clipPath').attributes('id'));
    expect(ids[0]).toMatch(/^pwc-clip-[0-9a-f-]{36}$/);
    expect(ids[0]).not.toBe(ids[1]);
  });

  it.each([
    { percentage: 0, surface: 62.5 },
    { percentage: 50, surface: 32 },
    { percentage: 100, surface: 1.5 },
  ])('puts the surface of $percentage % at $surface in a 64 px square', ({ percentage, surface }) => {
    const g = water_geometry(percentage, 64);
    expect(g.surface).toBeCloseTo(surface);
    expect(g.radius).toBe(30.5);
    expect(g.waveRy).toBeCloseTo(3.2);
    expect(water_geometry(percentage, 16).waveRy).toBe(1.2);
  });
});
