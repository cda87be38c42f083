// One anniversary on one date: the month view's items and the record dialog's subject.
import type { AnniversaryRecordView, AnniversarySummary } from '../records/types';
import { date_in_year, parse_gregorian_day } from './anniversary_dates';
import { compare_text } from './text';
import { shown_title } from './text';

export const INVALID_RANGE_TEXT = '日期范围无效';

export type OccurrenceSource = Pick<AnniversarySummary, 'id' | 'title' | 'kind' | 'date' | 'notes'>;
export type RangeSource = OccurrenceSource & Pick<AnniversarySummary, 'pinned' | 'createdAt'>;

export interface AnniversaryOccurrence {
  anniversaryId: string;
  date: string;
  title: string;
  kind: string;
  notes: string;
  originalDate: string;
  label: string;
  years: number;
  adjusted: boolean;
  record: AnniversaryRecordView | null;
}

// 29 February kept on 28 February in a common year; a countdown never moves.
export function is_adjusted(kind: string, originalDate: string, date: string): boolean {
  return kind !== 'countdown' && date.slice(5) !== originalDate.slice(5);
}

function suffix(kind: string, years: number): string {
  if (kind === 'birthday') return years === 0 ? '出生纪念' : `${years}岁生日`;
  if (kind === 'anniversary') return years === 0 ? '纪念日' : `${years}周年`;
  return '';
}

export function make_anniversary_occurrence(
  anniversary: OccurrenceSource,
  date: string,
  record: AnniversaryRecordView | null = null,
): AnniversaryOccurrence {
  const years = Number(date.slice(0, 4)) - Number(anniversary.date.slice(0, 4));
  const tail = suffix(anniversary.kind, years);
  return {
    anniversaryId: anniversary.id,
    date,
    title: anniversary.title,
    kind: anniversary.kind,
    notes: anniversary.notes,
    originalDate: anniversary.date,
    label: tail ? `${shown_title(anniversary.title)} · ${tail}` : shown_title(anniversary.title),
    years,
    adjusted: is_adjusted(anniversary.kind, anniversary.date, date),
    record,
  };
}

function by_pin_then_age(a: RangeSource, b: RangeSource): number {
  return Number(b.pinned) - Number(a.pinned) || a.createdAt - b.createdAt || compare_text(a.id, b.id);
}

const record_key = (anniversaryId: string, date: string) => `${anniversaryId}@${date}`;

export function anniversary_occurrences_in_range(
  anniversaries: readonly RangeSource[],
  start: string,
  end: string,
  records: readonly AnniversaryRecordView[] = [],
): AnniversaryOccurrence[] {
  if (parse_gregorian_day(start) > parse_gregorian_day(end)) throw new Error(INVALID_RANGE_TEXT);
  const recordsByKey = new Map(records.map((record) => [record_key(record.anniversaryId, record.date), record]));
  const firstYear = Number(start.slice(0, 4));
  const lastYear = Number(end.slice(0, 4));
  const occurrences: AnniversaryOccurrence[] = [];
  for (const anniversary of [...anniversaries].sort(by_pin_then_age)) {
    parse_gregorian_day(anniversary.date);
    const candidates =
      anniversary.kind === 'countdown'
        ? [anniversary.date]
        : Array.from({ length: lastYear - firstYear + 1 }, (_, i) => date_in_year(anniversary.date, firstYear + i));
    for (const candidate of candidates) {
      if (candidate < start || candidate > end || candidate < anniversary.date) continue;
      const record = recordsByKey.get(record_key(anniversary.id, candidate)) ?? null;
      occurrences.push(make_anniversary_occurrence(anniversary, candidate, record));
    }
  }
  return occurrences;
}

// Built from the record's own snapshot, so the label keeps the title and date it was recorded with.
export function occurrence_from_record(record: AnniversaryRecordView, notes = ''): AnniversaryOccurrence {
  const snapshot = {
    id: record.anniversaryId,
    title: record.title,
    kind: record.kind,
    date: record.originalDate,
    notes,
  };
  return make_anniversary_occurrence(snapshot, record.date, record);
}
