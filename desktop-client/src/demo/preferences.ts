// The demo user's preferences, kept in local storage under fixed keys.
import type { Priority, ShowCompletedByView, TaskView } from '../records/types';
import { DEMO_USER_ID } from './seeds';
import { refuse, type DemoStorage } from './storage';

export const SHOW_COMPLETED_KEY = `tessoly:${DEMO_USER_ID}:show-completed`;
export const LAST_CATEGORY_KEY = `tessoly:last-task-category:${DEMO_USER_ID}`;
export const LAST_PRIORITY_KEY = `tessoly:last-task-priority:${DEMO_USER_ID}`;

const VIEWS: readonly TaskView[] = ['all', 'week', 'month'];
const view_key = (view: TaskView) => `${SHOW_COMPLETED_KEY}:${view}`;

export function read_demo_show_completed(storage: DemoStorage): ShowCompletedByView {
  try {
    const fallback = storage.getItem(SHOW_COMPLETED_KEY) === 'true';
    const flag = (view: TaskView) => {
      const stored = storage.getItem(view_key(view));
      return stored == null ? fallback : stored === 'true';
    };
    return { all: flag('all'), week: flag('week'), month: flag('month') };
  } catch {
    return { all: false, week: false, month: false };
  }
}

export function save_demo_show_completed(storage: DemoStorage, view: TaskView, flag: boolean): boolean {
  try {
    storage.setItem(view_key(view), String(flag));
  } catch {
    refuse('无法保存显示偏好');
  }
  return flag;
}

// A new demo account starts with every view hiding finished tasks.
export function reset_demo_show_completed(storage: DemoStorage): ShowCompletedByView {
  for (const view of VIEWS) {
    try {
      storage.setItem(view_key(view), 'false');
    } catch {
      // The session below still starts with the flags off; only the next page load may differ.
    }
  }
  return { all: false, week: false, month: false };
}

function read_value(storage: DemoStorage, key: string): string | null {
  try {
    return storage.getItem(key);
  } catch {
    return null;
  }
}

function save_value<T extends string | null>(storage: DemoStorage, key: string, value: T, failure: string): T {
  try {
    if (value == null) storage.removeItem(key);
    else storage.setItem(key, value);
  } catch {
    refuse(failure);
  }
  return value;
}

export const get_demo_last_category = (storage: DemoStorage) => read_value(storage, LAST_CATEGORY_KEY);
export const get_demo_last_priority = (storage: DemoStorage) => read_value(storage, LAST_PRIORITY_KEY);
export const save_demo_last_category = (storage: DemoStorage, categoryId: string | null) =>
  save_value(storage, LAST_CATEGORY_KEY, categoryId, '无法保存最近使用分类');
export const save_demo_last_priority = (storage: DemoStorage, priority: Priority) =>
  save_value(storage, LAST_PRIORITY_KEY, priority, '无法保存最近使用优先级');
