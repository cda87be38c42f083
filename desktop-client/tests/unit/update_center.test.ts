import { describe, expect, it, vi } from 'vitest';
import { create_update_center, type UpdateCenterNeeds } from '../../src/composables/update_center';
import type { ShellUpdate, UpdateCheck, UpdateEvent } from '../../src/host/updater';
import { NOTIFICATIONS_KEY, with_texts, type AppNotification } from '../../src/platform/update_notices';
import { flush } from '../support/fake_bridge';

class MemoryStorage {
  items = new Map<string, string>();
  refuseWrites = false;
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    if (this.refuseWrites) throw new Error('QuotaExceededError');
    this.items.set(key, value);
  }
}

const update = (version: string): ShellUpdate => ({ rid: 3, currentVersion: '0.7.16', version, date: null, body: '说明' });

function stored(version: string, read: boolean): AppNotification {
  return with_texts({
    id: `app-update:${version}`,
    type: 'app-update',
    createdAt: `2026-12-0${read ? 1 : 2}T00:00:00.000Z`,
    read,
    updateInfo: { currentVersion: '0.7.15', latestVersion: version, body: '', checkedAt: '2026-12-01T00:00:00.000Z' },
  });
}

function center(needs: UpdateCenterNeeds & { notices?: AppNotification[] } = {}) {
  const storage = new MemoryStorage();
  if (needs.notices) storage.setItem(NOTIFICATIONS_KEY, JSON.stringify(needs.notices));
  const updates = create_update_center({
    storage,
    in_shell: () => false,
    app_version: async () => '0.7.16',
    check_for_update: async () => ({ currentVersion: '0.7.16', update: update('0.7.18') }),
    build_notes: async () => '### abc1234',
    install: async () => {},
    ...needs,
  });
  return { updates, storage };
}

describe('the check', () => {
  it('runs once for calls that overlap, and each caller gets its answer', async () => {
    let finish: (value: UpdateCheck) => void = () => {};
    const check_for_update = vi.fn(() => new Promise<UpdateCheck>((resolve) => (finish = resolve)));
    const { updates } = center({ check_for_update });
    const first = updates.check_now();
    const second = updates.check_now(true);
    finish({ currentVersion: '0.7.16', update: update('0.7.18') });
    expect((await first).update?.version).toBe('0.7.18');
    expect((await second).update?.version).toBe('0.7.18');
    expect(check_for_update).toHaveBeenCalledTimes(1);
    // The caller that asked for the dialog gets it.
    expect(updates.state.dialogOpen).toBe(true);
    expect(updates.dialog_notice()?.read).toBe(true);
    const later = updates.check_now();
    finish({ currentVersion: '0.7.16', update: null });
    await later;
    expect(check_for_update).toHaveBeenCalledTimes(2);
  });

  it('stores the found notice with its notes, and marks older ones installed for the running version', async () => {
    const { updates, storage } = center({ notices: [stored('0.7.16', true)] });
    await updates.start();
    expect(updates.state.notices[0]!.title).toBe('已更新到 0.7.16');
    await updates.check_now();
    const kept = JSON.parse(storage.getItem(NOTIFICATIONS_KEY)!) as AppNotification[];
    expect(kept.map((n) => [n.id, n.updateInfo.body])).toEqual([
      ['app-update:0.7.18', '### abc1234'],
      ['app-update:0.7.16', ''],
    ]);
    expect(updates.state.dialogOpen).toBe(false);
  });

  it('at start in the shell checks without opening the dialog and ignores a failure', async () => {
    const check_for_update = vi.fn(async () => Promise.reject('error sending request'));
    const { updates } = center({ in_shell: () => true, check_for_update });
    await updates.start();
    await flush();
    expect(check_for_update).toHaveBeenCalledTimes(1);
    expect(updates.state.version).toBe('0.7.16');
  });
});

describe('installing', () => {
  async function shown(install: UpdateCenterNeeds['install'], needs: UpdateCenterNeeds = {}) {
    const made = center({ install, ...needs });
    await made.updates.check_now(true);
    return made;
  }

  it('reports progress of a known length, capped at 99 until Finished, then marks the notice installed', async () => {
    const seen: number[] = [];
    const shown_center = {} as { updates: ReturnType<typeof center>['updates'] };
    const install = async (_update: ShellUpdate, progress: (event: UpdateEvent) => void) => {
      progress({ event: 'Started', data: { contentLength: 200 } });
      expect(shown_center.updates.state.progressText).toBe('正在下载更新');
      for (const chunkLength of [50, 149, 1]) {
        progress({ event: 'Progress', data: { chunkLength } });
        seen.push(shown_center.updates.state.progress);
      }
      progress({ event: 'Finished' });
    };
    shown_center.updates = (await shown(install)).updates;
    const updates = shown_center.updates;
    await updates.install_shown();
    expect(seen).toEqual([25, 99, 99]);
    expect(updates.state.progress).toBe(100);
    expect(updates.state.progressText).toBe('更新安装完成，正在重启');
    expect(updates.dialog_notice()).toMatchObject({ title: '已更新到 0.7.18', updateInfo: { installed: true } });
  });

  it('shows 1 % without a content length until Finished', async () => {
    const seen: number[] = [];
    const shown_center = {} as { updates: ReturnType<typeof center>['updates'] };
    const install = async (_update: ShellUpdate, progress: (event: UpdateEvent) => void) => {
      progress({ event: 'Started' });
      for (let i = 0; i < 3; i += 1) {
        progress({ event: 'Progress', data: { chunkLength: 4096 } });
        seen.push(shown_center.updates.state.progress);
      }
    };
    shown_center.updates = (await shown(install)).updates;
    const updates = shown_center.updates;
    await updates.install_shown();
    expect(seen).toEqual([1, 1, 1]);
  });

  const failures: { name: string; bytes: number; text: string }[] = [
    { name: 'before any byte', bytes: 0, text: '更新下载失败：连接更新服务失败，请稍后重试或检查当前网络' },
    { name: 'after some bytes', bytes: 10, text: '更新安装失败：连接更新服务失败，请稍后重试或检查当前网络' },
  ];
  it.each(failures)('a failure $name leaves the dialog open and the notice not installed', async ({ bytes, text }) => {
    const install = async (_update: ShellUpdate, progress: (event: UpdateEvent) => void) => {
      progress({ event: 'Started', data: { contentLength: 100 } });
      if (bytes) progress({ event: 'Progress', data: { chunkLength: bytes } });
      throw 'operation timed out';
    };
    const { updates } = await shown(install);
    await updates.install_shown();
    expect(updates.state).toMatchObject({ installing: false, installError: text, dialogOpen: true });
    expect(updates.dialog_notice()?.updateInfo.installed).toBeUndefined();
  });

  it('a stored notice with no remembered update checks again and refuses a different version', async () => {
    const install = vi.fn(async () => {});
    const { updates } = center({
      notices: [stored('0.7.18', false)],
      check_for_update: async () => ({ currentVersion: '0.7.16', update: update('0.7.19') }),
      install,
    });
    await updates.start();
    updates.open_notice('app-update:0.7.18');
    await updates.install_shown();
    expect(install).not.toHaveBeenCalled();
    expect(updates.state.installError).toBe('更新下载失败：当前更新信息已失效，请重新检查更新');
  });

  it('the dialog cannot be closed while an install runs, and a second install is not started', async () => {
    let finish = () => {};
    const install = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
    const { updates } = await shown(install);
    const running = updates.install_shown();
    updates.close_dialog();
    void updates.install_shown();
    expect(updates.state.dialogOpen).toBe(true);
    expect(install).toHaveBeenCalledTimes(1);
    finish();
    await running;
  });
});

describe('the list', () => {
  it('mark all read stores every notice read', async () => {
    const { updates, storage } = center({ notices: [stored('0.7.18', false), stored('0.7.17', false)] });
    await updates.start();
    updates.mark_all_read();
    expect((JSON.parse(storage.getItem(NOTIFICATIONS_KEY)!) as AppNotification[]).every((n) => n.read)).toBe(true);
  });

  it('clearing keeps the unread, and when storage refuses it says so and changes nothing', async () => {
    const { updates, storage } = center({ notices: [stored('0.7.18', false), stored('0.7.17', true)] });
    await updates.start();
    storage.refuseWrites = true;
    updates.clear_read();
    expect(updates.state.clearError).toBe('清空已读失败，请重试。');
    expect(updates.state.notices.length).toBe(2);
    storage.refuseWrites = false;
    updates.clear_read();
    expect(updates.state.clearError).toBe('');
    expect(updates.state.notices.map((n) => n.id)).toEqual(['app-update:0.7.18']);
    expect(parse_ids(storage)).toEqual(['app-update:0.7.18']);
  });
});

const parse_ids = (storage: MemoryStorage) =>
  (JSON.parse(storage.getItem(NOTIFICATIONS_KEY)!) as AppNotification[]).map((n) => n.id);

describe("the shell's update resources", () => {
  it('releases a found update once a newer check replaces it, and when its notice is cleared', async () => {
    let rid = 10;
    const released: number[] = [];
    const { updates } = center({
      check_for_update: async () => ({ currentVersion: '0.7.16', update: { ...update('0.7.18'), rid: rid++ } }),
      release: async (found) => {
        released.push(found.rid);
      },
    });
    await updates.check_now();
    expect(released).toEqual([]);
    await updates.check_now();
    expect(released).toEqual([10]);
    updates.mark_all_read();
    updates.clear_read();
    expect(released).toEqual([10, 11]);
  });
});

describe('a browser that refuses storage', () => {
  it('still builds the centre, starts and keeps its notices on screen', async () => {
    const refused = () => {
      throw new DOMException('The operation is insecure.', 'SecurityError');
    };
    const original = Object.getOwnPropertyDescriptor(window, 'localStorage')!;
    Object.defineProperty(window, 'localStorage', { configurable: true, get: refused });
    try {
      const updates = create_update_center({
        in_shell: () => false,
        app_version: async () => '0.7.16',
        check_for_update: async () => ({ currentVersion: '0.7.16', update: update('0.7.18') }),
        build_notes: async () => '### abc1234',
      });
      await updates.start();
      await updates.check_now();
      expect(updates.state.notices.map((n) => n.id)).toEqual(['app-update:0.7.18']);
    } finally {
      Object.defineProperty(window, 'localStorage', original);
    }
  });
});
