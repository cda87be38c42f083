import { describe, expect, it } from 'vitest';
import { merge_record, place_photo, remove_photo } from '../../../src/domain/anniversary_list';
import { make_record } from '../../support/anniversaries';

describe('the editor’s photo list', () => {
  it.each([
    { name: 'removing the cover makes the first photo the cover', photos: ['a', 'b', 'c'], cover: 1, remove: 1, result: { photos: ['a', 'c'], coverIndex: 0 } },
    { name: 'removing a photo before the cover keeps the same photo as cover', photos: ['a', 'b', 'c'], cover: 2, remove: 0, result: { photos: ['b', 'c'], coverIndex: 1 } },
    { name: 'removing a photo after the cover leaves the cover', photos: ['a', 'b', 'c'], cover: 0, remove: 2, result: { photos: ['a', 'b'], coverIndex: 0 } },
    { name: 'removing the only photo leaves cover 0', photos: ['a'], cover: 0, remove: 0, result: { photos: [], coverIndex: 0 } },
  ])('$name', ({ photos, cover, remove, result }) => {
    expect(remove_photo({ photos, coverIndex: cover }, remove)).toEqual(result);
  });

  it.each([
    { name: 'replacing the second of four keeps four', photos: ['a', 'b', 'c', 'd'], slot: 1, result: ['a', 'n', 'c', 'd'] },
    { name: 'a new photo is appended', photos: ['a'], slot: 1, result: ['a', 'n'] },
    { name: 'a fifth photo is not added', photos: ['a', 'b', 'c', 'd'], slot: 4, result: ['a', 'b', 'c', 'd'] },
  ])('$name', ({ photos, slot, result }) => {
    expect(place_photo({ photos, coverIndex: 0 }, slot, 'n').photos).toEqual(result);
  });
});

describe('merge_record', () => {
  it('replaces the record of the same date and keeps the newest date first', () => {
    const records = [make_record({ date: '2025-05-20', notes: 'old' }), make_record({ date: '2023-05-20' })];
    const merged = merge_record(records, make_record({ date: '2025-05-20', notes: 'new' }));
    expect(merged.map((r) => [r.date, r.notes])).toEqual([['2025-05-20', 'new'], ['2023-05-20', '']]);
    expect(merge_record(records, make_record({ date: '2024-05-20' })).map((r) => r.date)).toEqual(['2025-05-20', '2024-05-20', '2023-05-20']);
  });
});
