import { afterEach, describe, expect, it, vi } from 'vitest';
import { mount, type VueWrapper } from '@vue/test-utils';
import App from '../../src/App.vue';
import { FakeBridge, flush } from '../support/fake_bridge';

let wrapper: VueWrapper | null = null;

afterEach(() => {
  wrapper?.unmount();
  wrapper = null;
  FakeBridge.uninstall();
  document.body.innerHTML = '';
  localStorage.clear();
});

const update = (version: string) => ({ rid: 7, currentVersion: '0.7.16', version, date: null, body: `说明 ${version}` });

async function open_about(bridge: FakeBridge) {
  wrapper = mount(App, { attachTo: document.body });
  await flush();
  await wrapper.find('button[aria-label="账户与应用设置"]').trigger('click');
  const entry = [...document.querySelectorAll<HTMLButtonElement>('[role="menuitem"]')].find((b) => b.textContent?.trim() === '关于Tessoly');
  entry!.click();
  await flush();
  // The check at mount has run; each test answers the next one itself.
  bridge.held.add('plugin:updater|check');
  return wrapper;
}

const check_button = () => wrapper!.findAll('button').find((b) => ['检查更新', '正在检查'].includes(b.text()))!;

describe('the about page', () => {
  it('shows the version and the first status line', async () => {
    const bridge = new FakeBridge().install();
    bridge.responders['plugin:updater|check'] = () => null;
    await open_about(bridge);
    expect(wrapper!.text()).toContain('v0.7.16');
    expect(wrapper!.text()).toContain('尚未检查更新');
  });

  const outcomes: { name: string; settle: (bridge: FakeBridge) => void; line: string; dialog: boolean }[] = [
    { name: 'no update', settle: (b) => b.answer('plugin:updater|check', null), line: '当前已经是最新版本', dialog: false },
    {
      name: 'a newer release',
      settle: (b) => b.answer('plugin:updater|check', update('0.7.18')),
      line: '发现新版本 0.7.18',
      dialog: true,
    },
    {
      name: 'a network failure',
      settle: (b) => b.fail('plugin:updater|check', 'error sending request for url (https://x.invalid/latest.json)'),
      line: '检查失败：连接更新服务失败，请稍后重试或检查当前网络',
      dialog: false,
    },
    { name: 'an empty failure', settle: (b) => b.fail('plugin:updater|check', ''), line: '检查失败：检查更新失败，请稍后重试', dialog: false },
  ];
  it.each(outcomes)('a check with $name', async ({ settle, line, dialog }) => {
    const bridge = new FakeBridge().install();
    bridge.responders['plugin:updater|check'] = () => null;
    await open_about(bridge);
    await check_button().trigger('click');
    expect(check_button().text()).toBe('正在检查');
    expect(check_button().attributes('disabled')).toBeDefined();
    expect(wrapper!.text()).toContain('正在连接更新通道…');
    // A second click while checking asks nothing more.
    await check_button().trigger('click');
    expect(bridge.pending('plugin:updater|check').length).toBe(1);
    settle(bridge);
    await vi.waitFor(() => expect(wrapper!.text()).toContain(line));
    expect(check_button().text()).toBe('检查更新');
    const heading = [...document.querySelectorAll('[role="dialog"] h2')].map((h) => h.textContent);
    expect(heading.includes('发现新版本')).toBe(dialog);
  });

  it('shows the outcome of the last check again after the page was left', async () => {
    const bridge = new FakeBridge().install();
    bridge.responders['plugin:updater|check'] = () => null;
    await open_about(bridge);
    await check_button().trigger('click');
    bridge.answer('plugin:updater|check', null);
    await vi.waitFor(() => expect(wrapper!.text()).toContain('当前已经是最新版本'));
    const nav = (label: string) => document.querySelector<HTMLButtonElement>(`nav[aria-label="主导航"] button[aria-label="${label}"]`)!;
    nav('全部事项').click();
    await flush();
    expect(wrapper!.text()).not.toContain('当前已经是最新版本');
    await wrapper!.find('button[aria-label="账户与应用设置"]').trigger('click');
    [...document.querySelectorAll<HTMLButtonElement>('[role="menuitem"]')].find((b) => b.textContent?.trim() === '关于Tessoly')!.click();
    await flush();
    expect(wrapper!.text()).toContain('当前已经是最新版本');
  });

  it('the backup buttons open the dialog in their mode', async () => {
    const bridge = new FakeBridge().install();
    bridge.responders['plugin:updater|check'] = () => null;
    await open_about(bridge);
    await wrapper!.findAll('button').find((b) => b.text() === '恢复备份')!.trigger('click');
    await flush();
    expect(document.body.textContent).toContain('从备份恢复数据');
    expect(document.querySelector('input[placeholder="再次输入备份密码"]')).toBeNull();
    (document.querySelector('.backup-cancel') as HTMLButtonElement).click();
    await flush();
    await wrapper!.findAll('button').find((b) => b.text() === '导出备份')!.trigger('click');
    await flush();
    expect(document.body.textContent).toContain('留一份安心的副本');
    expect(document.querySelector('input[placeholder="再次输入备份密码"]')).not.toBeNull();
    expect(document.activeElement?.getAttribute('placeholder')).toBe('至少 8 位');
  });
});
