// Public-holiday marks of the month view: one dataset file per year, downloaded straight from the
// web view, validated, cached, and answered from the cache when a download fails.

import { read_capped_json } from './capped_reply';
import { holiday_base_url, holiday_folder_url } from './page_addresses';
import { page_storage, read_holiday_cache, write_holiday_cache } from './holiday_cache';
import {
  index_holidays,
  is_supported_holiday_year,
  validate_holiday_days,
  type HolidayDay,
  type HolidayIndex,
} from '../domain/holiday_days';

export const HOLIDAY_DOWNLOAD_TIMEOUT_MS = 8000;
// A year's file is a few kB; a reply past this is refused and its download aborted.
export const HOLIDAY_REPLY_LIMIT = 256 * 1024;

export interface HolidaySource {
  baseUrl: string;
  fetch: (url: string, init: { signal?: AbortSignal }) => Promise<Response>;
  storage: () => Storage | null;
  timeoutMs: number;
}

export interface HolidayCalendar {
  load_holidays(years: readonly number[], force?: boolean): Promise<HolidayIndex>;
  cached_holidays(years: readonly number[]): HolidayIndex;
  fetch_holiday_year(year: number, force: boolean): Promise<HolidayDay[] | null>;
  download_holiday_year(year: number, fallback: HolidayDay[] | null): Promise<HolidayDay[] | null>;
}

export function holiday_year_url(baseUrl: string, year: number): string {
  return `${holiday_folder_url(baseUrl)}${year}.json`;
}

function supported_years(years: readonly number[]): number[] {
  return [...new Set(years)].filter(is_supported_holiday_year).sort((a, b) => a - b);
}

export function create_holiday_calendar(source: HolidaySource): HolidayCalendar {
  // One running download per year; later loads of the year wait for it.
  const inFlight = new Map<number, Promise<HolidayDay[] | null>>();

  async function attempt(year: number, controller: AbortController | null): Promise<HolidayDay[] | null> {
    const response = await source.fetch(holiday_year_url(source.baseUrl, year), { signal: controller?.signal });
    if (!response.ok) return null;
    const body = await read_capped_json(response, HOLIDAY_REPLY_LIMIT, controller);
    if (typeof body !== 'object' || body === null || Array.isArray(body)) return null;
    const file = body as Record<string, unknown>;
    if (file.year !== year) return null;
    const list = validate_holiday_days(year, file.days, file.year);
    if (list) write_holiday_cache(year, list, source.storage());
    return list;
  }

  async function download_holiday_year(year: number, fallback: HolidayDay[] | null): Promise<HolidayDay[] | null> {
    const controller = typeof AbortController === 'function' ? new AbortController() : null;
    let timer: ReturnType<typeof setTimeout> | undefined;
    // The time-out answers even where a request cannot be aborted, so a hung request never holds
    // the year's slot in the in-flight table.
    const timedOut = new Promise<null>((resolve) => {
      timer = setTimeout(() => {
        controller?.abort();
        resolve(null);
      }, source.timeoutMs);
    });
    try {
      const list = await Promise.race([attempt(year, controller), timedOut]);
      return list ?? fallback;
    } catch {
      return fallback; // network error, abort, a body that is too large or not JSON
    } finally {
      clearTimeout(timer);
    }
  }

  function fetch_holiday_year(year: number, force: boolean): Promise<HolidayDay[] | null> {
    const cached = read_holiday_cache(source.storage())[String(year)] ?? null;
    if (!force && cached) return Promise.resolve(cached);
    let running = inFlight.get(year);
    if (!running) {
      running = download_holiday_year(year, cached).finally(() => inFlight.delete(year));
      inFlight.set(year, running);
    }
    return running;
  }

  async function load_holidays(years: readonly number[], force = true): Promise<HolidayIndex> {
    const lists = await Promise.all(supported_years(years).map((year) => fetch_holiday_year(year, force)));
    return index_holidays(lists.filter((list): list is HolidayDay[] => list !== null));
  }

  function cached_holidays(years: readonly number[]): HolidayIndex {
    const cache = read_holiday_cache(source.storage());
    const lists = supported_years(years).map((year) => cache[String(year)]);
    return index_holidays(lists.filter((list): list is HolidayDay[] => list !== undefined));
  }

  return { load_holidays, cached_holidays, fetch_holiday_year, download_holiday_year };
}

// The app's calendar: the mirror named at build time, the page's own fetch and local storage.
export const holiday_calendar = create_holiday_calendar({
  baseUrl: holiday_base_url(import.meta.env),
  fetch: (url, init) => globalThis.fetch(url, init),
  storage: page_storage,
  timeoutMs: HOLIDAY_DOWNLOAD_TIMEOUT_MS,
});

export const { load_holidays, cached_holidays, fetch_holiday_year, download_holiday_year } = holiday_calendar;
