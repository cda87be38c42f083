import { afterEach, describe, expect, it, vi } from 'vitest';
import { mount, type VueWrapper } from '@vue/test-utils';
import DatePickerField from '../../src/components/shared/DatePickerField.vue';

let wrapper: VueWrapper | null = null;

afterEach(() => {
  wrapper?.unmount();
  wrapper = null;
  vi.useRealTimers();
});

async function open_field(props: Record<string, unknown>) {
  vi.useFakeTimers({ now: new Date(2026, 11, 21, 9, 0), toFake: ['Date'] });
  wrapper = mount(DatePickerField, { props, attachTo: document.body });
  await wrapper.find('button').trigger('click');
  await vi.waitFor(() => expect(document.querySelector('.dpf-panel')).not.toBeNull());
  return wrapper;
}

const day = (date: string) => document.querySelector<HTMLButtonElement>(`.dpf-panel [data-date="${date}"]`)!;
const nav = (title: string) => document.querySelector<HTMLButtonElement>(`.dpf-panel button[title="${title}"]`)!;

describe('DatePickerField', () => {
  it('names the trigger with the long form of a valid value', async () => {
    wrapper = mount(DatePickerField, { props: { modelValue: '2026-12-21', ariaLabel: '开始日期' } });
    const trigger = wrapper.find('button');
    expect(trigger.attributes('aria-label')).toBe('开始日期，2026年12月21日，星期一');
    expect(trigger.text()).toContain('2026/12/21');
    await wrapper.setProps({ modelValue: '2026-02-30' });
    expect(trigger.text()).toContain('选择日期');
    expect(trigger.attributes('aria-label')).toBe('开始日期');
  });

  it('disables the days before min and the month before it', async () => {
    await open_field({ modelValue: '', min: '2026-12-15' });
    expect(day('2026-12-14').disabled).toBe(true);
    expect(day('2026-12-15').disabled).toBe(false);
    expect(nav('上一月').disabled).toBe(true);
    expect(nav('下一月').disabled).toBe(false);
    expect(document.activeElement).toBe(day('2026-12-21'));
  });

  it('starts on min when the value lies before it', async () => {
    await open_field({ modelValue: '2026-01-03', min: '2026-03-10' });
    expect(document.activeElement).toBe(day('2026-03-10'));
  });

  it.each([
    { key: 'ArrowRight', from: '2026-12-30', expected: '2026-12-31' },
    { key: 'ArrowDown', from: '2026-12-28', expected: '2026-12-31' },
    { key: 'ArrowLeft', from: '2026-12-20', expected: '2026-12-19' },
    { key: 'ArrowUp', from: '2026-12-20', expected: '2026-12-13' },
  ])('$key from $from with max 2026-12-31 goes to $expected', async ({ key, from, expected }) => {
    await open_field({ modelValue: from, max: '2026-12-31' });
    day(from).dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true }));
    await vi.waitFor(() => expect(document.activeElement).toBe(day(expected)));
  });

  it('moves into the next month with the arrow keys', async () => {
    await open_field({ modelValue: '2026-12-31' });
    day('2026-12-31').dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true }));
    await vi.waitFor(() => expect(document.activeElement).toBe(day('2027-01-07')));
    expect(document.querySelector('.dpf-title')!.textContent).toBe('2027年1月');
  });

  it('emits a chosen day, closes and gives the focus back', async () => {
    const field = await open_field({ modelValue: '' });
    day('2026-12-24').click();
    await vi.waitFor(() => expect(document.querySelector('.dpf-panel')).toBeNull());
    expect(field.emitted('update:modelValue')).toEqual([['2026-12-24']]);
    expect(document.activeElement).toBe(field.find('button').element);
  });

  it('closes on Escape and on a press outside, emitting nothing', async () => {
    const field = await open_field({ modelValue: '2026-12-01' });
    document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    await vi.waitFor(() => expect(document.querySelector('.dpf-panel')).toBeNull());
    expect(document.activeElement).toBe(field.find('button').element);
    await field.find('button').trigger('click');
    await vi.waitFor(() => expect(document.querySelector('.dpf-panel')).not.toBeNull());
    document.body.dispatchEvent(new Event('pointerdown', { bubbles: true }));
    await vi.waitFor(() => expect(document.querySelector('.dpf-panel')).toBeNull());
    expect(field.emitted('update:modelValue')).toBeUndefined();
  });

  it('clears to an empty value when clearable', async () => {
    const field = await open_field({ modelValue: '2026-12-01', clearable: true });
    const clear = [...document.querySelectorAll<HTMLButtonElement>('.dpf-panel button')].find((b) => b.textContent?.trim() === '清除')!;
    clear.click();
    await vi.waitFor(() => expect(field.emitted('update:modelValue')).toEqual([['']]));
  });
});
