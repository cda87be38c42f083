import { describe, expect, inject, it } from 'vitest';
import type { Page } from 'playwright-core';
import { chromium_for_file } from './chromium';
import { bridge_calls, install_fake_shell, type FakeShellConfig } from './fake_shell';

const browser = chromium_for_file();
const baseUrl = inject('baseUrl');

async function open_app(config: FakeShellConfig, size = { width: 1360, height: 900 }, collapsed?: boolean): Promise<Page> {
  const context = await browser().newContext({ viewport: size });
  const page = await context.newPage();
  if (collapsed !== undefined) {
    await page.addInitScript((flag) => window.localStorage.setItem('tessoly:sidebar-collapsed', String(flag)), collapsed);
  }
  await install_fake_shell(page, config);
  await page.goto(baseUrl);
  return page;
}

describe('first run', () => {
  it('creates the account and opens the workspace; signing out leads to the sign-in form', async () => {
    const page = await open_app({ needsSetup: true, signedIn: false });
    await page.getByText('创建本机账号').waitFor();
    expect(await page.getByText('首次使用').isVisible()).toBe(true);
    await page.getByPlaceholder('输入用户名').fill(' xiaoming ');
    await page.getByPlaceholder('至少 6 位').pressSequentially('abc');
    await page.getByRole('button', { name: '创建并开始记录' }).click();
    expect((await bridge_calls(page)).some((c) => c.cmd === 'create_account')).toBe(false);
    await page.getByPlaceholder('至少 6 位').fill('secret1');
    await page.getByRole('button', { name: '创建并开始记录' }).click();
    await page.getByRole('heading', { name: '全部事项' }).waitFor();
    expect(await page.getByRole('navigation', { name: '主导航' }).isVisible()).toBe(true);
    const calls = await bridge_calls(page);
    expect(calls.filter((c) => c.cmd === 'create_account')).toEqual([
      { cmd: 'create_account', args: { input: { username: 'xiaoming', password: 'secret1' } } },
    ]);

    await page.getByRole('button', { name: '我的一周' }).click();
    await page.getByRole('heading', { name: '我的一周' }).waitFor();
    await page.getByRole('button', { name: '账户与应用设置' }).click();
    await page.getByRole('menuitem', { name: '退出登录' }).click();
    await page.getByText('登录你的时光').waitFor();
    expect(await page.getByText('欢迎回来').isVisible()).toBe(true);
    expect(await page.getByPlaceholder('输入用户名').inputValue()).toBe(' xiaoming ');
    expect(await page.getByPlaceholder('至少 6 位').inputValue()).toBe('');
    await page.getByPlaceholder('至少 6 位').fill('secret1');
    await page.getByRole('button', { name: '进入Tessoly' }).click();
    await page.getByRole('heading', { name: '我的一周' }).waitFor();
    await page.context().close();
  });
});

describe('sidebar', () => {
  const sidebar_box = async (page: Page) => (await page.locator('#app-sidebar').boundingBox())!;

  it.each([
    { width: 700, collapsed: false, expected: 700, toggle: false },
    { width: 701, collapsed: false, expected: 198, toggle: true },
    { width: 981, collapsed: false, expected: 238, toggle: true },
    { width: 700, collapsed: true, expected: 700, toggle: false },
    { width: 701, collapsed: true, expected: 72, toggle: true },
    { width: 981, collapsed: true, expected: 72, toggle: true },
  ])('is $expected px wide in a $width px window (collapsed flag $collapsed)', async ({ width, collapsed, expected, toggle }) => {
    const page = await open_app({ needsSetup: false, signedIn: true }, { width, height: 760 }, collapsed);
    await page.getByRole('heading', { name: '全部事项' }).waitFor();
    expect((await sidebar_box(page)).width).toBe(expected);
    expect(await page.locator('.sidebar-toggle').isVisible()).toBe(toggle);
    await page.context().close();
  });

  it('applies a stored collapsed flag once the window grows past 700 px', async () => {
    const page = await open_app({ needsSetup: false, signedIn: true }, { width: 700, height: 760 }, true);
    await page.getByRole('heading', { name: '全部事项' }).waitFor();
    expect((await sidebar_box(page)).width).toBe(700);
    await page.setViewportSize({ width: 701, height: 760 });
    await page.waitForFunction(() => document.querySelector('#app-sidebar')!.getBoundingClientRect().width === 72);
    await page.getByRole('button', { name: '展开菜单' }).click();
    expect((await sidebar_box(page)).width).toBe(198);
    expect(await page.evaluate(() => window.localStorage.getItem('tessoly:sidebar-collapsed'))).toBe('false');
    await page.context().close();
  });
});

describe('account menu', () => {
  it.each([
    { name: 'a low window, collapsed', size: { width: 760, height: 300 }, collapsed: true },
    { name: 'a wide window', size: { width: 1100, height: 720 }, collapsed: false },
    { name: 'a narrow window', size: { width: 260, height: 420 }, collapsed: false },
  ])('stays 12 px inside $name', async ({ size, collapsed }) => {
    const page = await open_app({ needsSetup: false, signedIn: true }, size, collapsed);
    await page.getByRole('button', { name: '账户与应用设置' }).click();
    const menu = page.getByRole('menu');
    await menu.waitFor();
    await page.waitForFunction(() => getComputedStyle(document.querySelector('.account-menu')!).visibility === 'visible');
    const box = (await menu.boundingBox())!;
    expect(box.x).toBeGreaterThanOrEqual(12);
    expect(box.y).toBeGreaterThanOrEqual(12);
    expect(box.x + box.width).toBeLessThanOrEqual(size.width - 12);
    expect(box.y + box.height).toBeLessThanOrEqual(Math.max(size.height - 12, 12 + box.height));
    expect(box.width).toBe(Math.min(244, size.width - 24));
    await page.keyboard.press('Escape');
    await menu.waitFor({ state: 'detached' });
    expect(await page.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toBe('账户与应用设置');
    await page.getByRole('button', { name: '账户与应用设置' }).click();
    await menu.waitFor();
    await page.mouse.click(size.width - 14, size.height - 14);
    await menu.waitFor({ state: 'detached' });
    await page.context().close();
  });
});

describe('collapsed sidebar tooltip', () => {
  it('shows at once on focus and 150 ms after pointing, right of the sidebar', async () => {
    const page = await open_app({ needsSetup: false, signedIn: true }, { width: 1100, height: 720 }, true);
    const week = page.getByRole('button', { name: '我的一周' });
    await week.focus();
    const tooltip = page.getByRole('tooltip');
    expect(await tooltip.textContent()).toContain('我的一周');
    expect(await week.getAttribute('aria-describedby')).toBe(await tooltip.getAttribute('id'));
    const [box, entry] = [(await tooltip.boundingBox())!, (await week.boundingBox())!];
    expect(box.x).toBe(72 + 8);
    expect(Math.abs(box.y + box.height / 2 - (entry.y + entry.height / 2))).toBeLessThanOrEqual(1);
    await page.keyboard.press('Escape');
    await tooltip.waitFor({ state: 'detached' });

    await page.getByRole('button', { name: '我的一月' }).hover();
    expect(await tooltip.count()).toBe(0);
    await tooltip.waitFor({ timeout: 1000 });
    expect(await tooltip.textContent()).toContain('我的一月');
    await page.mouse.move(600, 400);
    await tooltip.waitFor({ state: 'detached' });
    await page.context().close();
  });
});

describe('visual rules', () => {
  it('keeps the avatar round beside a long user name', async () => {
    const username = '一个非常非常非常非常非常非常长的用户名字';
    const page = await open_app({ needsSetup: false, signedIn: true, username }, { width: 1100, height: 720 });
    await page.getByRole('button', { name: '账户与应用设置' }).click();
    await page.getByText(username).waitFor();
    const avatar = (await page.locator('.account-avatar').boundingBox())!;
    expect(avatar.width).toBe(36);
    expect(avatar.height).toBe(36);
    const [menu, name] = [(await page.getByRole('menu').boundingBox())!, (await page.getByText(username).boundingBox())!];
    expect(name.x + name.width).toBeLessThanOrEqual(menu.x + menu.width);
    await page.context().close();
  });

  it('keeps the active style on the selected sidebar entry under the pointer', async () => {
    const page = await open_app({ needsSetup: false, signedIn: true });
    const active = page.getByRole('button', { name: '全部事项' });
    const other = page.getByRole('button', { name: '我的一周' });
    const background = (entry: typeof active) => entry.evaluate((el) => getComputedStyle(el).backgroundColor);
    const resting = await background(active);
    await other.hover();
    const otherHovered = await background(other);
    await active.hover();
    expect(await active.getAttribute('aria-current')).toBe('page');
    expect(await background(active)).toBe(resting);
    expect(otherHovered).not.toBe(resting);
    await page.context().close();
  });

  it('keeps the sign-in card in place when an error appears, with the fields in the page font', async () => {
    const page = await open_app({ needsSetup: false, signedIn: false, loginError: '用户名或密码错误' });
    await page.getByText('登录你的时光').waitFor();
    const card = page.locator('.auth-card');
    const before = (await card.boundingBox())!;
    await page.getByPlaceholder('输入用户名').fill('xiaoming');
    await page.getByPlaceholder('至少 6 位').fill('secret1');
    await page.getByRole('button', { name: '进入Tessoly' }).click();
    await page.getByRole('alert').getByText('用户名或密码错误').waitFor();
    expect((await card.boundingBox())!).toEqual(before);
    const fonts = await page.evaluate(() =>
      ['body', 'input[type="text"]', 'input[type="password"]'].map((s) => getComputedStyle(document.querySelector(s)!).fontFamily),
    );
    expect(fonts[1]).toBe(fonts[0]);
    expect(fonts[2]).toBe(fonts[0]);
    await page.context().close();
  });
});
