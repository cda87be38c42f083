// compress_photo in Chromium on images painted in the page.
import { resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { build } from 'vite';
import type { Rollup } from 'vite';
import { validate_anniversary_input } from '../../src/domain/anniversary_validation';
import { JPEG_QUALITIES } from '../../src/platform/photo_compression';
import { launch_chromium } from './chromium';
import type * as PhotoPage from './photo_page';

declare const TessolyPhotos: typeof PhotoPage;

const BLANK_ORIGIN = 'http://photos.test/';
const LIMIT = 307_200;
let browser: Browser;
let page: Page;

async function bundle_page_helpers(): Promise<string> {
  const result = await build({
    configFile: false,
    logLevel: 'warn',
    build: {
      write: false,
      minify: false,
      lib: { entry: resolve(import.meta.dirname, 'photo_page.ts'), name: 'TessolyPhotos', formats: ['iife'], fileName: 'photos' },
    },
  });
  const outputs = (Array.isArray(result) ? result : [result]) as Rollup.RollupOutput[];
  const chunk = outputs.flatMap((o) => o.output).find((o): o is Rollup.OutputChunk => o.type === 'chunk');
  if (!chunk) throw new Error('the photo page helpers did not bundle');
  return chunk.code;
}

beforeAll(async () => {
  const code = await bundle_page_helpers();
  browser = await launch_chromium();
  page = await browser.newPage();
  await page.route(BLANK_ORIGIN, (route) => route.fulfill({ body: '<!doctype html><title>photos</title>', contentType: 'text/html' }));
  await page.goto(BLANK_ORIGIN);
  await page.addScriptTag({ content: code });
});
afterAll(async () => {
  await browser?.close();
});

const base64_bytes = (url: string) => Buffer.from(url.slice(url.indexOf(',') + 1), 'base64').length;
const with_photo = (url: string) =>
  validate_anniversary_input({ kind: 'anniversary', title: '照片', date: '2020-01-01', theme: 'sky', photos: [url], coverIndex: 0 }, '2024-01-01');

describe('compress_photo', () => {
  it.each([
    { size: [4000, 3000], expected: [1280, 960] },
    { size: [3000, 4000], expected: [960, 1280] },
    { size: [5000, 3], expected: [1280, 1] },
    { size: [100, 50], expected: [100, 50] },
  ])('a $size.0 × $size.1 picture becomes $expected.0 × $expected.1', async ({ size, expected }) => {
    const outcome = await page.evaluate(([w, h]) => TessolyPhotos.compress_painted('gradient', w!, h!), size);
    expect(outcome).toMatchObject({ error: null, leaked: 0 });
    expect(await page.evaluate((url) => TessolyPhotos.image_size(url), outcome.url!)).toEqual(expected);
    expect(() => with_photo(outcome.url!)).not.toThrow();
  });

  it('draws a transparent PNG on white', async () => {
    const outcome = await page.evaluate(() => TessolyPhotos.compress_painted('transparent', 200, 100));
    expect(outcome.error).toBeNull();
    const [corner, middle] = await page.evaluate(
      async (url) => [await TessolyPhotos.pixel_at(url, 5, 5), await TessolyPhotos.pixel_at(url, 100, 50)],
      outcome.url!,
    );
    for (const channel of corner!.slice(0, 3)) expect(channel).toBeGreaterThanOrEqual(250);
    expect(middle![0]).toBeGreaterThanOrEqual(240);
    expect(middle![1]).toBeLessThanOrEqual(15);
  });

  it('steps the quality down until the photo fits', async () => {
    const [outcome, steps] = await page.evaluate(
      async (qualities) => [await TessolyPhotos.compress_painted('noisy', 1280, 960), TessolyPhotos.jpeg_steps('noisy', 1280, 960, qualities)] as const,
      [...JPEG_QUALITIES],
    );
    const fitting = steps.findIndex((url) => ((url.length - 23) * 3) / 4 <= LIMIT);
    // The picture is made so that the first two steps are too large.
    expect(fitting).toBeGreaterThanOrEqual(2);
    expect(outcome).toEqual({ url: steps[fitting], error: null, leaked: 0 });
    expect(base64_bytes(outcome.url!)).toBeLessThanOrEqual(LIMIT);
  });

  it('refuses a photo that does not fit at the lowest quality', async () => {
    const outcome = await page.evaluate(() => TessolyPhotos.compress_painted('harsh-noise', 1280, 960));
    expect(outcome).toEqual({ url: null, error: '照片压缩后仍超过 300KiB，请选择较小的照片', leaked: 0 });
  });

  it.each([
    { name: 'an SVG', type: 'image/svg+xml', bytes: 100, message: '请选择 JPG、PNG 或 WebP 照片' },
    { name: 'a text file', type: 'text/plain', bytes: 100, message: '请选择 JPG、PNG 或 WebP 照片' },
    { name: 'a file without a type', type: '', bytes: 100, message: '请选择 JPG、PNG 或 WebP 照片' },
    { name: 'a 21 MiB original', type: 'image/jpeg', bytes: 21 * 1024 * 1024, message: '原照片不能超过 20MiB' },
  ])('refuses $name with "$message"', async ({ type, bytes, message }) => {
    const outcome = await page.evaluate(
      ([t, n]) => TessolyPhotos.compress(new File([new Uint8Array(n as number)], 'photo', { type: t as string })),
      [type, bytes],
    );
    expect(outcome).toEqual({ url: null, error: message, leaked: 0 });
  });

  it('passes on the decoder\'s own message for a file that is not an image, and releases it', async () => {
    const [outcome, reference] = await page.evaluate(async () => {
      const file = new File([new TextEncoder().encode('not a picture at all')], 'broken.png', { type: 'image/png' });
      return [await TessolyPhotos.compress(file), await TessolyPhotos.decoder_message(file)] as const;
    });
    expect(reference).not.toBe('');
    expect(outcome).toEqual({ url: null, error: reference, leaked: 0 });
  });

  it.each(['no-context', 'draw-throws', 'encode-throws', 'not-jpeg'] as const)(
    'a canvas failure (%s) gives "无法处理照片" and leaves no object URL',
    async (fault) => {
      const outcome = await page.evaluate((f) => TessolyPhotos.compress_with_fault(f), fault);
      expect(outcome).toEqual({ url: null, error: '无法处理照片', leaked: 0 });
    },
  );
});

describe('the photo check on real JPEGs', () => {
  it('accepts JPEGs of every byte length class', async () => {
    const jpegs = await page.evaluate(() => TessolyPhotos.small_jpegs());
    const byClass = new Map(jpegs.map((url) => [base64_bytes(url) % 3, url]));
    expect([...byClass.keys()].sort()).toEqual([0, 1, 2]);
    for (const url of byClass.values()) expect(() => with_photo(url)).not.toThrow();
  });
});
