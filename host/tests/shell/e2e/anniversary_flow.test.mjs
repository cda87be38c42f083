// End-to-end: a birthday with a photo, from the anniversary page to its chip in the month view, its
// record for this year, and its removal after the page's question; anniversaries whose stored date
// cannot be read stay listed and can be fixed.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { test } from 'node:test';

import { App, by } from './app_driver.mjs';

const TITLE = '宝宝生日';
const nav = (name) => `//nav[@aria-label="主导航"]//button[@aria-label="${name}"]`;
const dialog = (name) => `//*[@role="dialog"][@aria-label="${name}"]`;

// A real image drawn in the page and handed to the editor's file chooser, so that the photo goes
// through the web view's own decoding, canvas and JPEG encoder.
const CHOOSE_PNG = `
  const done = arguments[arguments.length - 1];
  const canvas = document.createElement('canvas');
  canvas.width = 1600;
  canvas.height = 1200;
  const context = canvas.getContext('2d');
  context.fillStyle = '#f3a96b';
  context.fillRect(0, 0, 1600, 1200);
  context.fillStyle = '#5a8fd8';
  context.fillRect(200, 200, 900, 700);
  canvas.toBlob((blob) => {
    const input = document.querySelector('input[type="file"][accept="image/jpeg,image/png,image/webp"]');
    const files = new DataTransfer();
    files.items.add(new File([blob], 'baby.png', { type: 'image/png' }));
    input.files = files.files;
    input.dispatchEvent(new Event('change', { bubbles: true }));
    done(true);
  }, 'image/png');`;

test('a birthday with a photo is added, recorded from the month view and removed', async () => {
  const app = await App.launch();
  try {
    await app.submitAuthForm('xiaoming', 'secret1', '创建并开始记录');
    await app.find(by.heading('全部事项'));
    const today = await app.page.execute(
      'const d = new Date(); return [d.getFullYear(), d.getMonth() + 1, d.getDate()].map((n) => String(n).padStart(2, "0")).join("-");',
    );
    // Born on today's day of a leap year, so that this year's birthday is today.
    const born = `1992-${today.slice(5)}`;
    const age = Number(today.slice(0, 4)) - 1992;

    await app.click(nav('纪念日'));
    await app.find(by.text('记录一个值得记住的日子，从今天开始。'));
    await app.click(by.button('新增纪念日'));
    await app.find(dialog('新增纪念日'));
    await app.click(`${dialog('新增纪念日')}//button[normalize-space()="🎂 生日"]`);
    await app.type(by.field('例如：我们的相伴纪念日'), TITLE);
    await app.click(`//button[starts-with(@aria-label, "选择出生日期，")]`);
    await app.click('//select[@aria-label="选择年份"]/option[@value="1992"]');
    await app.click(`//button[@data-date="${born}"]`);
    await app.waitGone('//select[@aria-label="选择年份"]');

    assert.equal(await app.page.executeAsync(CHOOSE_PNG), true);
    await app.find(by.button('更换照片 1'));
    await app.click(by.button('保存纪念日'));
    await app.waitGone(dialog('新增纪念日'));

    await app.find(`//button[contains(@class, "ap-row")][.//*[normalize-space()="${TITLE}"]]`);
    await app.find(by.button('查看照片 1'));
    // The page's content policy lets its own data: photos draw.
    await app.page.waitFor('return [...document.images].some((i) => i.src.startsWith("data:image/jpeg;base64,") && i.naturalWidth > 0)');
    const [saved] = (await app.page.invoke('list_user_anniversaries')).value;
    assert.deepEqual([saved.kind, saved.title, saved.date], ['birthday', TITLE, born]);
    const detail = (await app.page.invoke('get_user_anniversary', { anniversaryId: saved.id })).value;
    assert.equal(detail.photos.length, 1);
    assert.match(detail.photos[0], /^data:image\/jpeg;base64,\/9j\//);

    await app.click(nav('我的一月'));
    const chip = `//*[@data-date="${today}"]//button[@aria-label="${TITLE} · ${age}岁生日，查看本次纪念"]`;
    await app.click(chip);
    await app.find(dialog(`${TITLE} · ${age}岁生日`));
    await app.type('//textarea[@placeholder="记下这一天怎样度过，以及想留给未来的回忆。"]', '一起吃了蛋糕');
    await app.click(by.button('确认已纪念'));
    await app.find(by.button('撤销确认'));
    await app.click(`${dialog(`${TITLE} · ${age}岁生日`)}//button[@aria-label="关闭"]`);
    await app.find(`//*[@data-date="${today}"]//button[@aria-label="${TITLE} · ${age}岁生日，已纪念"]`);
    const records = (await app.page.invoke('list_user_anniversary_records', { anniversaryId: saved.id, startDate: null, endDate: null })).value;
    assert.deepEqual(
      records.map((r) => [r.date, r.notes, r.confirmedAt !== null]),
      [[today, '一起吃了蛋糕', true]],
    );

    await app.click(nav('纪念日'));
    await app.find('//*[normalize-space()="✓ 已纪念"]');
    await app.click(by.button('删除纪念日'));
    await app.find(by.text(`确定删除“${TITLE}”、照片及全部纪念记录吗？`));
    await app.click('//*[@role="alertdialog"]//button[normalize-space()="删除"]');
    await app.find(by.text('记录一个值得记住的日子，从今天开始。'));
    assert.deepEqual((await app.page.invoke('list_user_anniversaries')).value, []);
  } finally {
    await app.dispose();
  }
});

// A synced or restored record may hold a date the page cannot read; the store keeps such a text, so
// the test writes it into the data file the way a sync would have left it.
test('anniversaries whose date cannot be read are listed beside the valid one and can be fixed', async () => {
  const app = await App.launch();
  try {
    await app.submitAuthForm('xiaoming', 'secret1', '创建并开始记录');
    await app.find(by.heading('全部事项'));
    const input = (title, date) => ({ kind: 'anniversary', title, date, notes: '', pinned: false, theme: 'sky', photos: [], coverIndex: 0 });
    for (const title of ['相识', '闰日纪念', '空日期']) {
      assert.equal((await app.page.invoke('save_user_anniversary', { input: input(title, '2020-05-20') })).ok, true);
    }
    await app.stop();
    const file = join(app.dataHome, 'app.tessoly.desktop', 'tessoly.sqlite3');
    execFileSync('sqlite3', [file, "UPDATE anniversaries SET date = '2023-02-29' WHERE title = '闰日纪念'; UPDATE anniversaries SET date = '' WHERE title = '空日期';"]);
    await app.start();

    await app.click(nav('纪念日'));
    const row = (title) => `//button[contains(@class, "ap-row")][.//*[normalize-space()="${title}"]]`;
    await app.find(row('相识'));
    for (const title of ['闰日纪念', '空日期']) await app.find(`${row(title)}//*[normalize-space()="日期无效"]`);
    const names = await app.page.execute(`return [...document.querySelectorAll('.ap-row-name')].map((e) => e.textContent)`);
    assert.deepEqual(names, ['相识', '闰日纪念', '空日期']);
    assert.equal(await app.page.execute('return document.querySelectorAll(".ap-error").length'), 0);

    // Opened, it shows its title and the mark; the editor fixes its date from the picker.
    await app.click(row('闰日纪念'));
    await app.find('//h2[contains(@class, "adt-title")][normalize-space()="闰日纪念"]');
    await app.find('//*[contains(@class, "adt-hero")]//*[normalize-space()="日期无效"]');
    await app.click(by.button('编辑纪念日'));
    await app.find(dialog('编辑纪念日'));
    assert.equal(await app.value(by.field('例如：我们的相伴纪念日')), '闰日纪念');
    await app.click('//button[starts-with(@aria-label, "选择原始日期")]');
    await app.click('//select[@aria-label="选择年份"]/option[@value="2024"]');
    await app.click('//select[@aria-label="选择月份"]/option[@value="2"]');
    await app.click('//button[@data-date="2024-02-29"]');
    await app.waitGone('//select[@aria-label="选择年份"]');
    await app.click(by.button('保存纪念日'));
    await app.waitGone(dialog('编辑纪念日'));
    await app.waitGone(`${row('闰日纪念')}//*[normalize-space()="日期无效"]`);
    const saved = (await app.page.invoke('list_user_anniversaries')).value.find((a) => a.title === '闰日纪念');
    assert.equal(saved.date, '2024-02-29');
    await app.find(`${row('空日期')}//*[normalize-space()="日期无效"]`);
  } finally {
    await app.dispose();
  }
});
