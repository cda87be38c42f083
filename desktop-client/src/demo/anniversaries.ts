// The demo anniversaries and their records, kept in local storage so they survive a reload.
import type {
  AnniversaryDetail,
  AnniversaryInput,
  AnniversaryRecordInput,
  AnniversaryRecordView,
  AnniversarySummary,
} from '../records/types';
import { DEMO_USER_ID } from './seeds';
import { refuse, type DemoStorage } from './storage';
import type { DemoClock } from './tasks';

export const ANNIVERSARIES_KEY = `tessoly:anniversaries:${DEMO_USER_ID}:v1`;

// The record check of the front end's anniversary rules: it throws the user's message, or gives
// the record to store.
export type RecordValidator = (
  anniversary: AnniversaryDetail,
  input: Pick<AnniversaryRecordInput, 'date' | 'notes' | 'confirmed'>,
  existing: AnniversaryRecordView | null,
  today: string,
) => AnniversaryRecordView;

interface StoredAnniversaries {
  anniversaries: AnniversaryDetail[];
  anniversaryRecords: AnniversaryRecordView[];
}

export interface DemoAnniversaryDeps extends DemoClock {
  storage: DemoStorage;
  today: () => string;
  validate_record: RecordValidator;
}

function summary(a: AnniversaryDetail): AnniversarySummary {
  const { id, kind, title, date, notes, pinned, theme, createdAt, updatedAt } = a;
  return { id, kind, title, date, notes, pinned, theme, createdAt, updatedAt };
}

const copy = (anniversary: AnniversaryDetail): AnniversaryDetail => ({ ...anniversary, photos: [...anniversary.photos] });

export class DemoAnniversaries {
  constructor(private readonly deps: DemoAnniversaryDeps) {}

  // A value that is not JSON fails with the parser's own error.
  private read(): StoredAnniversaries {
    const text = this.deps.storage.getItem(ANNIVERSARIES_KEY);
    if (text == null) return { anniversaries: [], anniversaryRecords: [] };
    const value: unknown = JSON.parse(text);
    // Older builds stored the bare list of anniversaries.
    if (Array.isArray(value)) return { anniversaries: value as AnniversaryDetail[], anniversaryRecords: [] };
    const stored = value as Partial<StoredAnniversaries> | null;
    if (typeof stored !== 'object' || stored === null || !Array.isArray(stored.anniversaries)) refuse('纪念日数据格式无效');
    const records = Array.isArray(stored.anniversaryRecords) ? stored.anniversaryRecords : [];
    return { anniversaries: stored.anniversaries, anniversaryRecords: records };
  }

  private write(data: StoredAnniversaries) {
    try {
      this.deps.storage.setItem(ANNIVERSARIES_KEY, JSON.stringify(data));
    } catch {
      refuse('无法保存纪念日，存储空间可能不足，请减少照片后重试');
    }
  }

  private find(data: StoredAnniversaries, id: string): AnniversaryDetail {
    return data.anniversaries.find((a) => a.id === id) ?? refuse('纪念日不存在');
  }

  list(): AnniversarySummary[] {
    return this.read().anniversaries.map(summary);
  }

  get(anniversaryId: string): AnniversaryDetail {
    return copy(this.find(this.read(), anniversaryId));
  }

  // `input` has passed the anniversary check already (the client runs it in both modes).
  save(input: AnniversaryInput): AnniversaryDetail {
    const data = this.read();
    const previous = input.id == null ? undefined : this.find(data, input.id);
    const now = this.deps.now();
    const saved: AnniversaryDetail = {
      id: input.id ?? this.deps.uuid(),
      kind: input.kind,
      title: input.title,
      date: input.date,
      notes: input.notes,
      pinned: input.pinned,
      theme: input.theme,
      photos: [...input.photos],
      coverIndex: input.coverIndex,
      createdAt: previous?.createdAt ?? now,
      updatedAt: now,
    };
    const anniversaries = previous
      ? data.anniversaries.map((a) => (a === previous ? saved : a))
      : [...data.anniversaries, saved];
    this.write({ ...data, anniversaries });
    return copy(saved);
  }

  remove(anniversaryId: string): null {
    const data = this.read();
    this.find(data, anniversaryId);
    this.write({
      anniversaries: data.anniversaries.filter((a) => a.id !== anniversaryId),
      anniversaryRecords: data.anniversaryRecords.filter((r) => r.anniversaryId !== anniversaryId),
    });
    return null;
  }

  pin(anniversaryId: string, pinned: boolean): null {
    const data = this.read();
    const found = this.find(data, anniversaryId);
    const updated = { ...found, pinned, updatedAt: this.deps.now() };
    this.write({ ...data, anniversaries: data.anniversaries.map((a) => (a === found ? updated : a)) });
    return null;
  }

  list_records(anniversaryId: string | null, startDate: string | null, endDate: string | null): AnniversaryRecordView[] {
    const data = this.read();
    if (anniversaryId != null) this.find(data, anniversaryId);
    return data.anniversaryRecords
      .filter((r) => anniversaryId == null || r.anniversaryId === anniversaryId)
      .filter((r) => (startDate == null || r.date >= startDate) && (endDate == null || r.date <= endDate))
      .sort((a, b) => (a.date < b.date ? 1 : a.date > b.date ? -1 : 0))
      .map((r) => ({ ...r }));
  }

  save_record(input: AnniversaryRecordInput): AnniversaryRecordView {
    const data = this.read();
    const anniversary = this.find(data, input.anniversaryId);
    const same = (r: AnniversaryRecordView) => r.anniversaryId === anniversary.id && r.date === input.date;
    const existing = data.anniversaryRecords.find(same) ?? null;
    const record = this.deps.validate_record(
      copy(anniversary),
      { date: input.date, notes: input.notes, confirmed: input.confirmed },
      existing && { ...existing },
      this.deps.today(),
    );
    const anniversaryRecords = existing
      ? data.anniversaryRecords.map((r) => (r === existing ? record : r))
      : [...data.anniversaryRecords, record];
    this.write({ ...data, anniversaryRecords });
    return { ...record };
  }
}
