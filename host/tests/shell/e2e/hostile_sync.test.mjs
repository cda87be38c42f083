// End-to-end: a bound account whose service starts answering a pull with data nested 100,000
// deep. The window lives through the start's sync and shows the refusal; unbinding answers while a
// pull is stuck on a service that never finishes its reply.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { App, by } from './app_driver.mjs';

const TOO_DEEP = '同步服务响应的数据嵌套层级过深，已拒绝接收';

// A service of one account whose pull answers as `mode` says: an empty last page ("normal"), a page
// whose change nests 100,000 arrays deep ("deep"), or a reply head whose body never comes ("stall").
async function startService() {
  const state = { mode: 'normal', stalled: [] };
  const reply = (res, body) => res.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify(body));
  const server = createServer((req, res) => {
    req.resume();
    req.on('end', () => {
      const path = req.url.split('?')[0];
      if (path === '/api/v1/auth/login') return reply(res, { token: 'token-1', user: { id: 'user-1', username: 'ann' } });
      if (path === '/api/v1/auth/logout') return reply(res, {});
      if (path === '/api/v1/tessoly/sync/state') return reply(res, { remoteEmpty: true });
      if (path === '/api/v1/tessoly/sync/push') return reply(res, { superseded: [] });
      if (path !== '/api/v1/tessoly/sync/pull') return res.writeHead(404).end('{}');
      if (state.mode === 'stall') {
        res.writeHead(200, { 'Content-Length': '1000' });
        state.stalled.push(res);
        return undefined;
      }
      if (state.mode === 'normal') return reply(res, { changes: [], nextCursor: 0, hasMore: false });
      const deep = '['.repeat(100000) + ']'.repeat(100000);
      res.writeHead(200).end(
        `{"changes":[{"entity":"task","id":"r1","updatedAt":5,"deviceId":"dev-b","data":{"title":"远端",` +
          `"reminderOffsets":${deep}}}],"nextCursor":1,"hasMore":false}`,
      );
      return undefined;
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    state,
    origin: `http://127.0.0.1:${server.address().port}`,
    stop: () => {
      for (const res of state.stalled) res.destroy();
      server.close();
    },
  };
}

async function invoke(app, cmd, args = {}) {
  const answer = await app.page.invoke(cmd, args);
  assert.equal(answer.ok, true, `${cmd}: ${JSON.stringify(answer)}`);
  return answer.value;
}

test('a service sending data nested too deep never takes the window down, and unbinding never waits behind a stuck pull', async () => {
  const service = await startService();
  const app = await App.launch({ env: { TESSOLY_SYNC_SERVICE_ORIGIN: service.origin } });
  try {
    await app.submitAuthForm('xiaoming', 'secret1', '创建并开始记录');
    await app.find(by.heading('全部事项'));
    await invoke(app, 'sync_login', { input: { username: 'ann', password: 'ann-pass-1' } });
    assert.equal((await invoke(app, 'sync_bind', { strategy: 'merge' })).bound, true);
    await invoke(app, 'save_user_task', { input: { title: '本机事项', notes: '' } });

    // Every start syncs the bound account at once.
    service.state.mode = 'deep';
    await app.restart();
    await app.find(by.heading('全部事项'));
    let status;
    for (const end = Date.now() + 15000; (status = await invoke(app, 'sync_get_status')).error !== TOO_DEEP; await sleep(200)) {
      assert.ok(Date.now() < end, `the start's sync did not end with the refusal: ${JSON.stringify(status)}`);
    }
    const tasks = await invoke(app, 'list_user_tasks', { query: { includeCompleted: true } });
    assert.deepEqual(tasks.map((task) => task.title), ['本机事项']);
    assert.ok(status.pendingCount > 0, 'the local change stays pending');

    service.state.mode = 'stall';
    await app.page.execute('window.__TESSOLY_BRIDGE__.invoke("sync_now"); return true');
    for (const end = Date.now() + 10000; service.state.stalled.length === 0; await sleep(50)) {
      assert.ok(Date.now() < end, 'the sync reached no pull within 10 s');
    }
    // Without giving way, the unbinding would wait for the pull's 30-second limit.
    const started = Date.now();
    assert.equal((await invoke(app, 'sync_unbind')).bound, false);
    assert.ok(Date.now() - started < 10000, `the unbinding took ${Date.now() - started} ms`);
  } finally {
    await app.dispose();
    service.stop();
  }
});
