// Drives the real program's page the way a user does: elements found by what they show, real typing and
// clicks through WebDriver, and starts and restarts of the program on one application-data folder.
import { execFileSync } from 'node:child_process';
import { rmSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';

import { programPids, startDriver } from './webdriver.mjs';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const WAIT_MS = 10000;
export const ESCAPE = '\uE00C';
export const ENTER = '\uE007';

// XPath string literal; texts with both kinds of quote do not occur here.
const literal = (text) => (text.includes('"') ? `'${text}'` : `"${text}"`);

// Locators: a button by its text or its label, a field by its placeholder, any element by its own text.
export const by = {
  button: (name) => `//button[normalize-space()=${literal(name)} or @aria-label=${literal(name)}]`,
  field: (placeholder) => `//input[@placeholder=${literal(placeholder)}]`,
  heading: (text) => `//h1[normalize-space()=${literal(text)}]`,
  text: (text) => `//*[normalize-space(text())=${literal(text)}]`,
  // Once it says something: the host answers off the UI thread, after the click has returned.
  formError: '//form//*[@role="alert"][normalize-space()]',
  menuItem: (name) => `//*[@role="menuitem"][normalize-space()=${literal(name)}]`,
};

export class App {
  // `options` go to startDriver: a prepared data folder, more environment.
  static async launch(options = {}) {
    const app = new App(await startDriver(options));
    await app.start();
    return app;
  }

  constructor(driver) {
    this.driver = driver;
    this.page = null;
  }

  get dataHome() {
    return this.driver.dataHome;
  }

  // One start of the program; it is up once the frame has left its loading screen.
  async start() {
    this.page = await this.driver.session();
    await this.page.waitFor(
      'return document.readyState === "complete" && !!document.querySelector("#app > :not(.loading-screen)")',
      WAIT_MS,
    );
  }

  // Ends the program and waits until its process is gone, so that a restart is a fresh start.
  async stop() {
    if (!this.page) return;
    await this.page.close();
    this.page = null;
    const end = Date.now() + WAIT_MS;
    const running = () => programPids(this.dataHome, { helpers: true });
    while (running().length > 0) {
      if (Date.now() > end) throw new Error(`the program did not end: ${running()}`);
      await sleep(50);
    }
  }

  async restart() {
    await this.stop();
    await this.start();
  }

  async dispose() {
    try {
      await this.stop();
    } finally {
      this.driver.stop();
      rmSync(this.dataHome, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 });
    }
  }

  // The first displayed element that matches, waiting for it to appear.
  async find(xpath, timeoutMs = WAIT_MS) {
    const end = Date.now() + timeoutMs;
    for (;;) {
      const found = await this.page.call('POST', '/elements', { using: 'xpath', value: xpath });
      for (const element of found) {
        const id = element[ELEMENT];
        try {
          if (await this.page.call('GET', `/element/${id}/displayed`)) return id;
        } catch (error) {
          if (error.webdriver !== 'stale element reference') throw error;
        }
      }
      if (Date.now() > end) throw new Error(`nothing shown matches ${xpath}`);
      await sleep(50);
    }
  }

  async waitGone(xpath, timeoutMs = WAIT_MS) {
    const script = `return !document.evaluate(${JSON.stringify(xpath)}, document, null,
                      XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue`;
    await this.page.waitFor(script, timeoutMs);
  }

  async text(xpath) {
    return this.page.call('GET', `/element/${await this.find(xpath)}/text`);
  }

  async value(xpath) {
    return this.page.call('GET', `/element/${await this.find(xpath)}/property/value`);
  }

  async click(xpath) {
    await this.page.call('POST', `/element/${await this.find(xpath)}/click`, {});
  }

  // Replaces what the field holds by typed text.
  async type(xpath, text) {
    const id = await this.find(xpath);
    await this.page.call('POST', `/element/${id}/clear`, {});
    await this.page.call('POST', `/element/${id}/value`, { text });
  }

  // One key pressed and released, sent to whatever has the focus.
  async press(key) {
    const keys = [{ type: 'keyDown', value: key }, { type: 'keyUp', value: key }];
    await this.page.call('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions: keys }] });
  }

  // Fills the account form and submits it with its button.
  async submitAuthForm(username, password, button) {
    await this.type(by.field('输入用户名'), username);
    await this.type(by.field('至少 6 位'), password);
    await this.click(by.button(button));
  }

  async openAccountMenu() {
    await this.click(by.button('账户与应用设置'));
    return this.find('//*[@role="menu"]');
  }

  async signOut() {
    await this.openAccountMenu();
    await this.click(by.menuItem('退出登录'));
    await this.find(by.text('欢迎回来'));
  }
}

// The centre of the first element that `selector` matches, in screen coordinates.
export function screenCentre(app, selector) {
  return app.page.execute(
    `const r = document.querySelector(arguments[0]).getBoundingClientRect();
     return [Math.round(r.left + r.width / 2 + window.screenX), Math.round(r.top + r.height / 2 + window.screenY)];`,
    selector,
  );
}

// Presses, moves in steps and releases the real pointer. GTK answers each motion of a drag only
// after the page handled its dragover, so the moves are paced and end with a few over the target.
export async function dragWithPointer(from, to) {
  const xdo = (...args) => execFileSync('xdotool', args.map(String));
  xdo('mousemove', ...from);
  await sleep(100);
  xdo('mousedown', 1);
  for (let step = 1; step <= 10; step += 1) {
    xdo('mousemove', Math.round(from[0] + ((to[0] - from[0]) * step) / 10), Math.round(from[1] + ((to[1] - from[1]) * step) / 10));
    await sleep(60);
  }
  for (let step = 1; step <= 5; step += 1) {
    xdo('mousemove', to[0] + step, to[1] + step);
    await sleep(80);
  }
  xdo('mouseup', 1);
}
