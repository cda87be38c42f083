// The collapsed sidebar names its icon buttons by one tooltip, which assistive technology must find.
import { afterEach, describe, expect, it } from 'vitest';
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

describe('the collapsed sidebar', () => {
  it.each([
    { name: 'the bell', button: 'button[aria-label="通知"]', label: '通知' },
    { name: 'the refresh button', button: '.sidebar-refresh', label: '回到今天并同步数据' },
  ])('ties $name to the tooltip that names it', async ({ button, label }) => {
    new FakeBridge().install();
    localStorage.setItem('tessoly:sidebar-collapsed', 'true');
    wrapper = mount(App, { attachTo: document.body });
    await flush();
    const target = document.querySelector<HTMLButtonElement>(button)!;
    target.focus();
    target.dispatchEvent(new FocusEvent('focusin', { bubbles: true }));
    await flush();
    const tooltip = document.querySelector('[role="tooltip"]')!;
    expect(tooltip.textContent?.trim()).toBe(label);
    expect(target.getAttribute('aria-describedby')).toBe(tooltip.id);
  });
});
