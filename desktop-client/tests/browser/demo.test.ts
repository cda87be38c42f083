// Demo mode: the page with no shell at all. The boot runs on the built page; the task and
// anniversary steps call the client functions inside a dev-server page, since the screens that
// would drive them are not built yet.
import { resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { createServer, type ViteDevServer } from 'vite';
import { launch_chromium } from './chromium';

let browser: Browser;
let dev: ViteDevServer;
const baseUrl = inject('baseUrl');

beforeAll(async () => {
  browser = await launch_chromium();
  dev = await createServer({
    root: resolve(import.meta.dirname, '../..'),
    logLevel: 'warn',
    server: { host: '127.0.0.1', port: 0, strictPort: false, hmr: false },
  });
  await dev.listen();
});
afterAll(async () => {
  await browser?.close();
  await dev?.close();
});

async function open(url: string): Promise<Page> {
  const page = await (await browser.newContext({ viewport: { width: 1360, height: 900 } })).newPage();
  await page.goto(url);
  return page;
}

type Client = typeof import('../../src/host/client');

// Runs `body` with the page's own client module (the instance the app uses). The import is page
// text, so that the test runner does not rewrite it.
function with_client<T>(page: Page, body: (client: Client) => Promise<T>): Promise<T> {
  return page.evaluate(`import('/src/host/client.ts').then((client) => (${body.toString()})(client))`) as Promise<T>;
}

describe('demo mode', () => {
  it('boots the built page into the demo user without a shell, nothing refused by its content policy', async () => {
    const page = await (await browser.newContext({ viewport: { width: 1360, height: 900 } })).newPage();
    const refusals: string[] = [];
    page.on('console', (message) => {
      if (message.text().includes('Content Security Policy')) refusals.push(message.text());
    });
    await page.goto(baseUrl);
    await page.getByRole('heading', { name: '全部事项' }).waitFor();
    await page.getByRole('button', { name: '账户与应用设置' }).click();
    expect(await page.getByRole('menu').textContent()).toContain('时光记录者');
    // The month view loads the lunar chunk.
    await page.keyboard.press('Escape');
    await page.getByRole('button', { name: '我的一月' }).click();
    await page.locator('.month-cell-lunar', { hasText: /\S/ }).first().waitFor();
    expect(await page.locator('meta[http-equiv="Content-Security-Policy"]').count()).toBe(1);
    expect(refusals).toEqual([]);
    await page.context().close();
  });

  it('keeps anniversaries and preferences over a reload and rebuilds the seed tasks', async () => {
    const page = await open(dev.resolvedUrls!.local[0]!);
    await page.getByRole('heading', { name: '全部事项' }).waitFor();
    const during = await with_client(
      page,
      async (client) => {
        const all = { includeCompleted: true };
        const created = await client.save_user_task({ title: '演示新事项', categoryId: 'life', notes: '' });
        const edited = await client.save_user_task({ id: created.id, title: '改过的演示事项', categoryId: 'life', notes: '备注' });
        const done = await client.set_user_task_status(created.id, 'done');
        const open_titles = (await client.list_user_tasks({ includeCompleted: false })).map((t) => t.title);
        const seed = (await client.list_user_tasks(all))[0]!;
        await client.remove_user_task(seed.id);
        const anniversary = await client.submit_anniversary({
          kind: 'birthday', title: ' 小满生日 ', date: '2020-05-21', notes: '', pinned: false, theme: 'warm', photos: [], coverIndex: 0,
        });
        await client.save_user_anniversary_record({ anniversaryId: anniversary.id, date: '2021-05-21', notes: '一岁', confirmed: true });
        const mismatch = await client
          .save_user_anniversary_record({ anniversaryId: anniversary.id, date: '2021-05-22', notes: '', confirmed: true })
          .then(() => '', (e: Error) => e.message);
        await client.save_user_show_completed('week', true);
        const refusal = await client.sync_now().then(() => '', (e: Error) => e.message);
        return {
          edited: [edited.title, edited.notes, edited.categoryName],
          done: [done.status, done.progress],
          open_titles,
          titles: (await client.list_user_tasks(all)).map((t) => t.title),
          anniversary: anniversary.id,
          mismatch,
          refusal,
        };
      },
    );
    expect(during.edited).toEqual(['改过的演示事项', '备注', '生活']);
    expect(during.done).toEqual(['done', 100]);
    expect(during.open_titles).not.toContain('改过的演示事项');
    expect(during.titles).toEqual(['整理本周会议记录', '阅读半小时', '预订周末晚餐', '写一封感谢信', '改过的演示事项']);
    expect(during.mismatch).toBe('日期与纪念日规则不匹配');
    expect(during.refusal).toBe('账号与同步仅在桌面客户端中可用');

    await page.reload();
    await page.getByRole('heading', { name: '全部事项' }).waitFor();
    const after = await with_client(
      page,
      async (client) => ({
        tasks: (await client.list_user_tasks({ includeCompleted: true })).map((t) => [t.title, t.plannedDate]),
        anniversaries: (await client.list_user_anniversaries()).map((a) => [a.id, a.title]),
        records: (await client.list_user_anniversary_records()).map((r) => [r.date, r.notes, r.title]),
        flags: (await client.get_boot_state()).session!.showCompletedByView,
      }),
    );
    const today = await page.evaluate(() => {
      const d = new Date();
      return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
    });
    expect(after.tasks.map(([title]) => title)).toEqual(['完成产品方案', '整理本周会议记录', '阅读半小时', '预订周末晚餐', '写一封感谢信']);
    expect(after.tasks[0]![1]).toBe(today);
    expect(after.anniversaries).toEqual([[during.anniversary, '小满生日']]);
    expect(after.records).toEqual([['2021-05-21', '一岁', '小满生日']]);
    expect(after.flags).toEqual({ all: false, week: true, month: false });
    await page.context().close();
  });

  it('refuses what needs the host with its texts', async () => {
    const page = await open(dev.resolvedUrls!.local[0]!);
    await page.getByRole('heading', { name: '全部事项' }).waitFor();
    const texts = await with_client(page, async (client) => {
      const calls: [string, () => Promise<unknown>][] = [
        ['sync_register', () => client.sync_register({ username: 'a', password: 'b' })],
        ['sync_login', () => client.sync_login({ username: 'a', password: 'b' })],
        ['sync_bind', () => client.sync_bind('merge')],
        ['sync_cancel_initialization', () => client.sync_cancel_initialization()],
        ['sync_now', () => client.sync_now()],
        ['sync_unbind', () => client.sync_unbind()],
        ['replace_native_reminders', () => client.replace_native_reminders([])],
        ['send_native_reminder_test_notification', () => client.send_native_reminder_test_notification()],
        ['open_native_reminder_notification_settings', () => client.open_native_reminder_notification_settings()],
        ['backup_app_data_command', () => client.backup_app_data_command('/tmp/x', 'password')],
        ['restore_app_data_command', () => client.restore_app_data_command('/tmp/x', 'password')],
      ];
      const out: Record<string, string> = {};
      for (const [name, call] of calls) out[name] = await call().then(() => 'resolved', (e: Error) => e.message);
      out.version = await client.app_version();
      return out;
    });
    const sync = '账号与同步仅在桌面客户端中可用';
    const reminders = '仅桌面客户端支持系统提醒';
    expect(texts).toEqual({
      sync_register: sync,
      sync_login: sync,
      sync_bind: sync,
      sync_cancel_initialization: sync,
      sync_now: sync,
      sync_unbind: sync,
      replace_native_reminders: reminders,
      send_native_reminder_test_notification: reminders,
      open_native_reminder_notification_settings: reminders,
      backup_app_data_command: '备份功能仅在桌面客户端中可用',
      restore_app_data_command: '恢复功能仅在桌面客户端中可用',
      version: '0.6.0',
    });
    await page.context().close();
  });
});
