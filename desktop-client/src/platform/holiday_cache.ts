// Every validated year of holidays, kept in local storage so that the marks show at once and
// survive a failed download. Only validated lists are written; a broken cache reads as empty.

import { validate_holiday_days, type HolidayDay } from '../domain/holiday_days';

export const HOLIDAY_CACHE_KEY = 'tessoly:holiday-calendar:v1';

// Year (as text) → that year's list.
export type HolidayCache = Record<string, HolidayDay[]>;

export function page_storage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null; // storage refused to this page
  }
}

export function read_holiday_cache(storage: Storage | null = page_storage()): HolidayCache {
  let value: unknown;
  try {
    value = JSON.parse(storage?.getItem(HOLIDAY_CACHE_KEY) ?? '');
  } catch {
    return {};
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return {};
  const cache: HolidayCache = {};
  for (const [key, days] of Object.entries(value)) {
    if (!/^\d{4}$/.test(key)) continue;
    const list = validate_holiday_days(Number(key), days);
    if (list) cache[key] = list;
  }
  return cache;
}

export function write_holiday_cache(year: number, list: HolidayDay[], storage: Storage | null = page_storage()): void {
  const cache = read_holiday_cache(storage);
  cache[String(year)] = list;
  try {
    storage?.setItem(HOLIDAY_CACHE_KEY, JSON.stringify(cache));
  } catch {
    // Storage full or refused: the marks of this run stay, the next run downloads again.
  }
}
