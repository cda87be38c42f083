// The shell's script bridge as the page sees it, installed before the page's own scripts. It keeps
// one local account in memory and records every call in window.__bridgeCalls.
import type { Page } from 'playwright-core';
import { COMMAND_NOT_FOUND_TEMPLATE } from '../support/host_messages';

export interface FakeShellConfig {
  needsSetup: boolean;
  signedIn: boolean;
  // The name of the user who is signed in at start.
  username?: string;
  // What a sign-in is refused with; none lets every sign-in through.
  loginError?: string;
}

function install(config: FakeShellConfig & { notFound: string }) {
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  (window as unknown as { __bridgeCalls: typeof calls }).__bridgeCalls = calls;
  const session = (username: string) => ({
    id: `user-${username}`,
    username,
    displayName: username,
    showCompletedByView: { all: false, week: false, month: false },
  });
  const store = { needsSetup: config.needsSetup, session: config.signedIn ? session(config.username ?? 'xiaoming') : null as unknown };
  type Args = { input?: { username: string; password: string } };
  const answers: Record<string, (args: Args) => unknown> = {
    'plugin:event|listen': () => 1,
    'plugin:event|unlisten': () => null,
    'plugin:app|version': () => '0.7.16',
    get_boot_state: () => ({ needsSetup: store.needsSetup, session: store.session }),
    create_account: ({ input }) => {
      store.needsSetup = false;
      store.session = session(input!.username);
      return store.session;
    },
    login_user: ({ input }) => {
      if (config.loginError) throw config.loginError;
      store.session = session(input!.username);
      return store.session;
    },
    logout_user: () => {
      store.session = null;
      return null;
    },
    // The host of this desktop has no reminders of its own, and the desktop allows no notifications.
    get_native_reminder_permission: () => ({ status: 'unsupported' }),
    clear_native_reminders: () => null,
    'plugin:notification|is_permission_granted': () => false,
    list_user_categories: () => [],
    list_user_tasks: () => [],
    list_user_anniversaries: () => [],
    list_user_anniversary_records: () => [],
    get_user_last_task_category: () => null,
    get_user_last_task_priority: () => null,
    sync_get_status: () => ({
      configured: false, bound: false, username: '', remoteEmpty: null, lastSyncAt: null,
      pendingCount: 0, needsReauth: false, syncing: false, initializing: false, error: null,
    }),
  };
  (window as unknown as { __TESSOLY_BRIDGE__: unknown }).__TESSOLY_BRIDGE__ = {
    invoke(cmd: string, args: Args = {}) {
      calls.push({ cmd, args: args as Record<string, unknown> });
      const answer = answers[cmd];
      if (!answer) return Promise.reject(config.notFound.replace('{name}', cmd));
      try {
        return Promise.resolve(answer(args));
      } catch (error) {
        return Promise.reject(error);
      }
    },
    transformCallback: () => 1,
    unregisterCallback: () => {},
  };
}

export async function install_fake_shell(page: Page, config: FakeShellConfig) {
  await page.addInitScript(install, { ...config, notFound: COMMAND_NOT_FOUND_TEMPLATE });
}

export function bridge_calls(page: Page) {
  return page.evaluate(() => (window as unknown as { __bridgeCalls: { cmd: string; args: unknown }[] }).__bridgeCalls);
}
