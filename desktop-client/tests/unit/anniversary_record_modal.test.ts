import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { mount, type VueWrapper } from '@vue/test-utils';
import AnniversaryRecordModal from '../../src/components/anniversary/AnniversaryRecordModal.vue';
import { make_anniversary_occurrence } from '../../src/domain/anniversary_occurrences';
import { FakeBridge, flush } from '../support/fake_bridge';
import { make_anniversary, make_record } from '../support/anniversaries';

const together = make_anniversary({ id: 'a1', title: '相识', date: '2020-05-20', notes: '第一次见面' });

let bridge: FakeBridge;
let wrapper: VueWrapper | null = null;

beforeEach(() => {
  bridge = new FakeBridge().install();
  bridge.responders.save_user_anniversary_record = ({ input }) => {
    const { anniversaryId, date, notes, confirmed } = input as Record<string, unknown>;
    return make_record({
      anniversaryId: anniversaryId as string,
      date: date as string,
      notes: String(notes).trim(),
      confirmedAt: confirmed ? 7_000 : null,
    });
  };
});

afterEach(() => {
  wrapper?.unmount();
  wrapper = null;
  FakeBridge.uninstall();
  document.body.innerHTML = '';
  vi.useRealTimers();
});

function open(date: string, record: ReturnType<typeof make_record> | null = null) {
  wrapper = mount(AnniversaryRecordModal, {
    props: { occurrence: make_anniversary_occurrence(together, date, record) },
    attachTo: document.body,
  });
  return wrapper;
}

const buttons = () => [...document.querySelectorAll<HTMLButtonElement>('.arm-actions button')].map((b) => b.textContent!.trim());
const button = (text: string) => [...document.querySelectorAll<HTMLButtonElement>('.arm-actions button')].find((b) => b.textContent!.trim() === text)!;
const textarea = () => document.querySelector<HTMLTextAreaElement>('.arm-dialog textarea')!;

describe('AnniversaryRecordModal', () => {
  it('a future occurrence is read-only until its day, when it turns editable without reopening', async () => {
    vi.useFakeTimers({ now: new Date(2026, 4, 19, 23, 59, 59, 800) });
    open('2026-05-20');
    await flush();
    expect(document.querySelector('.arm-dialog h2')!.textContent).toBe('相识 · 6周年');
    expect(document.body.textContent).toContain('当天起可以填写备注和确认，过去的日期也可补记。');
    expect(textarea().readOnly).toBe(true);
    expect(buttons()).toEqual(['查看详情与照片', '关闭']);
    await vi.advanceTimersByTimeAsync(400);
    expect(textarea().readOnly).toBe(false);
    expect(buttons()).toEqual(['查看详情与照片', '保存备注', '确认已纪念']);
  });

  it.each([
    { name: '撤销确认 sends confirmed false', confirmedAt: 5_000, click: '撤销确认', confirmed: false, after: '确认已纪念' },
    { name: '保存备注 keeps a confirmed record confirmed', confirmedAt: 5_000, click: '保存备注', confirmed: true, after: '撤销确认' },
    { name: '保存备注 keeps an open record open', confirmedAt: null, click: '保存备注', confirmed: false, after: '确认已纪念' },
    { name: '确认已纪念 confirms', confirmedAt: null, click: '确认已纪念', confirmed: true, after: '撤销确认' },
  ])('$name', async ({ confirmedAt, click, confirmed, after }) => {
    vi.useFakeTimers({ now: new Date(2026, 4, 21, 9), toFake: ['Date'] });
    const view = open('2026-05-20', make_record({ anniversaryId: 'a1', date: '2026-05-20', notes: '旧', confirmedAt }));
    await flush();
    expect(textarea().value).toBe('旧');
    textarea().value = '  新的一天 ';
    textarea().dispatchEvent(new Event('input'));
    button(click).click();
    await flush();
    expect(bridge.named('save_user_anniversary_record')[0]!.args.input).toEqual({
      anniversaryId: 'a1',
      date: '2026-05-20',
      notes: '  新的一天 ',
      confirmed,
    });
    expect(view.emitted('saved')).toHaveLength(1);
    expect(textarea().value).toBe('新的一天');
    expect(buttons()).toContain(after);
  });

  it('a refused save shows the host’s message and stays open; closing waits for a running save', async () => {
    vi.useFakeTimers({ now: new Date(2026, 4, 21, 9), toFake: ['Date'] });
    bridge.held.add('save_user_anniversary_record');
    const view = open('2026-05-20');
    await flush();
    button('确认已纪念').click();
    await flush();
    expect(button('正在保存…').disabled).toBe(true);
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    expect(view.emitted('close')).toBeUndefined();
    bridge.fail('save_user_anniversary_record', '日期与纪念日规则不匹配');
    await flush();
    expect(document.querySelector('.arm-error')!.textContent).toBe('日期与纪念日规则不匹配');
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    expect(view.emitted('close')).toHaveLength(1);
  });
});
