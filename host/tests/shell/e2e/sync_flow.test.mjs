// End-to-end: the test build pointed at the sync service double. Signed in and bound by merge on the
// sync screen, a new task is synced from the sidebar and arrives in a second data folder.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';
import { createInterface } from 'node:readline';
import { test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { App, by } from './app_driver.mjs';
import { programPids } from './webdriver.mjs';

const DOUBLE = process.env.TESSOLY_E2E_SYNC_DOUBLE;

async function invoke(app, cmd, args = {}) {
  const answer = await app.page.invoke(cmd, args);
  assert.equal(answer.ok, true, `${cmd}: ${JSON.stringify(answer)}`);
  return answer.value;
}

// The double prints its origin, then serves until its input closes; `addChange` puts a change
// into an account's feed as if another device had pushed it.
async function startSyncService() {
  const child = spawn(DOUBLE, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  const origin = await new Promise((resolve, reject) => {
    lines.once('line', resolve);
    child.once('error', reject);
    child.once('exit', (code) => reject(new Error(`the sync service double ended with ${code}`)));
  });
  const addChange = async (username, change) => {
    const answer = new Promise((resolve) => lines.once('line', resolve));
    child.stdin.write(`change ${username} ${JSON.stringify(change)}\n`);
    assert.equal(await answer, 'ok');
  };
  return { origin, addChange, stop: () => child.stdin.end() };
}

// Registers "ann" at the service on the sync screen and binds by merge.
async function bindOnTheSyncScreen(app) {
  await app.openAccountMenu();
  await app.click(by.menuItem('账号与同步'));
  await app.click(by.button('改为注册账号'));
  await app.type(by.field('输入服务器账号'), 'ann');
  await app.type(by.field('输入服务器账号密码'), 'ann-pass-1');
  await app.click(by.button('注册服务器账号'));
  await app.click('//label[.//strong[normalize-space()="合并本机与远端"]]//input');
  await app.click(by.button('确认绑定'));
  await app.find(by.text('已就绪'));
}

test('a task synced from the sidebar after binding by merge reaches a second data folder', { skip: !DOUBLE }, async () => {
  const service = await startSyncService();
  const env = { TESSOLY_SYNC_SERVICE_ORIGIN: service.origin };
  const first = await App.launch({ env });
  let second;
  try {
    await first.submitAuthForm('xiaoming', 'secret1', '创建并开始记录');
    await first.find(by.heading('全部事项'));
    await bindOnTheSyncScreen(first);

    await invoke(first, 'save_user_task', { input: { title: '从第一台设备同步', notes: '' } });
    await first.click(by.button('回到今天并同步数据'));
    await first.find(by.text('数据同步完成'));

    second = await App.launch({ env });
    await second.submitAuthForm('xiaohong', 'secret2', '创建并开始记录');
    await second.find(by.heading('全部事项'));
    await invoke(second, 'sync_login', { input: { username: 'ann', password: 'ann-pass-1' } });
    const status = await invoke(second, 'sync_bind', { strategy: 'merge' });
    assert.equal(status.bound, true);
    const tasks = await invoke(second, 'list_user_tasks', { query: { includeCompleted: true } });
    assert.deepEqual(tasks.map((task) => task.title), ['从第一台设备同步']);
  } finally {
    await second?.dispose();
    await first.dispose();
    service.stop();
  }
});

test('a remote task the store cannot take is set aside and the sync screen says so beside a ready status', { skip: !DOUBLE }, async () => {
  const service = await startSyncService();
  const app = await App.launch({ env: { TESSOLY_SYNC_SERVICE_ORIGIN: service.origin } });
  try {
    await app.submitAuthForm('xiaoming', 'secret1', '创建并开始记录');
    await app.find(by.heading('全部事项'));
    await bindOnTheSyncScreen(app);
    const change = (id, status) => ({
      entity: 'task', id, updatedAt: Date.now(), deviceId: 'another-device', data: { title: id, status },
    });
    await service.addChange('ann', change('收不下的事项', 'archived'));
    await service.addChange('ann', change('照常同步的事项', 'todo'));
    await app.click(by.button('立即同步'));
    await app.find(by.text('有 1 条云端记录无法写入本机，已另行保存，其余数据照常同步'));
    await app.find(by.text('已就绪'));
    const tasks = await invoke(app, 'list_user_tasks', { query: { includeCompleted: true } });
    assert.deepEqual(tasks.map((task) => task.title), ['照常同步的事项']);
  } finally {
    await app.dispose();
    service.stop();
  }
});

// A service that takes every connection and never answers: a request to it waits for the
// transport's time limit.
async function startSilentService() {
  const sockets = [];
  const server = createServer((socket) => sockets.push(socket));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    connections: () => sockets.length,
    stop: () => {
      for (const socket of sockets) socket.destroy();
      server.close();
    },
  };
}

test('the program asked to end while a sync request waits on the service ends at once', async () => {
  const service = await startSilentService();
  const app = await App.launch({ env: { TESSOLY_SYNC_SERVICE_ORIGIN: service.origin } });
  try {
    await app.submitAuthForm('xiaoming', 'secret1', '创建并开始记录');
    await app.find(by.heading('全部事项'));
    await app.page.execute(
      'window.__TESSOLY_BRIDGE__.invoke("sync_login", { input: { username: "ann", password: "ann-pass-1" } }); return true',
    );
    for (const end = Date.now() + 10000; service.connections() === 0; await sleep(50)) {
      assert.ok(Date.now() < end, 'the sign-in reached no service within 10 s');
    }
    // Asked a moment later, so that this script's answer gets out before the program ends. The
    // folder stays claimed until the process is gone.
    await app.page.execute('setTimeout(() => window.__TESSOLY_BRIDGE__.invoke("plugin:process|exit"), 100); return true');
    for (const end = Date.now() + 5000; programPids(app.dataHome).length > 0; await sleep(50)) {
      assert.ok(Date.now() < end, 'the program was still running 5 s after it was asked to end');
    }
  } finally {
    await app.dispose();
    service.stop();
  }
});
