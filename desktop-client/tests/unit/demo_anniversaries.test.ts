import { describe, expect, it, vi } from 'vitest';
import type { RecordValidator } from '../../src/demo/anniversaries';
import type { AnniversaryDetail, AnniversaryInput, AnniversaryRecordView } from '../../src/records/types';
import { make_anniversary_input, make_record } from '../support/anniversaries';
import { demo_fixture, MemoryStorage, NOW, TODAY } from '../support/demo_fixture';

const KEY = 'tessoly:anniversaries:demo-user:v1';
const PHOTO = 'data:image/jpeg;base64,/9j/AAAA';

const input = (overrides: Partial<AnniversaryInput> = {}): AnniversaryInput =>
  make_anniversary_input({ photos: [PHOTO], ...overrides });

const record = (anniversaryId: string, date: string, notes = ''): AnniversaryRecordView =>
  make_record({ anniversaryId, date, notes, createdAt: NOW, updatedAt: NOW });

const stored = (storage: MemoryStorage) => JSON.parse(storage.values.get(KEY)!);

describe('demo anniversaries', () => {
  it('saves into local storage, lists without photos and replaces in place', () => {
    const { run, storage, clock } = demo_fixture();
    const saved = run<AnniversaryDetail>('save_user_anniversary', { input: input() });
    expect(saved).toEqual({ id: 'id-6', ...input(), createdAt: NOW, updatedAt: NOW });
    run('save_user_anniversary', { input: input({ title: '第二个', photos: [], coverIndex: 0 }) });
    clock.time = NOW + 3;
    run('save_user_anniversary', { input: input({ id: saved.id, title: '改名' }) });
    expect(run('list_user_anniversaries')).toEqual([
      { id: 'id-6', kind: 'anniversary', title: '改名', date: '2020-05-20', notes: '', pinned: false, theme: 'sky', createdAt: NOW, updatedAt: NOW + 3 },
      expect.objectContaining({ id: 'id-7', title: '第二个' }),
    ]);
    expect(run('get_user_anniversary', { anniversaryId: saved.id })).toMatchObject({ photos: [PHOTO], coverIndex: 0, title: '改名' });
    expect(stored(storage)).toMatchObject({ anniversaries: [{ id: 'id-6' }, { id: 'id-7' }], anniversaryRecords: [] });
  });

  it('pins an anniversary and removes one with its records', () => {
    const storage = new MemoryStorage({
      [KEY]: JSON.stringify({
        anniversaries: [{ id: 'a', ...input() }, { id: 'b', ...input() }],
        anniversaryRecords: [record('a', '2025-05-20'), record('b', '2025-05-20')],
      }),
    });
    const { run } = demo_fixture(storage);
    run('pin_user_anniversary', { anniversaryId: 'b', pinned: true });
    expect(run<AnniversaryDetail>('get_user_anniversary', { anniversaryId: 'b' })).toMatchObject({ pinned: true, updatedAt: NOW });
    run('remove_user_anniversary', { anniversaryId: 'a' });
    expect(stored(storage).anniversaries.map((a: { id: string }) => a.id)).toEqual(['b']);
    expect(stored(storage).anniversaryRecords.map((r: { anniversaryId: string }) => r.anniversaryId)).toEqual(['b']);
  });

  it.each([
    { name: 'get_user_anniversary', args: { anniversaryId: 'nope' } },
    { name: 'remove_user_anniversary', args: { anniversaryId: 'nope' } },
    { name: 'pin_user_anniversary', args: { anniversaryId: 'nope', pinned: true } },
    { name: 'list_user_anniversary_records', args: { anniversaryId: 'nope', startDate: null, endDate: null } },
    { name: 'save_user_anniversary_record', args: { input: { anniversaryId: 'nope', date: TODAY, notes: '', confirmed: true } } },
    { name: 'save_user_anniversary', args: { input: input({ id: 'nope' }) } },
  ])('$name refuses an unknown anniversary with "纪念日不存在"', ({ name, args }) => {
    const { fails, storage } = demo_fixture();
    expect(fails(name, args)).toBe('纪念日不存在');
    expect(storage.values.size).toBe(0);
  });

  it.each([
    { name: 'a bare array reads as the anniversaries', value: JSON.stringify([{ id: 'old', ...input() }]), expected: ['old'] },
    { name: 'nothing stored reads as none', value: undefined, expected: [] },
  ])('$name', ({ value, expected }) => {
    const storage = new MemoryStorage(value === undefined ? {} : { [KEY]: value });
    expect(demo_fixture(storage).run<{ id: string }[]>('list_user_anniversaries').map((a) => a.id)).toEqual(expected);
  });

  it.each([
    { name: 'an object without an anniversaries array', value: '{"items":[]}', text: '纪念日数据格式无效' },
    { name: 'a JSON null', value: 'null', text: '纪念日数据格式无效' },
    { name: 'text that is not JSON', value: '{oops', text: (() => { try { JSON.parse('{oops'); } catch (e) { return (e as Error).message; } })() },
  ])('fails to read $name', ({ value, text }) => {
    const { fails } = demo_fixture(new MemoryStorage({ [KEY]: value }));
    expect(fails('list_user_anniversaries')).toBe(text);
    expect(fails('save_user_anniversary', { input: input() })).toBe(text);
  });

  it('keeps the stored value when the write fails', () => {
    const storage = new MemoryStorage({ [KEY]: JSON.stringify([{ id: 'old', ...input() }]) });
    storage.failWrites = true;
    expect(demo_fixture(storage).fails('save_user_anniversary', { input: input() })).toBe('无法保存纪念日，存储空间可能不足，请减少照片后重试');
    expect(JSON.parse(storage.values.get(KEY)!)).toHaveLength(1);
  });
});

describe('demo anniversary records', () => {
  const records = [record('a', '2023-05-20'), record('b', '2024-05-20'), record('a', '2025-05-20'), record('a', '2024-05-20')];
  const storage = () =>
    new MemoryStorage({ [KEY]: JSON.stringify({ anniversaries: [{ id: 'a', ...input() }, { id: 'b', ...input() }], anniversaryRecords: records }) });

  it.each([
    { name: 'all records, latest first', args: [null, null, null], expected: ['a 2025-05-20', 'b 2024-05-20', 'a 2024-05-20', 'a 2023-05-20'] },
    { name: 'one anniversary', args: ['a', null, null], expected: ['a 2025-05-20', 'a 2024-05-20', 'a 2023-05-20'] },
    { name: 'inclusive bounds', args: [null, '2024-05-20', '2024-05-20'], expected: ['b 2024-05-20', 'a 2024-05-20'] },
    { name: 'a start alone', args: ['a', '2024-01-01', null], expected: ['a 2025-05-20', 'a 2024-05-20'] },
  ])('lists $name', ({ args: [anniversaryId, startDate, endDate], expected }) => {
    const listed = demo_fixture(storage()).run<AnniversaryRecordView[]>('list_user_anniversary_records', { anniversaryId, startDate, endDate });
    expect(listed.map((r) => `${r.anniversaryId} ${r.date}`)).toEqual(expected);
  });

  it('hands the record check the anniversary, the input, the stored record of that date and today', () => {
    const validate = vi.fn<RecordValidator>((anniversary, given) => ({ ...record(anniversary.id, given.date, given.notes), updatedAt: 42 }));
    const fixture = demo_fixture(storage(), validate);
    const saved = fixture.run('save_user_anniversary_record', { input: { anniversaryId: 'a', date: '2024-05-20', notes: '又一年', confirmed: true } });
    expect(saved).toMatchObject({ anniversaryId: 'a', date: '2024-05-20', notes: '又一年', updatedAt: 42 });
    expect(validate).toHaveBeenCalledWith(
      expect.objectContaining({ id: 'a', photos: [PHOTO] }),
      { date: '2024-05-20', notes: '又一年', confirmed: true },
      record('a', '2024-05-20'),
      TODAY,
    );
    fixture.run('save_user_anniversary_record', { input: { anniversaryId: 'b', date: '2026-05-20', notes: '', confirmed: false } });
    expect(validate.mock.calls[1]![2]).toBeNull();
    const kept = stored(fixture.storage).anniversaryRecords.map((r: AnniversaryRecordView) => `${r.anniversaryId} ${r.date} ${r.notes}`);
    expect(kept).toEqual(['a 2023-05-20 ', 'b 2024-05-20 ', 'a 2025-05-20 ', 'a 2024-05-20 又一年', 'b 2026-05-20 ']);
  });

  it('stores nothing when the record check refuses', () => {
    const s = storage();
    const before = s.values.get(KEY);
    const fixture = demo_fixture(s, () => {
      throw new Error('只能记录当天或过去的纪念日');
    });
    expect(fixture.fails('save_user_anniversary_record', { input: { anniversaryId: 'a', date: '2030-05-20', notes: '', confirmed: true } })).toBe(
      '只能记录当天或过去的纪念日',
    );
    expect(s.values.get(KEY)).toBe(before);
  });
});
