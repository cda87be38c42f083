import { afterEach, describe, expect, it, vi } from 'vitest';
import { mount, type VueWrapper } from '@vue/test-utils';
import App from '../../src/App.vue';
import { NOTIFICATIONS_KEY, with_texts, type AppNotification } from '../../src/platform/update_notices';
import { FakeBridge, flush } from '../support/fake_bridge';

let wrapper: VueWrapper | null = null;

afterEach(() => {
  wrapper?.unmount();
  wrapper = null;
  FakeBridge.uninstall();
  document.body.innerHTML = '';
  localStorage.clear();
});

function notices(count: number, read = false): AppNotification[] {
  return Array.from({ length: count }, (_, i) =>
    with_texts({
      id: `app-update:0.8.${i}`,
      type: 'app-update',
      createdAt: new Date(2026, 11, 1, 8, i).toISOString(),
      read,
      updateInfo: { currentVersion: '0.7.16', latestVersion: `0.8.${i}`, body: `说明 ${i}`, checkedAt: '2026-12-01T00:00:00.000Z' },
    }),
  );
}

async function start(stored: AppNotification[]) {
  localStorage.setItem(NOTIFICATIONS_KEY, JSON.stringify(stored));
  const bridge = new FakeBridge().install();
  bridge.responders['plugin:updater|check'] = () => null;
  wrapper = mount(App, { attachTo: document.body });
  await flush();
  return bridge;
}

const bell = () => wrapper!.find('button[aria-label="通知"]');
const list = () => document.querySelector('[aria-label="通知列表"]');
const list_button = (text: string) =>
  [...list()!.querySelectorAll('button')].find((b) => b.textContent?.trim() === text) as HTMLButtonElement;

describe('AppNotificationCenter', () => {
  const badges: { name: string; unread: number; badge: string | null }[] = [
    { name: 'no unread notice', unread: 0, badge: null },
    { name: 'three unread notices', unread: 3, badge: '3' },
    { name: 'more than 99 unread notices', unread: 100, badge: '99+' },
  ];
  it.each(badges)('the bell with $name', async ({ unread, badge }) => {
    await start(notices(unread));
    const shown = bell().find('.notice-badge');
    expect(shown.exists() ? shown.text() : null).toBe(badge);
  });

  it('lists the notices newest first with their local time, and marks all read', async () => {
    await start([...notices(2), ...notices(1, true).map((n) => ({ ...n, id: 'app-update:0.7.99', createdAt: '2026-01-01T00:00:00.000Z' }))]);
    await bell().trigger('click');
    await flush();
    expect(list()!.textContent).toContain('2 条未读');
    const titles = [...list()!.querySelectorAll('.notice-title')].map((t) => t.textContent);
    expect(titles[0]).toBe('发现新版本 0.8.0');
    expect(list()!.textContent).toContain('2026-12-01 08:00');
    list_button('全部已读').click();
    await flush();
    expect(list()!.textContent).toContain('全部已读');
    expect(list_button('全部已读').disabled).toBe(true);
    expect((JSON.parse(localStorage.getItem(NOTIFICATIONS_KEY)!) as AppNotification[]).every((n) => n.read)).toBe(true);
  });

  it('opening a notice closes the list and shows its dialog with the rendered notes', async () => {
    await start(notices(1));
    await bell().trigger('click');
    await flush();
    (list()!.querySelector('.notice-item') as HTMLButtonElement).click();
    await flush();
    expect(list()).toBeNull();
    const dialog = document.querySelector('.update-dialog')!;
    expect(dialog.querySelector('h2')!.textContent).toBe('发现新版本');
    expect(dialog.textContent).toContain('v0.7.16');
    expect(dialog.textContent).toContain('v0.8.0');
    await vi.waitFor(() => expect(dialog.querySelector('.update-notes')!.textContent).toContain('说明 0'));
    expect(bell().find('.notice-badge').exists()).toBe(false);
  });

  it('an installed notice says so and offers no install', async () => {
    await start(notices(1).map((n) => with_texts({ ...n, updateInfo: { ...n.updateInfo, latestVersion: '0.7.16' } })));
    await bell().trigger('click');
    await flush();
    expect(list()!.querySelector('.notice-title')!.textContent).toBe('已更新到 0.7.16');
    (list()!.querySelector('.notice-item') as HTMLButtonElement).click();
    await flush();
    const dialog = document.querySelector('.update-dialog')!;
    expect(dialog.querySelector('h2')!.textContent).toBe('已安装此版本');
    expect(dialog.textContent).toContain('当前客户端已更新到该版本，无需重复更新。');
    const install = [...dialog.querySelectorAll('button')].find((b) => b.textContent?.includes('立即更新'))!;
    expect(install.disabled).toBe(true);
  });

  it('an empty list says 暂无通知 with both list buttons disabled, and Escape closes it', async () => {
    await start([]);
    await bell().trigger('click');
    await flush();
    expect(list()!.textContent).toContain('暂无通知');
    expect(list_button('全部已读').disabled).toBe(true);
    expect(list_button('清空已读').disabled).toBe(true);
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    await flush();
    expect(list()).toBeNull();
  });
});

describe('the update flow through the shell', () => {
  it('the check at start shows the notice; its dialog downloads with progress, installs, restarts and marks it installed', async () => {
    const bridge = new FakeBridge().install();
    bridge.responders['plugin:updater|check'] = () => ({ rid: 9, currentVersion: '0.7.16', version: '0.7.18', date: null, body: '修复了备份' });
    bridge.held.add('plugin:updater|download_and_install');
    bridge.responders['plugin:process|restart'] = () => null;
    wrapper = mount(App, { attachTo: document.body });
    await vi.waitFor(() => expect(bell().find('.notice-badge').exists()).toBe(true));

    await bell().trigger('click');
    await flush();
    (list()!.querySelector('.notice-item') as HTMLButtonElement).click();
    await flush();
    const dialog = () => document.querySelector('.update-dialog')!;
    await vi.waitFor(() => expect(dialog().querySelector('.update-notes')!.textContent).toContain('修复了备份'));
    const action = (text: string) => [...dialog().querySelectorAll('button')].find((b) => b.textContent?.includes(text))!;
    action('立即更新').click();
    await flush();
    expect(action('正在更新').disabled).toBe(true);
    expect(action('暂不更新').disabled).toBe(true);

    const [call] = bridge.named('plugin:updater|download_and_install');
    expect(call!.args).toMatchObject({ rid: 9 });
    const channel = bridge.callbacks.get(call!.args.onEvent as number)!;
    channel({ event: 'Started', data: { contentLength: 1000 } });
    channel({ event: 'Progress', data: { chunkLength: 400 } });
    await flush();
    expect(dialog().textContent).toContain('正在下载更新');
    expect(dialog().querySelector('[role="progressbar"]')!.getAttribute('aria-valuenow')).toBe('40');
    channel({ event: 'Progress', data: { chunkLength: 600 } });
    channel({ event: 'Finished' });
    await flush();
    expect(dialog().textContent).toContain('更新安装完成，正在重启');
    bridge.answer('plugin:updater|download_and_install', null);
    await flush();
    expect(bridge.named('plugin:process|restart')).toHaveLength(1);
    const [stored] = JSON.parse(localStorage.getItem(NOTIFICATIONS_KEY)!) as AppNotification[];
    expect(stored).toMatchObject({ title: '已更新到 0.7.18', read: true, updateInfo: { installed: true } });
  });
});

// The collapsed sidebar names its icon buttons by one tooltip, which assistive technology must find.
describe('the collapsed sidebar', () => {
  it.each([
    { name: 'the bell', button: 'button[aria-label="通知"]', label: '通知' },
    { name: 'the refresh button', button: '.sidebar-refresh', label: '回到今天并同步数据' },
  ])('ties $name to the tooltip that names it', async ({ button, label }) => {
    localStorage.setItem('tessoly:sidebar-collapsed', 'true');
    await start([]);
    const target = document.querySelector<HTMLButtonElement>(button)!;
    target.focus();
    target.dispatchEvent(new FocusEvent('focusin', { bubbles: true }));
    await flush();
    const tooltip = document.querySelector('[role="tooltip"]')!;
    expect(tooltip.textContent?.trim()).toBe(label);
    expect(target.getAttribute('aria-describedby')).toBe(tooltip.id);
  });
});
