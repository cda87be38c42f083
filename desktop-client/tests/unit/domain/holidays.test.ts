import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { HOLIDAY_CACHE_KEY, read_holiday_cache } from '../../../src/platform/holiday_cache';
import { is_valid_holiday_date, validate_holiday_days, type HolidayDay } from '../../../src/domain/holiday_days';
import { create_holiday_calendar, holiday_year_url, type HolidayCalendar } from '../../../src/platform/holidays';
import { shared_fixture_dir } from '../../support/shared_fixtures';

const FIXTURES = shared_fixture_dir('holidays');
const FIXTURE_YEARS = Array.from({ length: 21 }, (_, i) => 2007 + i);
const PRIOR_DECEMBER_YEARS = [2007, 2008, 2012, 2019, 2023];

interface FixtureFile {
  year: number;
  days: { date: string; name: string; isOffDay: boolean }[];
  [key: string]: unknown;
}

function fixture(year: number): FixtureFile {
  return JSON.parse(readFileSync(join(FIXTURES, `${year}.json`), 'utf8')) as FixtureFile;
}

interface Answer {
  status?: number;
  body: string | ReadableStream<Uint8Array>;
  headers?: Record<string, string>;
}

// Stands in for the dataset mirror: serves the real year files unless a test sets another answer,
// and keeps requests open while `held` until they are released or aborted.
class FakeMirror {
  requests: string[] = [];
  answers = new Map<number, Answer>();
  held = false;
  private waiting: (() => void)[] = [];

  fetch = (url: string, init: { signal?: AbortSignal }): Promise<Response> => {
    this.requests.push(url);
    const year = Number(/\/(\d+)\.json$/.exec(url)?.[1]);
    const reply = () => {
      const answer = this.answers.get(year) ?? { body: readFileSync(join(FIXTURES, `${year}.json`), 'utf8') };
      const status = answer.status ?? 200;
      return new Response(answer.body, { status, headers: answer.headers });
    };
    if (!this.held) return Promise.resolve(reply());
    return new Promise((resolve, reject) => {
      init.signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')));
      this.waiting.push(() => resolve(reply()));
    });
  };

  release() {
    this.held = false;
    this.waiting.splice(0).forEach((answer) => answer());
  }
}

let mirror: FakeMirror;
let calendar: HolidayCalendar;

beforeEach(() => {
  localStorage.clear();
  mirror = new FakeMirror();
  calendar = create_holiday_calendar({
    baseUrl: 'http://mirror.test/holiday-cn/',
    fetch: mirror.fetch,
    storage: () => localStorage,
    timeoutMs: 8000,
  });
});

afterEach(() => {
  vi.useRealTimers();
});

const cached_years = () => Object.keys(read_holiday_cache());

function seed_cache(year: number, days: HolidayDay[]) {
  localStorage.setItem(HOLIDAY_CACHE_KEY, JSON.stringify({ [year]: days }));
}

const OLD_2024: HolidayDay[] = [{ date: '2024-01-01', name: '元旦', isOffDay: true }];

describe('the real year files', () => {
  it.each(FIXTURE_YEARS)('%i: every listed day is marked by its own date and cached', async (year) => {
    const file = fixture(year);
    const index = await calendar.load_holidays([year]);
    expect(Object.keys(index).sort()).toEqual(file.days.map((d) => d.date).sort());
    for (const day of file.days) expect(index[day.date]).toEqual({ ...day, name: day.name.trim() });
    expect(cached_years()).toEqual([String(year)]);
    expect(calendar.cached_holidays([year])).toEqual(index);
  });

  it.each(PRIOR_DECEMBER_YEARS)('%i marks the days it lists of the previous December', async (year) => {
    const december = fixture(year).days.filter((d) => d.date.startsWith(`${year - 1}-12`));
    expect(december.length).toBeGreaterThan(0);
    const index = await calendar.load_holidays([year - 1, year]);
    for (const day of december) expect(index[day.date]).toEqual(day);
  });

  it('2023.json gives 31 December 2022 as a day off of the New Year', async () => {
    const index = await calendar.load_holidays([2023]);
    expect(index['2022-12-31']).toEqual({ date: '2022-12-31', name: '元旦', isOffDay: true });
  });

  it('asks each year once, under the base address, and joins the years in order', async () => {
    const index = await calendar.load_holidays([2025, 2024, 2025]);
    expect(mirror.requests.sort()).toEqual(['http://mirror.test/holiday-cn/2024.json', 'http://mirror.test/holiday-cn/2025.json']);
    expect(index['2024-10-01']?.isOffDay).toBe(true);
    expect(index['2025-01-26']).toEqual({ date: '2025-01-26', name: '春节', isOffDay: false });
  });
});

describe('download and validation failures', () => {
  it('makes no request for years outside 2000 to 2100', async () => {
    expect(await calendar.load_holidays([1999, 2101, 2024.5, Number.NaN])).toEqual({});
    expect(mirror.requests).toEqual([]);
  });

  function with_days(year: number, change: (days: FixtureFile['days']) => void, fields: object = {}): string {
    const file = fixture(year);
    change(file.days);
    return JSON.stringify({ ...file, ...fields });
  }

  it.each([
    { name: 'a year member of another year', answer: { body: with_days(2024, () => {}, { year: 2025 }) } },
    { name: 'no year member', answer: { body: with_days(2024, () => {}, { year: undefined }) } },
    { name: 'one blank name', answer: { body: with_days(2024, (days) => { days[3]!.name = ' \u3000'; }) } },
    { name: 'a date two years back', answer: { body: with_days(2024, (days) => { days[0]!.date = '2022-12-31'; }) } },
    { name: 'a day that does not exist', answer: { body: with_days(2024, (days) => { days[0]!.date = '2024-02-30'; }) } },
    { name: 'a flag that is not a boolean', answer: { body: with_days(2024, (days) => { (days[0] as { isOffDay: unknown }).isOffDay = 'true'; }) } },
    { name: 'days that are not a list', answer: { body: JSON.stringify({ year: 2024, days: {} }) } },
    { name: 'a body that is not JSON', answer: { body: '<html>busy</html>' } },
    { name: 'a failure status', answer: { status: 503, body: JSON.stringify(fixture(2024)) } },
    { name: 'a valid file past 256 kB', answer: { body: JSON.stringify({ ...fixture(2024), padding: 'x'.repeat(256 * 1024) }) } },
    { name: 'a declared length past 256 kB', answer: { body: JSON.stringify(fixture(2024)), headers: { 'content-length': String(256 * 1024 + 1) } } },
  ])('$name leaves the cached list in place and caches nothing new', async ({ answer }) => {
    seed_cache(2024, OLD_2024);
    mirror.answers.set(2024, answer);
    expect(await calendar.load_holidays([2024])).toEqual({ '2024-01-01': OLD_2024[0] });
    expect(read_holiday_cache()).toEqual({ 2024: OLD_2024 });
  });

  it('a failed year without a cached list shows no marks, and the other years still show', async () => {
    mirror.answers.set(2024, { body: with_days(2024, (days) => { days[0]!.name = ''; }) });
    const index = await calendar.load_holidays([2024, 2025]);
    expect(Object.keys(index).every((date) => date.startsWith('2025') || date.startsWith('2024-12'))).toBe(true);
    expect(cached_years()).toEqual(['2025']);
  });

  it('an endless body is cut off past 256 kB at once, aborting the download, and the cached list is used', async () => {
    vi.useFakeTimers();
    seed_cache(2024, OLD_2024);
    let sent = 0;
    let cancelled = false;
    const chunk = new TextEncoder().encode(`{"year":2024,"days":[${'{"date":"2024-01-01","name":"元旦","isOffDay":true},'.repeat(200)}`);
    mirror.answers.set(2024, {
      body: new ReadableStream({
        pull(controller) {
          sent += chunk.byteLength;
          controller.enqueue(chunk);
        },
        cancel() {
          cancelled = true;
        },
      }),
    });
    // No timer needs to fire: the cap ends the download, not the 8-second time-out.
    const timers = vi.getTimerCount();
    expect(await calendar.load_holidays([2024])).toEqual({ '2024-01-01': OLD_2024[0] });
    expect(cancelled).toBe(true);
    expect(sent).toBeLessThan(256 * 1024 + 2 * chunk.byteLength);
    expect(vi.getTimerCount()).toBe(timers);
  });

  it('a network error falls back to the cached list', async () => {
    seed_cache(2024, OLD_2024);
    const failing = create_holiday_calendar({
      baseUrl: 'http://mirror.test',
      fetch: () => Promise.reject(new TypeError('network down')),
      storage: () => localStorage,
      timeoutMs: 8000,
    });
    expect(await failing.load_holidays([2024])).toEqual({ '2024-01-01': OLD_2024[0] });
  });

  it('a download that succeeds replaces the cached list, even when the storage refuses the write', async () => {
    seed_cache(2024, OLD_2024);
    const index = await calendar.load_holidays([2024]);
    expect(Object.keys(index)).toHaveLength(fixture(2024).days.length);
    expect(read_holiday_cache()['2024']).toHaveLength(fixture(2024).days.length);

    const full: Storage = Object.assign(Object.create(localStorage) as Storage, {
      getItem: () => null,
      setItem: () => { throw new DOMException('full', 'QuotaExceededError'); },
    });
    const refusing = create_holiday_calendar({ baseUrl: 'http://mirror.test', fetch: mirror.fetch, storage: () => full, timeoutMs: 8000 });
    expect(Object.keys(await refusing.load_holidays([2025]))).toHaveLength(fixture(2025).days.length);
  });
});

describe('the cache', () => {
  it.each(['not json', '[]', 'null', '"2024"', '42'])('a stored %j reads as an empty cache', (text) => {
    localStorage.setItem(HOLIDAY_CACHE_KEY, text);
    expect(read_holiday_cache()).toEqual({});
    expect(calendar.cached_holidays([2024])).toEqual({});
  });

  it('keeps the valid years of a damaged cache and drops the rest, then writes it back clean', async () => {
    const good2023: HolidayDay[] = [{ date: '2022-12-31', name: '元旦', isOffDay: true }];
    localStorage.setItem(HOLIDAY_CACHE_KEY, JSON.stringify({
      2023: good2023,
      2024: [{ date: '2021-05-01', name: '劳动节', isOffDay: true }],
      2026: 'x',
      1999: [],
      abcd: [],
      __proto__: [],
    }));
    expect(read_holiday_cache()).toEqual({ 2023: good2023 });
    expect(calendar.cached_holidays([2022, 2023, 2024])).toEqual({ '2022-12-31': good2023[0] });

    await calendar.load_holidays([2025]);
    expect(Object.keys(JSON.parse(localStorage.getItem(HOLIDAY_CACHE_KEY)!) as object).sort()).toEqual(['2023', '2025']);
  });

  it('an unforced load answers a cached year from the cache, a forced one downloads it again', async () => {
    seed_cache(2024, OLD_2024);
    expect(await calendar.load_holidays([2024], false)).toEqual({ '2024-01-01': OLD_2024[0] });
    expect(mirror.requests).toEqual([]);
    await calendar.load_holidays([2024]);
    expect(mirror.requests).toHaveLength(1);
  });

  it('an empty year, once cached, is not downloaded again by an unforced load', async () => {
    expect(await calendar.load_holidays([2027], false)).toEqual({});
    expect(await calendar.load_holidays([2027], false)).toEqual({});
    expect(mirror.requests).toHaveLength(1);
    expect(read_holiday_cache()).toEqual({ 2027: [] });
  });
});

describe('one download per year', () => {
  it('concurrent and forced loads of a year share one request', async () => {
    mirror.held = true;
    const loads = [calendar.load_holidays([2024], false), calendar.load_holidays([2024]), calendar.load_holidays([2024, 2025])];
    expect(mirror.requests.map((url) => url.slice(-9))).toEqual(['2024.json', '2025.json']);
    mirror.release();
    const [first, second, third] = await Promise.all(loads);
    expect(second).toEqual(first);
    expect(Object.keys(third!).length).toBeGreaterThan(Object.keys(first!).length);

    await calendar.load_holidays([2024]);
    expect(mirror.requests).toHaveLength(3);
  });

  it('a download that takes 8 seconds is aborted and the cached list is used', async () => {
    vi.useFakeTimers();
    seed_cache(2024, OLD_2024);
    mirror.held = true;
    let settled: unknown = null;
    const load = calendar.load_holidays([2024]).then((index) => (settled = index));
    await vi.advanceTimersByTimeAsync(7999);
    expect(settled).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    await load;
    expect(settled).toEqual({ '2024-01-01': OLD_2024[0] });
    expect(vi.getTimerCount()).toBe(0);
    expect(read_holiday_cache()).toEqual({ 2024: OLD_2024 });

    // The slot of the year is free again: the next forced load asks anew.
    mirror.release();
    await calendar.load_holidays([2024]);
    expect(mirror.requests).toHaveLength(2);
  });
});

describe('validation rules', () => {
  it.each([
    { date: '2024-02-29', year: 2024, valid: true },
    { date: '2025-02-29', year: 2025, valid: false },
    { date: '2022-12-31', year: 2023, valid: true },
    { date: '2021-12-31', year: 2023, valid: false },
    { date: '2024-01-01', year: 2023, valid: false },
    { date: '2024-2-01', year: 2024, valid: false },
    { date: '2024-13-01', year: 2024, valid: false },
    { date: 20240101, year: 2024, valid: false },
  ])('is_valid_holiday_date($date, $year) is $valid', ({ date, year, valid }) => {
    expect(is_valid_holiday_date(date, year)).toBe(valid);
  });

  it('merges a date listed twice at its first place with its last values', () => {
    const days = [
      { date: '2024-05-01', name: '劳动节', isOffDay: true },
      { date: '2024-05-11', name: '劳动节', isOffDay: false },
      { date: '2024-05-01', name: ' “五一” ', isOffDay: false },
    ];
    expect(validate_holiday_days(2024, days)).toEqual([
      { date: '2024-05-01', name: '“五一”', isOffDay: false },
      { date: '2024-05-11', name: '劳动节', isOffDay: false },
    ]);
  });

  it.each([
    { year: 2024, field: 2025, valid: false },
    { year: 2024, field: '2024', valid: false },
    { year: 2024, field: undefined, valid: true },
    { year: 1999, field: undefined, valid: false },
  ])('a list of $year with the year field $field is valid: $valid', ({ year, field, valid }) => {
    expect(validate_holiday_days(year, [], field) !== null).toBe(valid);
  });

  it('joins the base address and the year with one slash', () => {
    expect(holiday_year_url('https://mirror.example/holiday-cn@master/', 2024)).toBe('https://mirror.example/holiday-cn@master/2024.json');
    expect(holiday_year_url('http://127.0.0.1:8123', 2030)).toBe('http://127.0.0.1:8123/2030.json');
  });
});
