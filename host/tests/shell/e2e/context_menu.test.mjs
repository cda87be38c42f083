// A right-click in the real window: the web view's own menu (back, reload, ...) never shows in a
// release build's page, whose text fields keep copy and paste; a test build keeps the developer menu.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { App, by, screenCentre } from './app_driver.mjs';

const MARK = 'tessoly: context menu:';

// Right-clicks the real pointer at the centre of `selector` and answers the actions the menu offered
// ("none" when no menu showed); a menu that showed is closed again.
async function rightClick(app, selector) {
  const before = app.driver.log().split(MARK).length;
  const [x, y] = await screenCentre(app, selector);
  execFileSync('xdotool', ['mousemove', String(x), String(y), 'click', '3']);
  let lines = [];
  for (const end = Date.now() + 10000; lines.length <= before; await sleep(50)) {
    assert.ok(Date.now() < end, `no context menu was asked for at ${selector}`);
    lines = app.driver.log().split(MARK);
  }
  const offered = lines[before].split('\n')[0].trim().split(' ');
  if (offered[0] !== 'none') execFileSync('xdotool', ['key', 'Escape']);
  return offered;
}

describe('the right-click menu of a release build', () => {
  test('offers nothing on the page, copy for a selection and only editing in a text field', async () => {
    const app = await App.launch({ env: { TESSOLY_E2E_NO_DEVTOOLS: '1' } });
    try {
      await app.find(by.field('输入用户名'));
      assert.deepEqual(await rightClick(app, 'h1'), ['none']);
      // Selected text of the page can still be copied.
      await app.page.execute('getSelection().selectAllChildren(document.querySelector("h1"))');
      assert.deepEqual(await rightClick(app, 'h1'), ['copy']);
      await app.page.execute('getSelection().removeAllRanges()');
      await app.type(by.field('输入用户名'), '右键');
      const inField = await rightClick(app, 'input');
      assert.ok(inField.includes('paste') && inField.includes('select-all'), inField.join(' '));
      assert.ok(!inField.includes('reload') && !inField.includes('inspect-element'), inField.join(' '));
      // The page is the same page: nothing was reloaded.
      assert.equal(await app.value(by.field('输入用户名')), '右键');
    } finally {
      await app.dispose();
    }
  });
});

test('a test build keeps the web view menu with its developer tools', async () => {
  const app = await App.launch();
  try {
    await app.find(by.field('输入用户名'));
    const offered = await rightClick(app, 'h1');
    assert.ok(offered.includes('reload') && offered.includes('inspect-element'), offered.join(' '));
  } finally {
    await app.dispose();
  }
});
