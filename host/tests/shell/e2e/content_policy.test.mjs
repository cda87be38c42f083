// End-to-end: the page's content-security policy in the real window. What a hostile record or note
// could put into the page (a remote image, script or style sheet, inline script and style, a frame,
// a fetch, a form that submits a password) is refused and never reaches the network, while every
// screen and the page's own lazily loaded chunks work.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { App, by } from './app_driver.mjs';
import { openedLinksFile } from './webdriver.mjs';

const NAV = (name) => `//nav[@aria-label="主导航"]//button[@aria-label="${name}"]`;
// The sidebar's screens, then the account menu's.
const SIDEBAR = ['全部事项', '我的一周', '我的一月', '分类管理', '纪念日'];
const ACCOUNT_MENU = ['账号与同步', '关于Tessoly'];

// Records every request; a refused load must never show up here.
function startRecorder() {
  const requests = [];
  const server = createServer((request, response) => {
    requests.push(request.url);
    response.writeHead(200, { 'access-control-allow-origin': '*' });
    response.end('');
  });
  return new Promise((resolve) =>
    server.listen(0, '127.0.0.1', () =>
      resolve({ requests, base: `http://127.0.0.1:${server.address().port}`, close: () => server.close() })));
}

describe("the page's content policy", () => {
  let app;
  let recorder;

  before(async () => {
    recorder = await startRecorder();
    app = await App.launch();
    await app.submitAuthForm('xiaoming', 'secret1', '创建并开始记录');
    await app.find(by.heading('全部事项'));
    await app.page.execute(`window.__e2eViolations = [];
      document.addEventListener('securitypolicyviolation',
        (e) => window.__e2eViolations.push({ directive: e.effectiveDirective, blocked: e.blockedURI }));`);
  });
  after(async () => {
    await app?.dispose();
    recorder?.close();
  });

  const violations = () => app.page.execute('return window.__e2eViolations.splice(0)');

  test('every screen opens without a refusal, the month view with its lunar labels', async () => {
    for (const screen of [...SIDEBAR, ...ACCOUNT_MENU]) {
      if (SIDEBAR.includes(screen)) {
        await app.click(NAV(screen));
      } else {
        await app.openAccountMenu();
        await app.click(by.menuItem(screen));
      }
      await app.find(by.heading(screen));
      if (screen === '我的一月') {
        await app.page.waitFor('return [...document.querySelectorAll(".month-cell-lunar")].some((e) => e.textContent.trim())')
          .catch(async (error) => assert.fail(`${error.message}; refused: ${JSON.stringify(await violations())}`));
      }
    }
    assert.deepEqual(await violations(), []);
  });

  test("the page's own chunks load: the lunar calendar, the Markdown renderer and the sanitiser", async () => {
    const loaded = await app.page.executeAsync(`
      const done = arguments[0];
      (async () => {
        const main = document.querySelector('script[type="module"][src]').src;
        const names = [...new Set((await (await fetch(main)).text()).match(/\\.\\/(lunar|marked|purify)[\\w.-]*\\.js/g))];
        const modules = await Promise.all(names.map((name) => import('/assets/' + name.slice(2))));
        return names.map((name, i) => [name.replace(/^\\.\\/([a-z]+).*$/, '$1'), Object.keys(modules[i]).length > 0]);
      })().then(done, (e) => done(String(e)));`);
    assert.deepEqual(Object.fromEntries(loaded), { lunar: true, marked: true, purify: true }, JSON.stringify(loaded));
    assert.deepEqual(await violations(), []);
  });

  test('injected remote and inline content is refused and reaches no server', async () => {
    const { base } = recorder;
    const cases = [
      { name: 'a remote image', html: `<img src="${base}/image.png">`, directive: 'img-src' },
      { name: 'a remote script', element: ['script', { src: `${base}/script.js` }], directive: 'script-src' },
      { name: 'an inline script', element: ['script', { text: 'window.__e2eRan = "script"' }], directive: 'script-src' },
      { name: 'an inline event handler', html: '<img src="/nothing.png" onerror="window.__e2eRan = \'handler\'">',
        directive: 'script-src' },
      { name: 'a remote style sheet', html: `<link rel="stylesheet" href="${base}/style.css">`, directive: 'style-src' },
      { name: 'an inline style sheet', html: '<style>body { display: none }</style>', directive: 'style-src' },
      { name: 'a style attribute', html: '<p id="e2e-styled" style="display: none">x</p>', directive: 'style-src' },
      { name: 'a remote frame', html: `<iframe src="${base}/frame.html"></iframe>`, directive: 'frame-src' },
      { name: 'a plugin', html: `<object data="${base}/plugin.swf" type="application/x-shockwave-flash"></object>`,
        directive: 'object-src' },
    ];
    for (const { name, html, element, directive } of cases) {
      await app.page.execute(`
        const [html, element] = arguments;
        const holder = document.createElement('div');
        holder.className = 'e2e-injected';
        if (html) holder.innerHTML = html;
        else holder.append(Object.assign(document.createElement(element[0]), element[1]));
        document.body.append(holder);`, html, element);
      let seen = [];
      for (const end = Date.now() + 5000; !seen.some((v) => v.directive.startsWith(directive)); await sleep(50)) {
        assert.ok(Date.now() < end, `${name}: no ${directive} refusal (${JSON.stringify(seen)})`);
        seen = seen.concat(await violations());
      }
    }
    assert.deepEqual(await app.page.execute(`return {
      ran: window.__e2eRan ?? null,
      body: getComputedStyle(document.body).display,
      styled: getComputedStyle(document.getElementById('e2e-styled')).display }`),
    { ran: null, body: 'block', styled: 'block' });
    const fetched = await app.page.executeAsync(`
      const done = arguments[1];
      fetch(arguments[0] + '/fetch').then(() => done('answered'), () => done('refused'));`, `${base}`);
    assert.equal(fetched, 'refused');
    await app.page.execute('document.querySelectorAll(".e2e-injected").forEach((e) => e.remove())');
    await sleep(300);
    assert.deepEqual(recorder.requests, []);
  });

  test('a form that would send a password is not submitted, neither in the window nor to the browser', async () => {
    const { base } = recorder;
    const heading = await app.text('//h1');
    await app.page.execute(`
      const form = document.createElement('form');
      form.id = 'e2e-phish';
      form.action = arguments[0] + '/collect';
      form.innerHTML = '<input name="password" type="password" value="secret1"><button id="e2e-phish-submit">登录</button>';
      form.className = 'e2e-injected';
      document.body.prepend(form);`, base);
    await app.page.execute(`Object.assign(document.getElementById('e2e-phish').style,
      { position: 'fixed', top: '0', left: '0', zIndex: '99999', background: '#fff', padding: '20px' })`);
    await app.click('//button[@id="e2e-phish-submit"]');
    await app.page.waitFor('return window.__e2eViolations.some((v) => v.directive === "form-action")');
    await sleep(500);
    assert.match(await app.page.execute('return location.href'), /^tessoly:\/\/localhost\//);
    assert.deepEqual(recorder.requests, []);
    const opened = openedLinksFile(app.dataHome);
    assert.equal(existsSync(opened) ? readFileSync(opened, 'utf8') : '', '');
    await app.page.execute('document.getElementById("e2e-phish").remove()');
    assert.equal(await app.text('//h1'), heading);
  });
});
