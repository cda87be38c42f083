import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { mount, type VueWrapper } from '@vue/test-utils';
import AppWorkspace from '../../src/layout/AppWorkspace.vue';
import { create_frame, type Frame } from '../../src/composables/frame';
import { FRAME_KEY } from '../../src/composables/frame_context';
import { FakeBridge, flush } from '../support/fake_bridge';
import { make_anniversary, make_record } from '../support/anniversaries';
import { make_task } from '../support/tasks';

const TODAY = '2026-05-21';
const together = make_anniversary({ id: 'a1', title: '相识', date: '2020-05-20' });
const birthday = make_anniversary({ id: 'a2', kind: 'birthday', title: '妈妈生日', date: '1970-05-20', createdAt: 2 });

let bridge: FakeBridge;
let frame: Frame;
let wrapper: VueWrapper | null = null;

beforeEach(async () => {
  vi.useFakeTimers({ now: new Date(2026, 4, 21, 9), toFake: ['Date'] });
  bridge = new FakeBridge().install();
  bridge.responders.list_user_anniversaries = () => [together, birthday];
  bridge.responders.list_user_tasks = () => [make_task({ id: 't1', title: '写周报', plannedDate: '2026-05-20' })];
  bridge.responders.get_user_anniversary = ({ anniversaryId }) => ({
    ...[together, birthday].find((a) => a.id === anniversaryId)!,
    photos: [],
    coverIndex: 0,
  });
  bridge.responders.save_user_anniversary_record = ({ input }) => {
    const { anniversaryId, date, notes } = input as Record<string, string>;
    return make_record({ anniversaryId, date, notes, confirmedAt: 9_000, title: '相识', originalDate: '2020-05-20' });
  };
  frame = create_frame();
  await frame.boot();
  frame.calendar.show_month(TODAY);
  frame.navigation.select_view('month');
  wrapper = mount(AppWorkspace, { global: { provide: { [FRAME_KEY]: frame } }, attachTo: document.body });
  await flush();
});

afterEach(() => {
  wrapper?.unmount();
  wrapper = null;
  frame.dispose();
  FakeBridge.uninstall();
  document.body.innerHTML = '';
  vi.useRealTimers();
});

const cell = (date: string) => document.querySelector<HTMLElement>(`.month-cell[data-date="${date}"]`)!;
const chip = (label: string) => document.querySelector<HTMLButtonElement>(`.month-anniversary[aria-label^="${label}"]`)!;

describe('anniversaries in the month view', () => {
  it('shows the day’s anniversaries above its tasks', () => {
    const items = [...cell('2026-05-20').querySelectorAll('.month-cell-items > *')].map((item) => item.textContent!.trim());
    expect(items).toEqual(['🎂妈妈生日 · 56岁生日', '♡相识 · 6周年', expect.stringContaining('写周报')]);
  });

  it('records the occurrence from its chip, and the chip shows it as confirmed', async () => {
    chip('相识 · 6周年').click();
    await flush();
    expect(document.querySelector('.arm-dialog h2')!.textContent).toBe('相识 · 6周年');
    [...document.querySelectorAll<HTMLButtonElement>('.arm-actions button')].find((b) => b.textContent!.trim() === '确认已纪念')!.click();
    await flush();
    expect(bridge.named('save_user_anniversary_record')[0]!.args.input).toEqual({
      anniversaryId: 'a1',
      date: '2026-05-20',
      notes: '',
      confirmed: true,
    });
    expect(chip('相识 · 6周年').getAttribute('aria-label')).toBe('相识 · 6周年，已纪念');
  });

  it('a reload keeps the loaded lists when nothing changed and shows a change at once', async () => {
    bridge.responders.list_user_anniversary_records = () => [make_record({ anniversaryId: 'a1', date: '2026-05-20' })];
    await frame.month.load_month_extras();
    const { anniversaries, anniversaryRecords } = frame.month.state;
    // Every answer is parsed anew, as the host's would be.
    bridge.responders.list_user_anniversaries = () => structuredClone([together, birthday]);
    bridge.responders.list_user_anniversary_records = () => [make_record({ anniversaryId: 'a1', date: '2026-05-20' })];
    await frame.month.load_month_extras();
    expect(frame.month.state.anniversaries).toBe(anniversaries);
    expect(frame.month.state.anniversaryRecords).toBe(anniversaryRecords);

    bridge.responders.list_user_anniversaries = () => [{ ...together, title: '初见' }, birthday];
    bridge.responders.list_user_anniversary_records = () => [];
    await frame.month.load_month_extras();
    await flush();
    expect(chip('初见 · 6周年').getAttribute('aria-label')).toBe('初见 · 6周年，查看本次纪念');
    expect(frame.month.state.anniversaryRecords).toEqual([]);
  });

  it('asking for the details opens the anniversary page on that anniversary', async () => {
    chip('相识 · 6周年').click();
    await flush();
    [...document.querySelectorAll<HTMLButtonElement>('.arm-actions button')].find((b) => b.textContent!.trim() === '查看详情与照片')!.click();
    await flush();
    expect(document.querySelector('.arm-dialog')).toBeNull();
    expect(frame.navigation.state.currentView).toBe('anniversaries');
    expect(document.querySelector('.adt-title')!.textContent).toBe('相识');
  });
});
