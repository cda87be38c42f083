// The notification centre's state: the update notices (kept in local storage), the version, the
// single check in flight, the update dialog and its install with progress.
import { reactive, readonly } from 'vue';
import { app_version } from '../host/client';
import { is_desktop_shell } from '../host/bridge';
import {
  check_for_update,
  install_update_and_restart,
  release_update,
  type ShellUpdate,
  type UpdateCheck,
  type UpdateEvent,
} from '../host/updater';
import { build_update_notes } from '../platform/update_notes';
import {
  NOTIFICATIONS_KEY,
  is_installed,
  mark_installed,
  notice_id,
  parse_notices,
  upsert_notice,
  with_texts,
  type AppNotification,
} from '../platform/update_notices';
import { describe_update_error } from '../domain/versions';

export interface UpdateCenterState {
  notices: AppNotification[];
  version: string;
  dialogNoticeId: string | null;
  dialogOpen: boolean;
  installing: boolean;
  progress: number;
  progressText: string;
  installError: string;
  clearError: string;
  // The about page's check: kept here, so its outcome is still shown when the page is opened again.
  aboutChecking: boolean;
  aboutStatus: string;
}

export interface UpdateCenterNeeds {
  storage?: Pick<Storage, 'getItem' | 'setItem'>;
  now?: () => Date;
  app_version?: () => Promise<string>;
  check_for_update?: () => Promise<UpdateCheck>;
  build_notes?: (currentVersion: string, update: ShellUpdate) => Promise<string>;
  install?: (update: ShellUpdate, on_progress: (event: UpdateEvent) => void) => Promise<void>;
  release?: (update: ShellUpdate) => Promise<void>;
  in_shell?: () => boolean;
}

export function create_update_center(needs: UpdateCenterNeeds = {}) {
  // Looked up at each use, inside the callers' catches: merely reading window.localStorage throws in
  // a browser that refuses storage, and the workspace must still show.
  const storage: Pick<Storage, 'getItem' | 'setItem'> = needs.storage ?? {
    getItem: (key) => window.localStorage.getItem(key),
    setItem: (key, value) => window.localStorage.setItem(key, value),
  };
  const now = needs.now ?? (() => new Date());
  const read_version = needs.app_version ?? app_version;
  const check = needs.check_for_update ?? check_for_update;
  const build_notes = needs.build_notes ?? ((current, update) => build_update_notes(current, update));
  const install = needs.install ?? install_update_and_restart;
  const release = needs.release ?? release_update;
  const in_shell = needs.in_shell ?? is_desktop_shell;

  const state = reactive<UpdateCenterState>({
    notices: [],
    version: '',
    dialogNoticeId: null,
    dialogOpen: false,
    installing: false,
    progress: 0,
    progressText: '',
    installError: '',
    clearError: '',
    aboutChecking: false,
    aboutStatus: '尚未检查更新',
  });
  // The last update found for each notice, so that installing needs no second check. The shell
  // holds each one until released: a replaced or forgotten one is released at once.
  const updates = new Map<string, ShellUpdate>();

  function remember_update(id: string, update: ShellUpdate) {
    const before = updates.get(id);
    updates.set(id, update);
    if (before && before.rid !== update.rid) forget_release(before);
  }

  function forget_update(id: string) {
    const before = updates.get(id);
    updates.delete(id);
    if (before) forget_release(before);
  }

  function forget_release(update: ShellUpdate) {
    release(update).catch(() => {});
  }
  let inFlight: Promise<UpdateCheck> | null = null;

  function load() {
    try {
      state.notices = parse_notices(storage.getItem(NOTIFICATIONS_KEY));
    } catch {
      state.notices = [];
    }
  }

  function store(list: AppNotification[]) {
    storage.setItem(NOTIFICATIONS_KEY, JSON.stringify(list));
  }

  // The list on screen follows even when storage refuses; the next write tries again.
  function keep(list: AppNotification[]) {
    state.notices = list;
    try {
      store(list);
    } catch {
      // Only the remembered list is lost.
    }
  }

  function take_version(version: string) {
    state.version = version;
    const marked = mark_installed(state.notices, version);
    if (marked) keep(marked);
  }

  const dialog_notice = () => state.notices.find((notice) => notice.id === state.dialogNoticeId) ?? null;

  async function run_check(open: boolean): Promise<UpdateCheck> {
    const result = await check();
    take_version(result.currentVersion);
    const update = result.update;
    if (!update) return result;
    const id = notice_id(update.version);
    remember_update(id, update);
    const body = await build_notes(result.currentVersion, update);
    keep(
      upsert_notice(state.notices, { currentVersion: result.currentVersion, latestVersion: update.version, body }, now().toISOString()),
    );
    if (open) open_notice(id);
    return result;
  }

  // Single flight: a call while a check runs gets that check's answer.
  function check_now(open = false): Promise<UpdateCheck> {
    if (inFlight) {
      return inFlight.then((result) => {
        if (open && result.update) open_notice(notice_id(result.update.version));
        return result;
      });
    }
    const running = run_check(open).finally(() => {
      if (inFlight === running) inFlight = null;
    });
    inFlight = running;
    return running;
  }

  // "检查更新" of the about page; `take_version` gets the version the check answered.
  async function check_from_about(take_version: (version: string) => void) {
    if (state.aboutChecking) return;
    state.aboutChecking = true;
    state.aboutStatus = '正在连接更新通道…';
    try {
      const result = await check_now(true);
      take_version(result.currentVersion);
      state.aboutStatus = result.update ? `发现新版本 ${result.update.version}` : '当前已经是最新版本';
    } catch (error) {
      state.aboutStatus = `检查失败：${describe_update_error(error)}`;
    } finally {
      state.aboutChecking = false;
    }
  }

  async function start() {
    load();
    let version = '';
    try {
      version = await read_version();
    } catch {
      // Without a version nothing is marked installed yet.
    }
    take_version(version);
    if (in_shell()) check_now(false).catch(() => {});
  }

  function open_notice(id: string) {
    const index = state.notices.findIndex((notice) => notice.id === id);
    if (index < 0) return;
    if (!state.notices[index]!.read) {
      keep(state.notices.map((notice, i) => (i === index ? { ...notice, read: true } : notice)));
    }
    Object.assign(state, { dialogNoticeId: id, progress: 0, progressText: '', installError: '', dialogOpen: true });
  }

  function close_dialog() {
    if (!state.installing) state.dialogOpen = false;
  }

  function dialog_installed(): boolean {
    const notice = dialog_notice();
    return notice !== null && is_installed(notice, state.version);
  }

  async function install_shown() {
    const notice = dialog_notice();
    if (!notice || state.installing || is_installed(notice, state.version)) return;
    Object.assign(state, { installing: true, progress: 0, progressText: '正在准备下载更新', installError: '' });
    let downloaded = 0;
    let total = 0;
    try {
      let update = updates.get(notice.id);
      if (!update) {
        const again = await check();
        if (!again.update || again.update.version !== notice.updateInfo.latestVersion) {
          throw new Error('当前更新信息已失效，请重新检查更新');
        }
        update = again.update;
        state.version = again.update.currentVersion || again.currentVersion;
        remember_update(notice.id, update);
      }
      await install(update, (event) => {
        if (event.event === 'Started') {
          downloaded = 0;
          total = event.data?.contentLength ?? 0;
          state.progressText = '正在下载更新';
        } else if (event.event === 'Progress') {
          downloaded += event.data.chunkLength;
          state.progress = total > 0 ? Math.min(99, Math.round((downloaded / total) * 100)) : Math.max(state.progress, 1);
        } else {
          state.progress = 100;
          state.progressText = '更新安装完成，正在重启';
          mark_notice_installed(notice.id);
        }
      });
    } catch (error) {
      state.installing = false;
      state.installError = `${downloaded > 0 ? '更新安装失败：' : '更新下载失败：'}${describe_update_error(error)}`;
    }
  }

  function mark_notice_installed(id: string) {
    keep(
      state.notices.map((notice) =>
        notice.id === id && !notice.updateInfo.installed
          ? with_texts({
              ...notice,
              updateInfo: { ...notice.updateInfo, currentVersion: notice.updateInfo.latestVersion, installed: true },
            })
          : notice,
      ),
    );
  }

  function mark_all_read() {
    if (!state.notices.some((notice) => !notice.read)) return;
    keep(state.notices.map((notice) => ({ ...notice, read: true })));
  }

  function clear_read() {
    if (state.installing || !state.notices.some((notice) => notice.read)) return;
    const unread = state.notices.filter((notice) => !notice.read);
    try {
      store(unread);
    } catch {
      state.clearError = '清空已读失败，请重试。';
      return;
    }
    state.clearError = '';
    for (const notice of state.notices) if (notice.read) forget_update(notice.id);
    if (dialog_notice()?.read) {
      state.dialogOpen = false;
      state.dialogNoticeId = null;
    }
    state.notices = unread;
  }

  return {
    state: readonly(state),
    start,
    check_now,
    check_from_about,
    open_notice,
    close_dialog,
    dialog_notice,
    dialog_installed,
    install_shown,
    mark_all_read,
    clear_read,
  };
}

export type UpdateCenter = ReturnType<typeof create_update_center>;
