import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { create_frame, type Frame } from '../../src/composables/frame';
import type { HolidayMarkSource, HolidayMarks } from '../../src/composables/month_data';
import { FakeBridge, flush } from '../support/fake_bridge';

let frame: Frame | null = null;

const mark = (date: string, name: string): HolidayMarks => ({ [date]: { date, name, isOffDay: true } });

// A holiday source whose downloads stay pending until the test settles them, oldest first.
function held_source(cached: HolidayMarks) {
  const downloads: { years: readonly number[]; force: boolean | undefined; settle: (marks: HolidayMarks) => void }[] = [];
  const source: HolidayMarkSource = {
    cached_holidays: () => cached,
    load_holidays: (years, force) => new Promise((resolve) => downloads.push({ years, force, settle: resolve })),
  };
  return { source, downloads };
}

beforeEach(() => {
  vi.useFakeTimers({ now: new Date(2026, 11, 21, 9, 0, 0) });
  new FakeBridge().install();
});

afterEach(() => {
  frame?.dispose();
  frame = null;
  FakeBridge.uninstall();
  vi.useRealTimers();
});

describe('holiday marks', () => {
  it('show the cache at once and merge the forced download of the grid years', async () => {
    const { source, downloads } = held_source(mark('2027-01-01', '元旦'));
    frame = create_frame({ holidays: source });
    await frame.boot();
    await flush();
    expect(downloads.map((d) => [d.years, d.force])).toEqual([[[2026, 2027], true]]);
    expect(frame.month.state.holidayMarks).toEqual(mark('2027-01-01', '元旦'));
    downloads[0]!.settle(mark('2026-12-31', '跨年'));
    await flush();
    expect(frame.month.state.holidayMarks).toEqual({ ...mark('2027-01-01', '元旦'), ...mark('2026-12-31', '跨年') });
  });

  it('keep only the latest download, and a sign-out empties them and drops a late one', async () => {
    const { source, downloads } = held_source({});
    frame = create_frame({ holidays: source });
    await frame.boot();
    await flush();
    window.dispatchEvent(new Event('focus'));
    expect(downloads).toHaveLength(2);
    downloads[1]!.settle(mark('2027-01-01', '新'));
    downloads[0]!.settle(mark('2027-01-02', '旧'));
    await flush();
    expect(frame.month.state.holidayMarks).toEqual(mark('2027-01-01', '新'));

    window.dispatchEvent(new Event('focus'));
    await frame.log_out();
    expect(frame.month.state.holidayMarks).toEqual({});
    downloads[2]!.settle(mark('2027-01-03', '迟到'));
    await flush();
    expect(frame.month.state.holidayMarks).toEqual({});
  });
});
