import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  validate_anniversary_input,
  validate_anniversary_record,
  type AnniversaryFormInput,
} from '../../../src/domain/anniversary_validation';
import { data_url, jpeg_bytes, make_anniversary, make_anniversary_input, make_record } from '../../support/anniversaries';

const TODAY = '2024-05-10';
const PHOTO = data_url(jpeg_bytes(64));
const BAD_PHOTO = data_url(jpeg_bytes(64), 'image/png');

const form = (fields: AnniversaryFormInput = {}): AnniversaryFormInput => ({ ...make_anniversary_input(), ...fields });

describe('validate_anniversary_input', () => {
  it.each([
    // One broken rule each.
    { name: 'empty title', fields: { title: ' \u3000 ' }, message: '名称需为 1 至 120 个字' },
    { name: 'absent title', fields: { title: undefined }, message: '名称需为 1 至 120 个字' },
    { name: '121 characters', fields: { title: '😀'.repeat(121) }, message: '名称需为 1 至 120 个字' },
    { name: 'notes of 2001 characters', fields: { notes: '记'.repeat(2001) }, message: '备注不能超过 2000 个字' },
    { name: 'unknown kind', fields: { kind: 'memorial' }, message: '请选择有效的类型' },
    { name: 'unknown theme', fields: { theme: 'dawn' }, message: '请选择有效的背景' },
    { name: 'a year before 1900', fields: { date: '1899-12-31' }, message: '请选择有效的公历日期' },
    { name: 'after 2100', fields: { date: '2101-01-01' }, message: '日期范围为 1900 至 2100 年' },
    { name: 'a future birthday', fields: { kind: 'birthday', date: '2024-05-11' }, message: '出生日期不能晚于今天' },
    { name: 'five photos', fields: { photos: Array(5).fill(PHOTO) }, message: '每条最多添加 4 张照片' },
    { name: 'photos not a list', fields: { photos: PHOTO }, message: '每条最多添加 4 张照片' },
    { name: 'a PNG photo', fields: { photos: [PHOTO, BAD_PHOTO] }, message: '照片必须为 JPEG 图片' },
    { name: 'no photos and no cover', fields: { coverIndex: undefined }, message: '请选择有效的封面' },
    { name: 'no photos and cover 1', fields: { coverIndex: 1 }, message: '请选择有效的封面' },
    { name: 'cover past the photos', fields: { photos: [PHOTO, PHOTO], coverIndex: 2 }, message: '请选择有效的封面' },
    { name: 'a negative cover', fields: { photos: [PHOTO], coverIndex: -1 }, message: '请选择有效的封面' },
    { name: 'a fractional cover', fields: { photos: [PHOTO, PHOTO], coverIndex: 0.5 }, message: '请选择有效的封面' },
    { name: 'a cover given as text', fields: { photos: [PHOTO], coverIndex: '0' }, message: '请选择有效的封面' },
    // Two broken rules: the earlier check's text wins.
    { name: 'empty title and long notes', fields: { title: '', notes: '记'.repeat(2001) }, message: '名称需为 1 至 120 个字' },
    { name: 'long notes and unknown kind', fields: { notes: '记'.repeat(2001), kind: 'x' }, message: '备注不能超过 2000 个字' },
    { name: 'unknown kind and theme', fields: { kind: 'x', theme: 'y' }, message: '请选择有效的类型' },
    { name: 'unknown theme and bad date', fields: { theme: 'y', date: '2024-02-30' }, message: '请选择有效的背景' },
    { name: 'bad date and five photos', fields: { date: '2024-2-1', photos: Array(5).fill(PHOTO) }, message: '请选择有效的公历日期' },
    { name: 'future birthday and five photos', fields: { kind: 'birthday', date: '2030-01-01', photos: Array(5).fill(BAD_PHOTO) }, message: '出生日期不能晚于今天' },
    { name: 'five photos, the first invalid', fields: { photos: [BAD_PHOTO, ...Array(4).fill(PHOTO)] }, message: '每条最多添加 4 张照片' },
    { name: 'an invalid photo and a bad cover', fields: { photos: [BAD_PHOTO], coverIndex: 3 }, message: '照片必须为 JPEG 图片' },
  ])('$name: "$message"', ({ fields, message }) => {
    expect(() => validate_anniversary_input(form(fields), TODAY)).toThrow(new Error(message));
  });

  it.each([
    { name: 'a birthday today', fields: { kind: 'birthday', date: TODAY } },
    { name: 'a countdown on the last day', fields: { kind: 'countdown', date: '2100-12-31' } },
    { name: '120 characters outside the basic plane', fields: { title: '😀'.repeat(120) } },
    { name: '2000 characters of notes', fields: { notes: '记'.repeat(2000) } },
    { name: 'four photos with the last as cover', fields: { photos: Array(4).fill(PHOTO), coverIndex: 3 } },
  ])('accepts $name', ({ fields }) => {
    expect(() => validate_anniversary_input(form(fields), TODAY)).not.toThrow();
  });

  it('returns the trimmed record, without an empty id, and cover 0 for photos without a cover', () => {
    const input = form({ id: '', title: '\u3000 相识 \n', notes: ' 第一次见面\n', pinned: undefined, photos: [PHOTO], coverIndex: undefined });
    const result = validate_anniversary_input(input, TODAY);
    expect(result).toEqual({
      kind: 'anniversary',
      title: '相识',
      date: '2020-05-20',
      notes: '第一次见面',
      pinned: false,
      theme: 'sky',
      photos: [PHOTO],
      coverIndex: 0,
    });
    expect(result).not.toHaveProperty('id');
    expect(Object.keys(validate_anniversary_input(form({ id: 'a1' }), TODAY))[0]).toBe('id');
  });
});

describe('validate_anniversary_record', () => {
  const NOW = new Date(2024, 4, 10, 9, 30).getTime();
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(NOW);
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  const anniversary = make_anniversary({ id: 'a1', kind: 'anniversary', date: '2020-05-20', title: '相识' });

  it.each([
    { name: 'a bad date', input: { date: '2023-02-29' }, message: '请选择有效的公历日期' },
    { name: 'after 2100', input: { date: '2101-05-20' }, message: '日期范围为 1900 至 2100 年' },
    { name: 'long notes', input: { date: '2023-05-20', notes: '记'.repeat(2001) }, message: '本次备注不能超过 2000 个字' },
    { name: 'a future date', input: { date: '2024-05-20' }, message: '只能记录当天或过去的纪念日' },
    { name: 'a day off the rule', input: { date: '2023-05-21' }, message: '日期与纪念日规则不匹配' },
    { name: 'before the anniversary began', input: { date: '2019-05-20' }, message: '日期与纪念日规则不匹配' },
    { name: 'a bad date and long notes', input: { date: '2023-5-20', notes: '记'.repeat(2001) }, message: '请选择有效的公历日期' },
    { name: 'long notes and a future date', input: { date: '2025-05-20', notes: '记'.repeat(2001) }, message: '本次备注不能超过 2000 个字' },
    { name: 'a future date off the rule', input: { date: '2024-06-01' }, message: '只能记录当天或过去的纪念日' },
  ])('$name: "$message"', ({ input, message }) => {
    expect(() => validate_anniversary_record(anniversary, { confirmed: false, ...input }, null, TODAY)).toThrow(new Error(message));
  });

  it('a new record takes the anniversary snapshot, the trimmed notes and now', () => {
    const record = validate_anniversary_record(anniversary, { date: '2023-05-20', notes: ' 晚饭 ', confirmed: true }, null, TODAY);
    expect(record).toEqual({
      anniversaryId: 'a1',
      date: '2023-05-20',
      notes: '晚饭',
      confirmedAt: NOW,
      title: '相识',
      kind: 'anniversary',
      originalDate: '2020-05-20',
      createdAt: NOW,
      updatedAt: NOW,
    });
  });

  it('an existing record keeps its snapshot, creation and confirmation times, and skips the date rule', () => {
    const existing = make_record({ date: '2023-05-21', title: '旧名', originalDate: '2020-05-21', confirmedAt: 7, createdAt: 5 });
    const kept = validate_anniversary_record(anniversary, { date: '2023-05-21', confirmed: true }, existing, TODAY);
    expect(kept).toMatchObject({ title: '旧名', originalDate: '2020-05-21', confirmedAt: 7, createdAt: 5, updatedAt: NOW, notes: '' });
    const unconfirmed = validate_anniversary_record(anniversary, { date: '2023-05-21', confirmed: false }, existing, TODAY);
    expect(unconfirmed.confirmedAt).toBeNull();
  });

  it('records a 29 February birthday on 28 February of a common year, and today', () => {
    const birthday = make_anniversary({ kind: 'birthday', date: '2000-02-29' });
    expect(validate_anniversary_record(birthday, { date: '2023-02-28', confirmed: true }, null, TODAY).date).toBe('2023-02-28');
    expect(() => validate_anniversary_record(birthday, { date: '2023-03-01', confirmed: true }, null, TODAY)).toThrow('日期与纪念日规则不匹配');
    const countdown = make_anniversary({ kind: 'countdown', date: TODAY });
    expect(validate_anniversary_record(countdown, { date: TODAY, confirmed: false }, null, TODAY).date).toBe(TODAY);
  });
});
