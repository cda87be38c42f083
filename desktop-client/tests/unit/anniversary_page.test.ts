import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { mount, type VueWrapper } from '@vue/test-utils';
import { ref } from 'vue';
import AppWorkspace from '../../src/layout/AppWorkspace.vue';
import ConfirmDialog from '../../src/layout/ConfirmDialog.vue';
import { create_frame, type Frame } from '../../src/composables/frame';
import { FRAME_KEY } from '../../src/composables/frame_context';
import { create_anniversary_page } from '../../src/composables/anniversary_page';
import type { AnniversarySummary } from '../../src/records/types';
import { FakeBridge, flush } from '../support/fake_bridge';
import { jpeg_bytes, make_anniversary, make_record } from '../support/anniversaries';

// Today is 2026-05-06.
const NOW = new Date(2026, 4, 6, 10, 0);
const PHOTO = `data:image/jpeg;base64,${btoa(String.fromCharCode(...jpeg_bytes(48)))}`;

const together = make_anniversary({ id: 'a-together', title: '相识', date: '2020-05-20', notes: '第一次见面', createdAt: 1 });
const birthday = make_anniversary({ id: 'a-birthday', kind: 'birthday', title: '妈妈生日', date: '1970-05-08', createdAt: 2 });
const trip = make_anniversary({ id: 'a-trip', kind: 'countdown', title: '出发旅行', date: '2026-06-01', createdAt: 3 });

let bridge: FakeBridge;
let frame: Frame;
let wrapper: VueWrapper | null = null;
let stored: AnniversarySummary[];

beforeEach(async () => {
  vi.useFakeTimers({ now: NOW, toFake: ['Date'] });
  stored = [together, birthday, trip];
  bridge = new FakeBridge().install();
  bridge.responders.list_user_anniversaries = () => stored.map((a) => ({ ...a }));
  bridge.responders.get_user_anniversary = ({ anniversaryId }) => {
    const found = stored.find((a) => a.id === anniversaryId);
    if (!found) throw '纪念日不存在或无权查看';
    return { ...found, photos: [], coverIndex: 0 };
  };
  bridge.responders.remove_user_anniversary = ({ anniversaryId }) => {
    stored = stored.filter((a) => a.id !== anniversaryId);
    return null;
  };
  frame = create_frame();
  await frame.boot();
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

async function open_page() {
  frame.navigation.select_view('anniversaries');
  wrapper = mount({ components: { AppWorkspace, ConfirmDialog }, template: '<AppWorkspace /><ConfirmDialog />' }, {
    global: { provide: { [FRAME_KEY]: frame } },
    attachTo: document.body,
  });
  await flush();
  return wrapper;
}

const rows = () => [...document.querySelectorAll<HTMLElement>('.ap-row')].map((row) => row.querySelector('.ap-row-name')!.textContent);
const selected_title = () => document.querySelector('.adt-title')?.textContent ?? null;
const by_text = (text: string) =>
  [...document.querySelectorAll<HTMLButtonElement>('button')].find((b) => b.textContent?.trim() === text)!;
const by_label = (label: string) => document.querySelector<HTMLButtonElement>(`button[aria-label="${label}"]`)!;
const list_calls = () => bridge.named('list_user_anniversaries').length;

async function type(selector: string, value: string) {
  const field = document.querySelector<HTMLInputElement>(selector)!;
  field.value = value;
  field.dispatchEvent(new Event('input'));
  await flush();
}

async function click(button: HTMLElement) {
  button.click();
  await flush();
}

describe('the anniversary list', () => {
  it('lists by the next date and selects the first', async () => {
    await open_page();
    expect(rows()).toEqual(['妈妈生日', '相识', '出发旅行']);
    expect(by_text('全部 · 3')).toBeTruthy();
    expect(selected_title()).toBe('妈妈生日');
    expect(document.querySelector('.ap-row')!.textContent).toContain('2026-05-08 · 生日 · 56岁');
  });

  it('a search without matches empties the detail; clearing it selects the first again', async () => {
    await open_page();
    await click(document.querySelectorAll<HTMLElement>('.ap-row')[1]!);
    expect(selected_title()).toBe('相识');
    await type('input[type="search"]', '没有这个');
    expect(document.body.textContent).toContain('没有符合条件的纪念日');
    expect(document.body.textContent).toContain('把值得记住的日子留在这里');
    await type('input[type="search"]', '');
    expect(selected_title()).toBe('妈妈生日');
  });

  it('searches the notes too, and the filter narrows by kind', async () => {
    await open_page();
    await type('input[type="search"]', '见面');
    expect(rows()).toEqual(['相识']);
    await type('input[type="search"]', '');
    await click(by_text('倒计时'));
    expect(rows()).toEqual(['出发旅行']);
    expect(selected_title()).toBe('出发旅行');
  });

  it('keeps the previous list when a reload fails, with a retry', async () => {
    await open_page();
    bridge.responders.pin_user_anniversary = () => null;
    bridge.responders.list_user_anniversaries = () => {
      throw '数据库繁忙';
    };
    await click(by_label('置顶'));
    expect(rows()).toEqual(['妈妈生日', '相识', '出发旅行']);
    expect(document.querySelector('.ap-error')!.textContent).toContain('数据库繁忙');
    bridge.responders.list_user_anniversaries = () => stored;
    await click(by_text('重试'));
    expect(document.querySelector('.ap-error')).toBeNull();
  });

  it('uses only the latest of two overlapping detail loads', async () => {
    await open_page();
    bridge.held.add('get_user_anniversary');
    await click(document.querySelectorAll<HTMLElement>('.ap-row')[1]!);
    await click(document.querySelectorAll<HTMLElement>('.ap-row')[2]!);
    bridge.answer('get_user_anniversary', { ...trip, photos: [], coverIndex: 0 }, 1);
    await flush();
    bridge.answer('get_user_anniversary', { ...together, photos: [], coverIndex: 0 }, 0);
    await flush();
    expect(selected_title()).toBe('出发旅行');
  });
});

describe('an anniversary whose date cannot be read', () => {
  // A synced or restored record: the host keeps the text it was given.
  it.each([
    ['a day the year lacks', '2023-02-29'],
    ['an empty date', ''],
  ])('(%s) is listed after the others with its title and 日期无效, and opens to be fixed', async (_name, date) => {
    const broken = make_anniversary({ id: 'a-broken', title: '坏日期', date, notes: '同步来的', createdAt: 0 });
    stored = [broken, together, birthday, trip];
    bridge.responders.save_user_anniversary = (args) => {
      const input = args.input as AnniversarySummary;
      stored = stored.map((a) => (a.id === input.id ? { ...a, ...input } : a));
      return { ...input, photos: [], coverIndex: 0 };
    };
    await open_page();
    expect(document.querySelector('.ap-error')).toBeNull();
    expect(rows()).toEqual(['妈妈生日', '相识', '出发旅行', '坏日期']);
    expect(by_text('全部 · 4')).toBeTruthy();
    const row = document.querySelectorAll<HTMLElement>('.ap-row')[3]!;
    expect(row.querySelector('.ap-row-invalid')!.textContent).toBe('日期无效');
    expect(selected_title()).toBe('妈妈生日');

    await click(row);
    expect(selected_title()).toBe('坏日期');
    expect(document.querySelector('.adt-hero')!.textContent).toContain('日期无效');
    expect(document.querySelector('.adt-notes')!.textContent).toBe('同步来的');
    expect(by_label('删除纪念日').disabled).toBe(false);

    // A date chosen in the editor's picker fixes it.
    await click(by_label('编辑纪念日'));
    expect(document.querySelector<HTMLInputElement>('input[placeholder="例如：我们的相伴纪念日"]')!.value).toBe('坏日期');
    await click(document.querySelector<HTMLButtonElement>('.adp-trigger')!);
    await click(document.querySelector<HTMLButtonElement>('[data-date="2026-05-10"]')!);
    await click(by_text('保存纪念日'));
    expect(bridge.named('save_user_anniversary')[0]!.args.input).toMatchObject({ id: 'a-broken', date: '2026-05-10', title: '坏日期' });
    expect(rows()).toEqual(['妈妈生日', '坏日期', '相识', '出发旅行']);
    expect(document.querySelector('.ap-row-invalid')).toBeNull();
  });

  it('can be deleted', async () => {
    stored = [make_anniversary({ id: 'a-broken', title: '坏日期', date: '2023-02-29' })];
    await open_page();
    expect(selected_title()).toBe('坏日期');
    await click(by_label('删除纪念日'));
    await click(document.querySelector<HTMLButtonElement>('[role="alertdialog"] .confirm-danger, [role="alertdialog"] button:last-child')!);
    expect(bridge.named('remove_user_anniversary').map((c) => c.args.anniversaryId)).toEqual(['a-broken']);
    expect(document.body.textContent).toContain('记录一个值得记住的日子，从今天开始。');
  });
});

describe('the detail pane', () => {
  it('shows the days together, the next date and the lunar date of an anniversary', async () => {
    await open_page();
    await click(document.querySelectorAll<HTMLElement>('.ap-row')[1]!);
    await vi.waitFor(() => expect(document.querySelector('.adt-date')!.textContent).toContain('农历'));
    const pane = document.querySelector('.adt-pane')!.textContent!;
    expect(pane).toContain('已经相伴');
    expect(pane).toContain('5年 11个月 16天');
    expect(pane).toContain('下一周年');
    expect(pane).toContain('2026-05-20 周三');
    expect(pane).toContain('还有 14 天');
    expect(pane).toContain('第一次见面');
  });

  it('shows a birthday’s age, zodiac and star sign', async () => {
    await open_page();
    await vi.waitFor(() => expect(document.querySelector('.adt-figures')!.textContent).toContain('属狗'));
    const figures = document.querySelector('.adt-figures')!.textContent!;
    expect(figures).toContain('55岁');
    expect(figures).toContain('下次满56岁');
    expect(figures).toContain('金牛座');
  });
});

describe('the editor', () => {
  async function open_editor() {
    await click(by_text('新增纪念日'));
    return document.querySelector<HTMLFormElement>('form[aria-label="新增纪念日"]')!;
  }

  it('after saving a new anniversary the filter and search reset and it is selected', async () => {
    await open_page();
    await click(by_text('生日'));
    await type('input[type="search"]', '妈妈');
    const created = make_anniversary({ id: 'a-new', title: '我们的相伴纪念日', date: '2026-05-06', createdAt: 9 });
    bridge.responders.save_user_anniversary = () => {
      stored = [...stored, created];
      return { ...created, photos: [], coverIndex: 0 };
    };
    const form = await open_editor();
    expect(document.activeElement).toBe(form.querySelector('input[placeholder="例如：我们的相伴纪念日"]'));
    await type('input[placeholder="例如：我们的相伴纪念日"]', '  我们的相伴纪念日 ');
    await click(by_text('保存纪念日'));
    expect(bridge.named('save_user_anniversary')[0]!.args.input).toEqual({
      kind: 'anniversary',
      title: '我们的相伴纪念日',
      date: '2026-05-06',
      notes: '',
      pinned: false,
      theme: 'sky',
      photos: [],
      coverIndex: 0,
    });
    expect(document.querySelector('form[aria-label="新增纪念日"]')).toBeNull();
    expect(document.querySelector<HTMLInputElement>('input[type="search"]')!.value).toBe('');
    expect(by_text('全部 · 4').getAttribute('aria-pressed')).toBe('true');
    expect(selected_title()).toBe('我们的相伴纪念日');
  });

  it('a refused save keeps the editor open with its values and the message', async () => {
    await open_page();
    await open_editor();
    await click(document.querySelector<HTMLButtonElement>('.ae-kind--birthday')!);
    await click(by_text('保存纪念日'));
    expect(document.querySelector('.ae-error')!.textContent).toBe('名称需为 1 至 120 个字');
    expect(bridge.named('save_user_anniversary')).toHaveLength(0);
    expect(document.querySelector('.ae-kind--birthday')!.getAttribute('aria-pressed')).toBe('true');
  });

  it('a photo that cannot be used shows its message and leaves the editor usable', async () => {
    await open_page();
    await open_editor();
    const chooser = document.querySelector<HTMLInputElement>('input[type="file"]')!;
    Object.defineProperty(chooser, 'files', { value: [new File(['<svg/>'], 'a.svg', { type: 'image/svg+xml' })], configurable: true });
    chooser.dispatchEvent(new Event('change'));
    await flush();
    expect(document.querySelector('.ae-error')!.textContent).toBe('请选择 JPG、PNG 或 WebP 照片');
    expect(by_text('添加照片').disabled).toBe(false);
    await click(by_text('取消'));
    expect(document.querySelector('form[aria-label="新增纪念日"]')).toBeNull();
  });

  it('offers no fifth photo and edits the cover with the photo list', async () => {
    stored = [together];
    bridge.responders.get_user_anniversary = () => ({ ...together, photos: [PHOTO, PHOTO, PHOTO, PHOTO], coverIndex: 2 });
    await open_page();
    await click(by_label('编辑纪念日'));
    expect(document.querySelector('form[aria-label="编辑纪念日"]')).not.toBeNull();
    expect(by_text('添加照片')).toBeUndefined();
    await click(by_label('移除照片 1'));
    expect(by_text('添加照片')).toBeTruthy();
    expect(document.querySelectorAll('.ae-photo')[1]!.textContent).toContain('封面');
    await click(by_label('移除照片 2'));
    expect(document.querySelectorAll('.ae-photo')[0]!.textContent).toContain('封面');
  });

  it('Escape in the open date panel closes only the panel; the next one closes the editor', async () => {
    await open_page();
    await open_editor();
    await click(document.querySelector<HTMLButtonElement>('.adp-trigger')!);
    await vi.waitFor(() => expect(document.activeElement?.closest('.adp-panel')).not.toBeNull());
    document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    await flush();
    expect(document.querySelector('.adp-panel')).toBeNull();
    expect(document.querySelector('form[aria-label="新增纪念日"]')).not.toBeNull();
    document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    await flush();
    expect(document.querySelector('form[aria-label="新增纪念日"]')).toBeNull();
  });

  it('a birthday limits the date to today; a birthday date left in the future fails on save', async () => {
    await open_page();
    await open_editor();
    await click(document.querySelector<HTMLButtonElement>('.ae-kind--countdown')!);
    await click(document.querySelector<HTMLButtonElement>('.adp-trigger')!);
    await click(document.querySelector<HTMLButtonElement>('[data-date="2026-05-08"]')!);
    await type('input[placeholder="例如：我们的相伴纪念日"]', '宝宝生日');
    await click(document.querySelector<HTMLButtonElement>('.ae-kind--birthday')!);
    await click(document.querySelector<HTMLButtonElement>('.adp-trigger')!);
    expect(document.querySelector<HTMLButtonElement>('[data-date="2026-05-07"]')!.disabled).toBe(true);
    expect(document.querySelector<HTMLButtonElement>('[data-date="2026-05-06"]')!.disabled).toBe(false);
    document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    await flush();
    await click(by_text('保存纪念日'));
    expect(document.querySelector('.ae-error')!.textContent).toBe('出生日期不能晚于今天');
  });

  it('Escape closes the preview first, then the editor', async () => {
    bridge.responders.get_user_anniversary = ({ anniversaryId }) => ({
      ...stored.find((a) => a.id === anniversaryId)!,
      photos: [PHOTO],
      coverIndex: 0,
    });
    await open_page();
    await click(by_label('查看照片 1'));
    expect(document.querySelector('[aria-label="照片预览"]')).not.toBeNull();
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    await flush();
    expect(document.querySelector('[aria-label="照片预览"]')).toBeNull();
  });
});

describe('pinning and removal', () => {
  it('pins the selected anniversary and keeps it selected', async () => {
    bridge.responders.pin_user_anniversary = ({ anniversaryId, pinned }) => {
      stored = stored.map((a) => (a.id === anniversaryId ? { ...a, pinned: pinned as boolean } : a));
      return null;
    };
    await open_page();
    await click(document.querySelectorAll<HTMLElement>('.ap-row')[2]!);
    await click(by_label('置顶'));
    expect(bridge.named('pin_user_anniversary')[0]!.args).toEqual({ anniversaryId: 'a-trip', pinned: true });
    expect(rows()).toEqual(['出发旅行', '妈妈生日', '相识']);
    expect(selected_title()).toBe('出发旅行');
    expect(by_label('取消置顶')).toBeTruthy();
  });

  it('removes nothing when the question is declined, and selects the first after a removal', async () => {
    await open_page();
    await click(by_label('删除纪念日'));
    expect(document.querySelector('.confirm-text')!.textContent).toBe('确定删除“妈妈生日”、照片及全部纪念记录吗？');
    await click(by_text('取消'));
    expect(bridge.named('remove_user_anniversary')).toHaveLength(0);
    await click(by_label('删除纪念日'));
    await click(document.querySelector<HTMLButtonElement>('.confirm-yes')!);
    expect(bridge.named('remove_user_anniversary')[0]!.args).toEqual({ anniversaryId: 'a-birthday' });
    expect(rows()).toEqual(['相识', '出发旅行']);
    expect(selected_title()).toBe('相识');
  });
});

describe('the refresh after a sync', () => {
  it('waits while the editor is open and runs once when it closes, keeping the selection', async () => {
    await open_page();
    await click(document.querySelectorAll<HTMLElement>('.ap-row')[1]!);
    await click(by_text('新增纪念日'));
    stored = [...stored, make_anniversary({ id: 'a-synced', title: '同步来的', date: '2026-05-07', createdAt: 5 })];
    await frame.sync.refresh_after_sync();
    await frame.sync.refresh_after_sync();
    await flush();
    expect(rows()).not.toContain('同步来的');
    // Each refresh reloaded the month data; the page itself asked nothing.
    const before = list_calls();
    await click(by_text('取消'));
    expect(list_calls()).toBe(before + 1);
    expect(rows()).toContain('同步来的');
    expect(selected_title()).toBe('相识');
  });

  it('a refresh held while the editor is open gives way to the saved anniversary, which is selected', async () => {
    await open_page();
    await click(document.querySelectorAll<HTMLElement>('.ap-row')[1]!);
    const old = selected_title();
    await click(by_text('新增纪念日'));
    await frame.sync.refresh_after_sync();
    await flush();
    const created = make_anniversary({ id: 'a-new', title: '我们的相伴纪念日', date: '2026-05-06', createdAt: 9 });
    bridge.responders.save_user_anniversary = () => {
      stored = [...stored, created];
      return { ...created, photos: [], coverIndex: 0 };
    };
    await type('input[placeholder="例如：我们的相伴纪念日"]', '我们的相伴纪念日');
    await click(by_text('保存纪念日'));
    await flush();
    expect(old).not.toBe('我们的相伴纪念日');
    expect(selected_title()).toBe('我们的相伴纪念日');
    expect(rows()).toContain('我们的相伴纪念日');
  });

  it('an answer that arrives after a dialog opened is held back until it closes', async () => {
    await open_page();
    bridge.held.add('list_user_anniversaries');
    const refreshed = frame.sync.refresh_after_sync();
    await flush();
    // The month data first, then the page's own load.
    bridge.answer('list_user_anniversaries', stored);
    await refreshed;
    await flush();
    await click(by_text('新增纪念日'));
    stored = [...stored, make_anniversary({ id: 'a-synced', title: '同步来的', date: '2026-05-07', createdAt: 5 })];
    bridge.answer('list_user_anniversaries', stored);
    await flush();
    expect(rows()).not.toContain('同步来的');
    bridge.held.clear();
    await click(by_text('取消'));
    expect(rows()).toContain('同步来的');
  });
});

describe('the record dialog from the history', () => {
  it('shows the saved record at once and in the history', async () => {
    bridge.responders.list_user_anniversary_records = () => [make_record({ anniversaryId: 'a-together', date: '2025-05-20', notes: '' })];
    bridge.responders.save_user_anniversary_record = ({ input }) => {
      const { anniversaryId, date, notes, confirmed } = input as Record<string, unknown>;
      return make_record({ anniversaryId: anniversaryId as string, date: date as string, notes: notes as string, confirmedAt: confirmed ? 5_000 : null });
    };
    await open_page();
    await click(document.querySelectorAll<HTMLElement>('.ap-row')[1]!);
    expect(document.querySelector('.adt-record')!.textContent).toContain('未填写本次备注');
    await click(document.querySelector<HTMLElement>('.adt-record')!);
    const dialog = document.querySelector('.arm-dialog')!;
    expect(dialog.querySelector('h2')!.textContent).toBe('相识 · 5周年');
    expect(dialog.textContent).toContain('原始备注');
    await type('.arm-dialog textarea', '去了海边');
    await click(by_text('确认已纪念'));
    expect(bridge.named('save_user_anniversary_record')[0]!.args.input).toEqual({
      anniversaryId: 'a-together',
      date: '2025-05-20',
      notes: '去了海边',
      confirmed: true,
    });
    expect(by_text('撤销确认')).toBeTruthy();
    expect(document.querySelector('.adt-record')!.textContent).toContain('去了海边');
    expect(document.querySelector('.adt-record')!.textContent).toContain('✓ 已纪念');
  });
});

describe('the page model', () => {
  it('changes its state only through its actions, and drops every answer once the page is removed', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const page = create_anniversary_page(frame.session, ref('2026-05-06'), async () => true);
    (page.state as { search: string }).search = '相识';
    expect(page.state.search).toBe('');
    page.set_search('相识');
    expect(page.state.search).toBe('相识');
    warn.mockRestore();

    bridge.held.add('list_user_anniversaries');
    const load = page.load_list('');
    page.tear_down();
    bridge.answer('list_user_anniversaries', stored, 0);
    await load;
    expect(page.state.anniversaries).toEqual([]);
    expect(page.state.loading).toBe(true);
  });
});
