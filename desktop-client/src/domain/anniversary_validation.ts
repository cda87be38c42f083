// The checks made before an anniversary or a record is saved, in a fixed order: the first failing
// check's text is the message. The host checks again on save; the demo store relies on these.
import type { AnniversaryInput, AnniversaryRecordView, AnniversarySummary } from '../records/types';
import { DATE_RANGE_TEXT, LAST_ANNIVERSARY_DATE, parse_gregorian_day, today_iso_date } from './anniversary_dates';
import { is_anniversary_kind, is_anniversary_theme } from './anniversary_kinds';
import { anniversary_occurrences_in_range } from './anniversary_occurrences';
import { check_photo_data_url } from './photo_data';
import { code_point_count, text_or_empty, trim_unicode } from './text';

export const TITLE_LIMIT = 120;
export const NOTES_LIMIT = 2000;
export const PHOTO_COUNT_LIMIT = 4;

// What the editor hands over; every field may be missing.
export interface AnniversaryFormInput {
  id?: string | null;
  kind?: string;
  title?: string;
  date?: string;
  notes?: string;
  pinned?: boolean;
  theme?: string;
  photos?: unknown;
  coverIndex?: unknown;
}

export interface AnniversaryRecordFormInput {
  date?: string;
  notes?: string | null;
  confirmed?: boolean;
}

function check_date_in_range(date: unknown): string {
  parse_gregorian_day(date);
  if ((date as string) > LAST_ANNIVERSARY_DATE) throw new Error(DATE_RANGE_TEXT);
  return date as string;
}

const is_absent = (value: unknown) => value === undefined || value === null;

function check_cover(photos: readonly unknown[], coverIndex: unknown): number {
  const cover = photos.length > 0 ? (is_absent(coverIndex) ? 0 : coverIndex) : 0;
  const valid =
    typeof cover === 'number' &&
    Number.isInteger(cover) &&
    cover >= 0 &&
    (photos.length > 0 ? cover < photos.length : coverIndex === 0);
  if (!valid) throw new Error('请选择有效的封面');
  return cover;
}

export function validate_anniversary_input(
  input: AnniversaryFormInput,
  today: string = today_iso_date(),
): AnniversaryInput {
  const title = trim_unicode(text_or_empty(input.title));
  const notes = trim_unicode(text_or_empty(input.notes));
  const titleLength = code_point_count(title);
  if (titleLength < 1 || titleLength > TITLE_LIMIT) throw new Error('名称需为 1 至 120 个字');
  if (code_point_count(notes) > NOTES_LIMIT) throw new Error('备注不能超过 2000 个字');
  const { kind, theme } = input;
  if (!is_anniversary_kind(kind)) throw new Error('请选择有效的类型');
  if (!is_anniversary_theme(theme)) throw new Error('请选择有效的背景');
  const date = check_date_in_range(input.date);
  if (kind === 'birthday' && date > today) throw new Error('出生日期不能晚于今天');
  const photos = is_absent(input.photos) ? [] : input.photos;
  if (!Array.isArray(photos) || photos.length > PHOTO_COUNT_LIMIT) throw new Error('每条最多添加 4 张照片');
  photos.forEach(check_photo_data_url);
  const coverIndex = check_cover(photos, input.coverIndex);

  const result: AnniversaryInput = {
    kind,
    title,
    date,
    notes,
    pinned: Boolean(input.pinned),
    theme,
    photos: [...(photos as string[])],
    coverIndex,
  };
  // Without an id the host creates a new anniversary.
  return input.id ? { id: input.id, ...result } : result;
}

export function validate_anniversary_record(
  anniversary: AnniversarySummary,
  input: AnniversaryRecordFormInput,
  existing: AnniversaryRecordView | null,
  today: string = today_iso_date(),
): AnniversaryRecordView {
  const date = check_date_in_range(input.date);
  const notes = trim_unicode(text_or_empty(input.notes));
  if (code_point_count(notes) > NOTES_LIMIT) throw new Error('本次备注不能超过 2000 个字');
  if (date > today) throw new Error('只能记录当天或过去的纪念日');
  if (!existing && anniversary_occurrences_in_range([anniversary], date, date).length === 0) {
    throw new Error('日期与纪念日规则不匹配');
  }
  const now = Date.now();
  return {
    anniversaryId: anniversary.id,
    date,
    notes,
    confirmedAt: input.confirmed ? (existing?.confirmedAt ?? now) : null,
    title: existing ? existing.title : anniversary.title,
    kind: existing ? existing.kind : anniversary.kind,
    originalDate: existing ? existing.originalDate : anniversary.date,
    createdAt: existing ? existing.createdAt : now,
    updatedAt: now,
  };
}
