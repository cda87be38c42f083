import { describe, expect, it } from 'vitest';
import { check_photo_data_url, photo_byte_limit } from '../../../src/domain/photo_data';
import { data_url, jpeg_bytes } from '../../support/anniversaries';

const with_char_at = (text: string, at: number, char: string) => text.slice(0, at) + char + text.slice(at + 1);
const without_padding = (url: string) => url.replace(/=+$/, '');

describe('check_photo_data_url', () => {
  // Lengths ≡ 0, 1 and 2 mod 3 end with no, two and one "=".
  it.each([
    { bytes: 33, padding: '' },
    { bytes: 34, padding: '==' },
    { bytes: 35, padding: '=' },
    { bytes: 4096, padding: '==' },
    { bytes: 4097, padding: '=' },
    { bytes: photo_byte_limit, padding: '' },
  ])('accepts a JPEG of $bytes bytes (padding "$padding")', ({ bytes, padding }) => {
    const url = data_url(jpeg_bytes(bytes));
    expect(/=*$/.exec(url)?.[0]).toBe(padding);
    expect(() => check_photo_data_url(url)).not.toThrow();
  });

  const no_end = jpeg_bytes(40);
  no_end.set([0xff, 0xd8], 38);
  const png = jpeg_bytes(40);
  png.set([0x89, 0x50, 0x4e, 0x47], 0);

  it.each([
    { name: 'a PNG data URL', photo: data_url(jpeg_bytes(40), 'image/png'), message: '照片必须为 JPEG 图片' },
    { name: 'not a text', photo: 42, message: '照片必须为 JPEG 图片' },
    { name: 'no Base64 text', photo: 'data:image/jpeg;base64,', message: '照片必须为 JPEG 图片' },
    { name: 'three "="', photo: `${data_url(jpeg_bytes(40))}===`, message: '照片必须为 JPEG 图片' },
    { name: 'a character outside Base64', photo: with_char_at(data_url(jpeg_bytes(40)), 40, '-'), message: '照片必须为 JPEG 图片' },
    { name: 'white space after the text', photo: `${data_url(jpeg_bytes(40))}\n`, message: '照片必须为 JPEG 图片' },
    { name: 'fewer than 32 bytes', photo: data_url(jpeg_bytes(31)), message: '照片数据无效' },
    { name: 'one byte over the limit', photo: data_url(jpeg_bytes(photo_byte_limit + 1)), message: '单张照片不能超过 300KiB' },
    { name: 'padding removed', photo: without_padding(data_url(jpeg_bytes(40))), message: '照片数据无效' },
    { name: 'no JPEG end marker', photo: data_url(no_end), message: '照片数据无效' },
    { name: 'no JPEG start marker', photo: data_url(png), message: '照片数据无效' },
  ])('refuses $name with "$message"', ({ photo, message }) => {
    expect(() => check_photo_data_url(photo)).toThrow(new Error(message));
  });
});
