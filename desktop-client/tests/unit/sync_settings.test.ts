import { afterEach, describe, expect, it } from 'vitest';
import { mount, type VueWrapper } from '@vue/test-utils';
import SyncSettings from '../../src/views/SyncSettings.vue';
import { last_sync_text, sync_state_text } from '../../src/domain/sync_texts';
import type { SyncStatus } from '../../src/records/types';
import { FakeBridge, flush, sync_status } from '../support/fake_bridge';

let wrapper: VueWrapper | null = null;

afterEach(() => {
  wrapper?.unmount();
  wrapper = null;
  FakeBridge.uninstall();
});

const SIGNED_IN_UNBOUND = { bound: false, username: 'xiaoming', remoteEmpty: null };

async function show(status: SyncStatus | null, setup: (bridge: FakeBridge) => void = () => {}) {
  const bridge = new FakeBridge().install();
  bridge.responders.sync_get_status = () => status;
  setup(bridge);
  wrapper = mount(SyncSettings, { props: { status } });
  await flush();
  return bridge;
}

const buttons = () => wrapper!.findAll('button').map((b) => b.text()).filter(Boolean);
const button = (text: string) => wrapper!.findAll('button').find((b) => b.text() === text)!;

describe('which controls each status shows', () => {
  const rows: { name: string; status: Partial<SyncStatus> | null; shows: string[]; hides: string[] }[] = [
    { name: 'no status yet', status: null, shows: ['刷新状态'], hides: ['登录服务器账号', '确认绑定', '立即同步'] },
    {
      name: 'no service configured',
      status: { configured: false, bound: false, username: '' },
      shows: ['刷新状态'],
      hides: ['登录服务器账号', '确认绑定', '立即同步'],
    },
    {
      name: 'not signed in to the service',
      status: { bound: false, username: '' },
      shows: ['登录服务器账号', '改为注册账号'],
      hides: ['确认绑定', '立即同步', '解除绑定'],
    },
    {
      name: 'signed in, not bound',
      status: SIGNED_IN_UNBOUND,
      shows: ['登录服务器账号', '改为注册账号', '确认绑定'],
      hides: ['立即同步', '继续首次上传'],
    },
    {
      name: 'a first upload pending',
      status: { ...SIGNED_IN_UNBOUND, initializing: true },
      shows: ['继续首次上传', '取消首次上传'],
      hides: ['确认绑定', '立即同步'],
    },
    { name: 'bound', status: {}, shows: ['立即同步', '解除绑定'], hides: ['登录服务器账号', '确认绑定'] },
    {
      name: 'bound, with a new sign-in needed',
      status: { needsReauth: true },
      shows: ['登录服务器账号', '立即同步', '解除绑定'],
      hides: ['改为注册账号', '确认绑定'],
    },
  ];
  it.each(rows)('$name', async ({ status, shows, hides }) => {
    await show(status && sync_status(status));
    for (const text of shows) expect(buttons()).toContain(text);
    for (const text of hides) expect(buttons()).not.toContain(text);
  });

  it('says the browser demo line only in the browser demo', async () => {
    const unconfigured = sync_status({ configured: false, bound: false, username: '' });
    await show(unconfigured);
    expect(wrapper!.text()).toContain('尚未配置同步服务');
    expect(wrapper!.text()).not.toContain('浏览器演示');
    wrapper!.unmount();
    FakeBridge.uninstall();
    wrapper = mount(SyncSettings, { props: { status: unconfigured } });
    await flush();
    expect(wrapper.text()).toContain('浏览器演示不支持服务器账号注册、登录或同步');
  });

  it('a new sign-in is asked under its own heading', async () => {
    await show(sync_status({ needsReauth: true }));
    expect(wrapper!.text()).toContain('重新登录服务器账号');
  });

  it('while syncing every action is disabled and the button says so', async () => {
    await show(sync_status({ syncing: true }));
    expect(button('正在同步…').attributes('disabled')).toBeDefined();
    expect(button('解除绑定').attributes('disabled')).toBeDefined();
    expect(button('刷新状态').attributes('disabled')).toBeDefined();
  });

  it('the details of a bound status', async () => {
    await show(sync_status({ pendingCount: 0, error: '网络连接失败', remoteEmpty: true }));
    const text = wrapper!.text();
    for (const part of ['已配置同步服务', '已绑定本机数据', '远端为空', '尚未同步', '0 项', '同步失败', '失败原因：网络连接失败']) {
      expect(text).toContain(part);
    }
    expect(wrapper!.find('.sync-note').exists()).toBe(false);
  });

  it('remote records set aside are a note beside a ready status, not a failure', async () => {
    await show(sync_status({ refusedCount: 2 }));
    expect(wrapper!.find('.sync-note').text()).toBe('有 2 条云端记录无法写入本机，已另行保存，其余数据照常同步');
    expect(wrapper!.text()).toContain('已就绪');
    expect(wrapper!.find('.sync-failure').exists()).toBe(false);
  });
});

describe('the status texts', () => {
  const rows: { name: string; status: Partial<SyncStatus>; text: string }[] = [
    { name: 'syncing wins over everything', status: { syncing: true, needsReauth: true, error: 'x', initializing: true }, text: '正在同步…' },
    { name: 'then a new sign-in', status: { needsReauth: true, error: 'x' }, text: '登录已失效，请重新登录' },
    { name: 'then an error', status: { error: 'x', initializing: true }, text: '同步失败' },
    { name: 'then a first upload', status: { initializing: true, bound: false }, text: '首次上传进行中，可继续重试' },
    { name: 'then bound', status: {}, text: '已就绪' },
    { name: 'else waiting', status: { bound: false }, text: '等待绑定' },
  ];
  it.each(rows)('$name', ({ status, text }) => expect(sync_state_text(sync_status(status))).toBe(text));

  it.each([
    [null, '尚未同步'],
    [Number.NaN, '时间未知'],
    [8.64e15 + 1, '时间未知'],
  ])('last sync %s reads %s', (at, text) => expect(last_sync_text(at)).toBe(text));

  it('a last sync time reads as the zh-CN local date and 24-hour time', () => {
    const at = new Date(2026, 11, 24, 21, 5, 9).getTime();
    expect(last_sync_text(at)).toBe(new Date(at).toLocaleString('zh-CN', { hour12: false }));
    expect(last_sync_text(at)).toContain('21:05:09');
  });
});

describe('actions', () => {
  it('signs in with the trimmed name, hands the answer up, clears the password and says 操作已完成', async () => {
    const answer = sync_status(SIGNED_IN_UNBOUND);
    const bridge = await show(sync_status({ bound: false, username: '' }), (b) => (b.responders.sync_login = () => answer));
    await wrapper!.find('input[placeholder="输入服务器账号"]').setValue('  xiaoming ');
    await wrapper!.find('input[placeholder="输入服务器账号密码"]').setValue(' pw ');
    await wrapper!.find('form').trigger('submit');
    await flush();
    expect(bridge.named('sync_login')[0]!.args).toEqual({ input: { username: 'xiaoming', password: ' pw ' } });
    expect(wrapper!.emitted('state')!.at(-1)).toEqual([answer]);
    expect((wrapper!.find('input[placeholder="输入服务器账号密码"]').element as HTMLInputElement).value).toBe('');
    expect(wrapper!.text()).toContain('操作已完成');
  });

  it('registers in register mode, and shows a refusal as it came', async () => {
    const bridge = await show(sync_status({ bound: false, username: '' }), (b) => (b.responders.sync_register = () => Promise.reject('用户名已被注册')));
    await button('改为注册账号').trigger('click');
    expect(buttons()).toContain('已有账号，去登录');
    await wrapper!.find('input[placeholder="输入服务器账号"]').setValue('xiaoming');
    await wrapper!.find('input[placeholder="输入服务器账号密码"]').setValue('pw');
    await wrapper!.find('form').trigger('submit');
    await flush();
    expect(bridge.named('sync_register').length).toBe(1);
    expect(wrapper!.find('[role="alert"]').text()).toBe('用户名已被注册');
    expect(wrapper!.text()).not.toContain('操作已完成');
  });

  it.each([
    { name: 'a host refusal', failure: '同步服务不可用', shown: '同步服务不可用' },
    { name: 'a failure of the page', failure: new Error('桥接不可用'), shown: '桥接不可用' },
    { name: 'a failure with no text', failure: new Error(''), shown: '操作失败，请稍后重试' },
  ])('a status read that fails with $name shows "$shown"', async ({ failure, shown }) => {
    await show(sync_status(), (b) => (b.responders.sync_get_status = () => Promise.reject(failure)));
    expect(wrapper!.find('[role="alert"]').text()).toBe(shown);
  });

  it('drops requests made while busy', async () => {
    const bridge = await show(sync_status(), (b) => b.held.add('sync_now'));
    await button('立即同步').trigger('click');
    await button('立即同步').trigger('click');
    await button('刷新状态').trigger('click');
    expect(bridge.named('sync_now').length).toBe(1);
    expect(bridge.named('sync_get_status').length).toBe(1);
    bridge.answer('sync_now', sync_status({ error: '网络连接失败' }));
    await flush();
    // An answer that carries an error is handed up but is no success.
    expect(wrapper!.emitted('state')!.length).toBe(2);
    expect(wrapper!.text()).not.toContain('操作已完成');
  });

  it('binding with "remote" waits for the tick, which a change of strategy clears', async () => {
    const bridge = await show(sync_status({ ...SIGNED_IN_UNBOUND, remoteEmpty: true }), (b) => (b.responders.sync_bind = () => sync_status()));
    await wrapper!.find('input[value="remote"]').setValue(true);
    expect(wrapper!.text()).toContain('我确认使用远端数据替换本机，接受本机现有数据被覆盖（远端为空，本机数据将被清空）。');
    expect(button('确认绑定').attributes('disabled')).toBeDefined();
    await wrapper!.findAll('form')[1]!.trigger('submit');
    expect(bridge.named('sync_bind').length).toBe(0);
    await wrapper!.find('input[type="checkbox"]').setValue(true);
    await wrapper!.find('input[value="merge"]').setValue(true);
    await wrapper!.find('input[value="remote"]').setValue(true);
    expect((wrapper!.find('input[type="checkbox"]').element as HTMLInputElement).checked).toBe(false);
    await wrapper!.find('input[type="checkbox"]').setValue(true);
    await wrapper!.findAll('form')[1]!.trigger('submit');
    await flush();
    expect(bridge.named('sync_bind')[0]!.args).toEqual({ strategy: 'remote' });
  });

  it('a pending first upload sends "upload" whatever was chosen, and its cancel asks first', async () => {
    const bridge = await show(sync_status({ ...SIGNED_IN_UNBOUND, initializing: true }), (b) => {
      b.responders.sync_bind = () => sync_status();
      b.responders.sync_cancel_initialization = () => sync_status({ bound: false });
    });
    await wrapper!.findAll('form')[1]!.trigger('submit');
    await flush();
    expect(bridge.named('sync_bind')[0]!.args).toEqual({ strategy: 'upload' });
    await button('取消首次上传').trigger('click');
    expect(wrapper!.text()).toContain('取消仅移除云端未发布的暂存数据');
    await button('返回').trigger('click');
    expect(wrapper!.text()).not.toContain('取消仅移除云端未发布的暂存数据');
    await button('取消首次上传').trigger('click');
    await button('确认取消首次上传').trigger('click');
    await flush();
    expect(bridge.named('sync_cancel_initialization').length).toBe(1);
    expect(wrapper!.text()).not.toContain('取消仅移除云端未发布的暂存数据');
  });

  it('unbinding asks first and runs only on 确认解除绑定', async () => {
    const bridge = await show(sync_status(), (b) => (b.responders.sync_unbind = () => sync_status({ bound: false })));
    await button('解除绑定').trigger('click');
    expect(wrapper!.text()).toContain('解除绑定将停止本机同步，本机数据继续保留。');
    await button('取消').trigger('click');
    expect(bridge.named('sync_unbind').length).toBe(0);
    await button('解除绑定').trigger('click');
    await button('确认解除绑定').trigger('click');
    await flush();
    expect(bridge.named('sync_unbind').length).toBe(1);
    expect(wrapper!.text()).toContain('操作已完成');
    expect(wrapper!.text()).not.toContain('解除绑定将停止本机同步');
  });

  it('an answer that arrives after the page went is not handed up', async () => {
    const bridge = new FakeBridge().install();
    bridge.held.add('sync_now');
    const handed: SyncStatus[] = [];
    const page = mount(SyncSettings, { props: { status: sync_status(), onState: (s: SyncStatus) => handed.push(s) } });
    await flush();
    await page.findAll('button').find((b) => b.text() === '立即同步')!.trigger('click');
    const before = handed.length;
    page.unmount();
    bridge.answer('sync_now', sync_status());
    await flush();
    expect(handed.length).toBe(before);
  });
});
