import type { AnniversaryInput, AnniversaryRecordView, AnniversarySummary } from '../../src/records/types';

export function make_anniversary(fields: Partial<AnniversarySummary> = {}): AnniversarySummary {
  return {
    id: 'a1',
    kind: 'anniversary',
    title: '相识',
    date: '2020-05-20',
    notes: '',
    pinned: false,
    theme: 'sky',
    createdAt: 1_000,
    updatedAt: 1_000,
    ...fields,
  };
}

export function make_anniversary_input(fields: Partial<AnniversaryInput> = {}): AnniversaryInput {
  return {
    kind: 'anniversary',
    title: '相识',
    date: '2020-05-20',
    notes: '',
    pinned: false,
    theme: 'sky',
    photos: [],
    coverIndex: 0,
    ...fields,
  };
}

export function make_record(fields: Partial<AnniversaryRecordView> = {}): AnniversaryRecordView {
  return {
    anniversaryId: 'a1',
    date: '2024-05-20',
    notes: '',
    confirmedAt: null,
    title: '相识',
    kind: 'anniversary',
    originalDate: '2020-05-20',
    createdAt: 2_000,
    updatedAt: 2_000,
    ...fields,
  };
}

// A JPEG-shaped byte string of `length` bytes: start marker, filler, end marker.
export function jpeg_bytes(length: number): Uint8Array {
  const bytes = new Uint8Array(length).fill(0x41);
  bytes.set([0xff, 0xd8, 0xff, 0xe0], 0);
  bytes.set([0xff, 0xd9], length - 2);
  return bytes;
}

export function data_url(bytes: Uint8Array, type = 'image/jpeg'): string {
  return `data:${type};base64,${Buffer.from(bytes).toString('base64')}`;
}
