import { afterEach, describe, expect, it, vi } from 'vitest';
import { mount, type VueWrapper } from '@vue/test-utils';
import App from '../../src/App.vue';
import { FakeBridge, flush } from '../support/fake_bridge';

let wrapper: VueWrapper | null = null;

afterEach(() => {
  wrapper?.unmount();
  wrapper = null;
  FakeBridge.uninstall();
});

describe('App screens', () => {
  it('shows the loading screen until the boot state arrives, then the form it asks for', async () => {
    const bridge = new FakeBridge().install();
    bridge.held.add('get_boot_state');
    wrapper = mount(App);
    await flush();
    expect(wrapper.text()).toContain('正在打开Tessoly');
    bridge.answer('get_boot_state', { needsSetup: false, session: null });
    await flush();
    expect(wrapper.text()).not.toContain('正在打开Tessoly');
    expect(wrapper.text()).toContain('欢迎回来');
    expect(wrapper.text()).toContain('登录你的时光');
    expect(wrapper.find('button[type="submit"]').text()).toBe('进入Tessoly');
  });

  it('reads 正在处理 and is disabled while signing in', async () => {
    const bridge = new FakeBridge().install();
    bridge.responders.get_boot_state = () => ({ needsSetup: true, session: null });
    bridge.held.add('create_account');
    wrapper = mount(App);
    await flush();
    await wrapper.find('input[type="text"]').setValue('xiaoming');
    await wrapper.find('input[type="password"]').setValue('secret1');
    await wrapper.find('form').trigger('submit');
    const button = wrapper.find('button[type="submit"]');
    expect(button.text()).toBe('正在处理');
    expect(button.attributes('disabled')).toBeDefined();
    bridge.fail('create_account', '该用户名已存在');
    await flush();
    expect(wrapper.find('[role="alert"]').text()).toBe('该用户名已存在');
    expect(button.text()).toBe('创建并开始记录');
  });

  it('a boot state that cannot be read shows the failure and no sign-in form', async () => {
    const bridge = new FakeBridge().install();
    const message = '无法打开数据文件 /home/u/.local/share/app.tessoly.desktop/tessoly.sqlite3：file is not a database';
    bridge.responders.get_boot_state = () => {
      throw message;
    };
    wrapper = mount(App);
    await flush();
    expect(wrapper.find('[role="alert"]').text()).toBe(message);
    expect(wrapper.find('h1').text()).toBe('Tessoly无法打开');
    expect(wrapper.find('form').exists()).toBe(false);
    expect(wrapper.find('input').exists()).toBe(false);
  });

  it('outside the shell opens the workspace of the demo user', async () => {
    wrapper = mount(App);
    const shown = wrapper;
    await vi.waitFor(() => expect(shown.find('h1, h2').text()).toBe('全部事项'));
    expect(shown.find('[role="alert"]').exists()).toBe(false);
  });
});
