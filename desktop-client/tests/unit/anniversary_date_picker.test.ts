import { afterEach, describe, expect, it, vi } from 'vitest';
import { mount, type VueWrapper } from '@vue/test-utils';
import AnniversaryDatePicker from '../../src/components/anniversary/AnniversaryDatePicker.vue';

// Today is 2026-12-21, a Monday.
const TODAY = '2026-12-21';
const RANGE = { min: '1900-01-01', max: '2100-12-31', label: '选择原始日期' };

let wrapper: VueWrapper | null = null;

afterEach(() => {
  wrapper?.unmount();
  wrapper = null;
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function mount_picker(props: Partial<{ modelValue: string; min: string; max: string; label: string }>) {
  vi.useFakeTimers({ now: new Date(2026, 11, 21, 9, 0), toFake: ['Date'] });
  wrapper = mount(AnniversaryDatePicker, { props: { modelValue: '', ...RANGE, ...props }, attachTo: document.body });
  return wrapper;
}

async function open_picker(props: Parameters<typeof mount_picker>[0]) {
  const picker = mount_picker(props);
  await picker.find('button').trigger('click');
  await vi.waitFor(() => expect(document.activeElement?.closest('.adp-panel')).not.toBeNull());
  return picker;
}

const panel = () => document.querySelector<HTMLElement>('.adp-panel');
const day = (date: string) => panel()!.querySelector<HTMLButtonElement>(`[data-date="${date}"]`)!;
const button = (name: string) => panel()!.querySelector<HTMLButtonElement>(`button[aria-label="${name}"]`)!;
const today_button = () => panel()!.querySelector<HTMLButtonElement>('.adp-foot button')!;
const select = (name: string) => panel()!.querySelector<HTMLSelectElement>(`select[aria-label="${name}"]`)!;
const key = (target: Element, name: string) => target.dispatchEvent(new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true }));

describe('AnniversaryDatePicker', () => {
  it.each([
    { value: '2024-05-10', date: '2024年5月10日', weekday: '星期五' },
    { value: '', date: '请选择日期', weekday: '公历日期' },
    { value: '2023-02-29', date: '请选择日期', weekday: '公历日期' },
  ])('the trigger of "$value" shows $date and $weekday', ({ value, date, weekday }) => {
    const trigger = mount_picker({ modelValue: value, label: '选择出生日期' }).find('button');
    expect(trigger.text()).toContain(date);
    expect(trigger.text()).toContain(weekday);
    expect(trigger.attributes('aria-label')).toBe(`选择出生日期，${date}，${weekday}`);
  });

  it.each([
    { name: 'the model date', props: { modelValue: '2024-05-10' }, focused: '2024-05-10', year: '2024', month: '5' },
    { name: 'today without a date', props: { modelValue: '' }, focused: TODAY, year: '2026', month: '12' },
    { name: 'today clamped to max', props: { modelValue: 'soon', max: '2026-12-10' }, focused: '2026-12-10', year: '2026', month: '12' },
    { name: 'the model date clamped to min', props: { modelValue: '1990-01-01', min: '2000-06-15' }, focused: '2000-06-15', year: '2000', month: '6' },
  ])('opens on $name', async ({ props, focused, year, month }) => {
    await open_picker(props);
    expect(document.activeElement).toBe(day(focused));
    expect(select('选择年份').value).toBe(year);
    expect(select('选择月份').value).toBe(month);
    expect(panel()!.querySelectorAll('.month-grid-day')).toHaveLength(42);
  });

  it('with max today disables every later day, the next month, and ends the years at this year', async () => {
    await open_picker({ modelValue: '2026-12-01', max: TODAY, label: '选择出生日期' });
    expect(day(TODAY).disabled).toBe(false);
    expect(day('2026-12-22').disabled).toBe(true);
    expect(day('2027-01-03').disabled).toBe(true);
    expect(button('下一月').disabled).toBe(true);
    expect(button('上一月').disabled).toBe(false);
    const years = [...select('选择年份').options].map((o) => o.textContent);
    expect([years[0], years.at(-1), years.length]).toEqual(['1900年', '2026年', 127]);
    expect(day('2026-12-01').getAttribute('aria-pressed')).toBe('true');
    expect(day(TODAY).getAttribute('aria-label')).toBe('2026年12月21日，星期一');
    expect(panel()!.textContent).toContain('可选择 1900 至 2026 年');
  });

  it.each([
    { name: 'ArrowUp stops at min', from: '1900-01-03', key: 'ArrowUp', expected: '1900-01-01' },
    { name: 'ArrowRight stays on the last selectable day', from: '2100-12-31', key: 'ArrowRight', expected: '2100-12-31' },
    { name: 'ArrowDown stops at max', from: '2100-12-28', key: 'ArrowDown', expected: '2100-12-31' },
    { name: 'ArrowLeft goes back a day', from: '2024-03-01', key: 'ArrowLeft', expected: '2024-02-29' },
  ])('$name', async ({ from, key: name, expected }) => {
    await open_picker({ modelValue: from });
    key(day(from), name);
    await vi.waitFor(() => expect(document.activeElement).toBe(day(expected)));
    expect(select('选择月份').value).toBe(String(Number(expected.slice(5, 7))));
  });

  it('a year whose shown month has no selectable day jumps to its first selectable month', async () => {
    await open_picker({ modelValue: '2023-08-15', max: '2024-05-10' });
    select('选择年份').value = '2024';
    select('选择年份').dispatchEvent(new Event('change'));
    await vi.waitFor(() => expect(select('选择月份').value).toBe('1'));
    expect(day('2024-01-01')).not.toBeNull();
    const disabled = [...select('选择月份').options].filter((o) => o.disabled).map((o) => o.value);
    expect(disabled).toEqual(['6', '7', '8', '9', '10', '11', '12']);
    select('选择年份').value = '2020';
    select('选择年份').dispatchEvent(new Event('change'));
    await vi.waitFor(() => expect(select('选择年份').value).toBe('2020'));
    expect(select('选择月份').value).toBe('1');
  });

  it('picks a day or today, emits it, closes and gives the focus back', async () => {
    const picker = await open_picker({ modelValue: '2024-05-10' });
    day('2024-05-20').click();
    await vi.waitFor(() => expect(panel()).toBeNull());
    expect(document.activeElement).toBe(picker.find('button').element);
    await picker.find('button').trigger('click');
    await vi.waitFor(() => expect(panel()).not.toBeNull());
    today_button().click();
    await vi.waitFor(() => expect(panel()).toBeNull());
    expect(picker.emitted('update:modelValue')).toEqual([['2024-05-20'], [TODAY]]);
  });

  it('disables "今天" when today lies outside the range', async () => {
    const picker = await open_picker({ modelValue: '', min: '2027-01-01' });
    expect(today_button().disabled).toBe(true);
    today_button().click();
    expect(picker.emitted('update:modelValue')).toBeUndefined();
  });

  it('Escape closes only the panel and returns the focus to the trigger', async () => {
    const enclosing = vi.fn();
    document.addEventListener('keydown', enclosing);
    try {
      const picker = await open_picker({ modelValue: '2024-05-10' });
      key(document.activeElement!, 'Escape');
      await vi.waitFor(() => expect(panel()).toBeNull());
      expect(enclosing).not.toHaveBeenCalled();
      expect(document.activeElement).toBe(picker.find('button').element);
      key(picker.find('button').element, 'Escape');
      expect(enclosing).toHaveBeenCalledTimes(1);
    } finally {
      document.removeEventListener('keydown', enclosing);
    }
  });

  it('a focus move outside closes without taking the focus', async () => {
    const outside = document.createElement('input');
    document.body.append(outside);
    try {
      const picker = await open_picker({ modelValue: '2024-05-10' });
      outside.focus();
      await vi.waitFor(() => expect(panel()).toBeNull());
      expect(document.activeElement).toBe(outside);
      expect(picker.emitted('update:modelValue')).toBeUndefined();
    } finally {
      outside.remove();
    }
  });

  it.each([
    { name: 'above a trigger near the bottom', top: 700, expected: { top: '302px', left: '100px', width: '360px' } },
    { name: 'below a trigger with room under it', top: 100, expected: { top: '140px', left: '100px', width: '360px' } },
  ])('opens $name', async ({ top, expected }) => {
    vi.spyOn(window, 'innerHeight', 'get').mockReturnValue(800);
    vi.spyOn(window, 'innerWidth', 'get').mockReturnValue(1000);
    const picker = mount_picker({ modelValue: '2024-05-10' });
    const trigger = picker.find('button').element;
    vi.spyOn(trigger, 'getBoundingClientRect').mockReturnValue(new DOMRect(100, top, 200, 32));
    await picker.find('button').trigger('click');
    await vi.waitFor(() => expect(panel()?.style.top).toBe(expected.top));
    expect(panel()!.style.left).toBe(expected.left);
    expect(panel()!.style.width).toBe(expected.width);
  });

  it('follows a new range while open when the shown month leaves it', async () => {
    const picker = await open_picker({ modelValue: '2026-12-01', label: '选择出生日期' });
    await picker.setProps({ max: '2026-11-15' });
    await vi.waitFor(() => expect(select('选择月份').value).toBe('11'));
    expect(day('2026-11-16').disabled).toBe(true);
    await picker.setProps({ max: '2100-12-31', modelValue: '2026-11-03' });
    expect(select('选择月份').value).toBe('11');
  });

  it('takes its panel away when removed while open', async () => {
    const picker = await open_picker({ modelValue: '2024-05-10' });
    picker.unmount();
    wrapper = null;
    expect(panel()).toBeNull();
  });
});
