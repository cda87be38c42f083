import { describe, expect, it } from 'vitest';
import {
  format_notice_time,
  mark_installed,
  parse_notices,
  upsert_notice,
  with_texts,
  type AppNotification,
} from '../../src/platform/update_notices';

function notice(latestVersion: string, overrides: Partial<AppNotification> = {}, installed?: boolean): AppNotification {
  return with_texts({
    id: `app-update:${latestVersion}`,
    type: 'app-update',
    createdAt: '2026-12-01T08:00:00.000Z',
    read: false,
    updateInfo: { currentVersion: '0.7.15', latestVersion, body: '说明', checkedAt: '2026-12-01T08:00:00.000Z', ...(installed ? { installed } : {}) },
    ...overrides,
  });
}

describe('parse_notices', () => {
  const valid = notice('0.7.18');
  const rows: { name: string; text: string | null; ids: string[] }[] = [
    { name: 'nothing stored', text: null, ids: [] },
    { name: 'text that is not JSON', text: '{', ids: [] },
    { name: 'an object instead of a list', text: JSON.stringify({ a: valid }), ids: [] },
    {
      name: 'a list with foreign entries',
      text: JSON.stringify([
        valid,
        { ...valid, id: 'x', type: 'chat' },
        { ...valid, id: 'y', read: 'no' },
        { ...valid, id: 'z', updateInfo: { currentVersion: '1', latestVersion: '2' } },
        null,
        'text',
      ]),
      ids: ['app-update:0.7.18'],
    },
  ];
  it.each(rows)('$name', ({ text, ids }) => {
    expect(parse_notices(text).map((n) => n.id)).toEqual(ids);
  });
});

describe('mark_installed', () => {
  it('marks a stored notice of the running version installed with the installed texts', () => {
    const [marked] = mark_installed([notice('0.7.16')], '0.7.16')!;
    expect(marked).toMatchObject({
      title: '已更新到 0.7.16',
      summary: '当前客户端已更新到 0.7.16。',
      updateInfo: { currentVersion: '0.7.16', installed: true },
    });
  });

  const rows: { name: string; version: string; latest: string; marked: boolean }[] = [
    { name: 'a newer running version', version: '0.7.20', latest: '0.7.18', marked: true },
    { name: 'an older running version', version: '0.7.16', latest: '0.7.18', marked: false },
    { name: 'a pre-release of that release', version: '0.7.17-beta.1', latest: '0.7.17', marked: false },
    { name: 'no version at all', version: '', latest: '0.7.17', marked: false },
  ];
  it.each(rows)('$name', ({ version, latest, marked }) => {
    expect(mark_installed([notice(latest)], version) !== null).toBe(marked);
  });

  it('leaves an installed notice as it is and says nothing changed', () => {
    expect(mark_installed([notice('0.7.16', {}, true)], '0.7.18')).toBeNull();
  });
});

describe('upsert_notice', () => {
  it('keeps the read flag and creation time of a notice found again, and sorts newest first', () => {
    const older = notice('0.7.17', { createdAt: '2026-11-01T00:00:00.000Z' });
    const found = notice('0.7.18', { read: true, createdAt: '2026-12-01T00:00:00.000Z' });
    const list = upsert_notice([older, found], { currentVersion: '0.7.16', latestVersion: '0.7.18', body: '新的' }, '2026-12-24T00:00:00.000Z');
    expect(list.map((n) => n.id)).toEqual(['app-update:0.7.18', 'app-update:0.7.17']);
    expect(list[0]).toMatchObject({
      read: true,
      createdAt: '2026-12-01T00:00:00.000Z',
      title: '发现新版本 0.7.18',
      summary: '当前版本 0.7.16，点击查看更新内容。',
      updateInfo: { body: '新的', checkedAt: '2026-12-24T00:00:00.000Z' },
    });
  });

  it('gives a new notice the check time and unread', () => {
    const [added] = upsert_notice([], { currentVersion: '0.7.16', latestVersion: '0.8.0', body: '' }, '2026-12-24T00:00:00.000Z');
    expect(added).toMatchObject({ read: false, createdAt: '2026-12-24T00:00:00.000Z' });
  });
});

it('shows a notice time as local year-month-day hour:minute', () => {
  expect(format_notice_time(new Date(2026, 0, 5, 7, 3).toISOString())).toBe('2026-01-05 07:03');
});
