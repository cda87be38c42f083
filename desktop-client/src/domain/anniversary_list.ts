// The anniversary page's list and editor rules on plain values: the shown list, the photo list
// edits with their cover, and the history after a record was saved.
import type { AnniversaryRecordView, AnniversarySummary } from '../records/types';
import { anniversary_kinds, type AnniversaryKind } from './anniversary_kinds';
import { sort_anniversaries, type AnniversaryState } from './anniversary_state';
import { weekday_index } from './dates';
import { compare_text } from './text';

const WEEKDAY_NAMES = ['周一', '周二', '周三', '周四', '周五', '周六', '周日'] as const;

// The weekday of a date, such as 周三; it needs no lunar chunk, so it shows at once.
export function weekday_name(date: string): string {
  return WEEKDAY_NAMES[weekday_index(date)] ?? '';
}

export type KindFilter = 'all' | AnniversaryKind;
// `state` is null for a date that cannot be read.
export type ShownAnniversary = AnniversarySummary & { state: AnniversaryState | null };

export const PHOTO_LIMIT = 4;
// Shown for an anniversary whose date cannot be read, in the list and the detail pane.
export const INVALID_DATE_MARK = '日期无效';

export function kind_info(kind: string) {
  return anniversary_kinds.find((entry) => entry.value === kind) ?? null;
}

// Sorted as the list shows them, then filtered by kind and by the search in title and notes.
export function shown_anniversaries(
  anniversaries: readonly AnniversarySummary[],
  today: string,
  filter: KindFilter,
  search: string,
): ShownAnniversary[] {
  const needle = search.trim().toLowerCase();
  return sort_anniversaries(anniversaries, today).filter(
    (anniversary) =>
      (filter === 'all' || anniversary.kind === filter) &&
      (needle === '' || `${anniversary.title} ${anniversary.notes}`.toLowerCase().includes(needle)),
  );
}

export interface PhotoList {
  photos: string[];
  coverIndex: number;
}

// A new photo replaces the one at `slot`, or is appended when `slot` is past the end.
export function place_photo(list: PhotoList, slot: number, photo: string): PhotoList {
  const photos = [...list.photos];
  if (slot < photos.length) photos[slot] = photo;
  else if (photos.length < PHOTO_LIMIT) photos.push(photo);
  return { photos, coverIndex: list.coverIndex };
}

// The cover stays on the same photo; removing the cover itself makes the first photo the cover.
export function remove_photo(list: PhotoList, index: number): PhotoList {
  if (index < 0 || index >= list.photos.length) return list;
  const photos = list.photos.filter((_, i) => i !== index);
  let coverIndex = list.coverIndex;
  if (index === coverIndex) coverIndex = 0;
  else if (index < coverIndex) coverIndex -= 1;
  return { photos, coverIndex };
}

// The saved record replaces the one of its date (or joins), newest date first.
export function merge_record(records: readonly AnniversaryRecordView[], saved: AnniversaryRecordView): AnniversaryRecordView[] {
  return [...records.filter((record) => record.date !== saved.date), saved].sort((a, b) => compare_text(b.date, a.date));
}
