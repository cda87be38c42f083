// The update notices of the notification centre and their list in local storage.
import { version_at_least } from '../domain/versions';

export const NOTIFICATIONS_KEY = 'tessoly:notifications';
export const NOTICE_TYPE = 'app-update';

export interface UpdateInfo {
  currentVersion: string;
  latestVersion: string;
  body: string;
  checkedAt: string;
  installed?: boolean;
}

export interface AppNotification {
  id: string;
  type: typeof NOTICE_TYPE;
  title: string;
  summary: string;
  createdAt: string;
  read: boolean;
  updateInfo: UpdateInfo;
}

export const notice_id = (version: string) => `${NOTICE_TYPE}:${version}`;

// The title and summary follow from the info.
export function with_texts(notice: Omit<AppNotification, 'title' | 'summary'>): AppNotification {
  const { currentVersion, latestVersion, installed } = notice.updateInfo;
  return installed
    ? { ...notice, title: `已更新到 ${latestVersion}`, summary: `当前客户端已更新到 ${latestVersion}。` }
    : {
        ...notice,
        title: `发现新版本 ${latestVersion}`,
        summary: `当前版本 ${currentVersion}，点击查看更新内容。`,
      };
}

const is_text = (value: unknown): value is string => typeof value === 'string';

function is_notice(value: unknown): value is AppNotification {
  const entry = value as Partial<AppNotification> | null;
  const info = entry?.updateInfo as Partial<UpdateInfo> | null | undefined;
  return (
    typeof entry === 'object' &&
    entry !== null &&
    entry.type === NOTICE_TYPE &&
    is_text(entry.id) &&
    is_text(entry.title) &&
    is_text(entry.summary) &&
    is_text(entry.createdAt) &&
    typeof entry.read === 'boolean' &&
    typeof info === 'object' &&
    info !== null &&
    is_text(info.currentVersion) &&
    is_text(info.latestVersion) &&
    is_text(info.body)
  );
}

export function parse_notices(text: string | null): AppNotification[] {
  if (text === null) return [];
  try {
    const value: unknown = JSON.parse(text);
    return Array.isArray(value) ? value.filter(is_notice) : [];
  } catch {
    return [];
  }
}

export function sort_newest_first(list: AppNotification[]): AppNotification[] {
  return [...list].sort((a, b) => (a.createdAt < b.createdAt ? 1 : a.createdAt > b.createdAt ? -1 : 0));
}

// The notice of a newly found update: an existing one keeps its creation time and read flag.
export function upsert_notice(
  list: AppNotification[],
  found: { currentVersion: string; latestVersion: string; body: string },
  now: string,
): AppNotification[] {
  const id = notice_id(found.latestVersion);
  const existing = list.find((notice) => notice.id === id);
  const notice = with_texts({
    id,
    type: NOTICE_TYPE,
    createdAt: existing?.createdAt ?? now,
    read: existing?.read ?? false,
    updateInfo: { ...found, checkedAt: now },
  });
  return sort_newest_first([notice, ...list.filter((entry) => entry.id !== id)]);
}

// Every notice whose version `version` has reached counts as installed; null when nothing changed.
export function mark_installed(list: AppNotification[], version: string): AppNotification[] | null {
  let changed = false;
  const next = list.map((notice) => {
    if (notice.updateInfo.installed || !version_at_least(version, notice.updateInfo.latestVersion)) return notice;
    changed = true;
    return with_texts({ ...notice, updateInfo: { ...notice.updateInfo, currentVersion: version, installed: true } });
  });
  return changed ? next : null;
}

export function is_installed(notice: AppNotification, version: string): boolean {
  return notice.updateInfo.installed === true || (version !== '' && version_at_least(version, notice.updateInfo.latestVersion));
}

// "YYYY-MM-DD HH:MM" in local time.
export function format_notice_time(iso: string): string {
  const date = new Date(iso);
  if (Number.isNaN(date.getTime())) return iso;
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())} ${pad(date.getHours())}:${pad(date.getMinutes())}`;
}
