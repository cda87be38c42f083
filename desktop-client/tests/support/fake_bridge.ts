// A stand-in for the shell's script bridge. Commands answer at once from `responders`; a command named
// in `hold` stays pending until the test settles it, so answers can be delivered late or out of order.
import type { ShellBridge } from '../../src/host/bridge';
import type { SyncStatus, UserSession } from '../../src/records/types';
import { command_not_found_text } from './host_messages';

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
  resolve: (value: unknown) => void;
  reject: (error: unknown) => void;
  settled: boolean;
}

type Responder = (args: Record<string, unknown>) => unknown;

export const SESSION: UserSession = {
  id: 'user-1',
  username: 'xiaoming',
  displayName: '小明',
  showCompletedByView: { all: false, week: true, month: false },
};

export function sync_status(overrides: Partial<SyncStatus> = {}): SyncStatus {
  return {
    configured: true,
    bound: true,
    username: 'xiaoming',
    remoteEmpty: false,
    lastSyncAt: null,
    pendingCount: 0,
    needsReauth: false,
    syncing: false,
    initializing: false,
    error: null,
    refusedCount: 0,
    ...overrides,
  };
}

export class FakeBridge {
  calls: Call[] = [];
  held = new Set<string>();
  callbacks = new Map<number, (value: unknown) => void>();
  private nextId = 1;
  responders: Record<string, Responder> = {
    'plugin:event|listen': () => 41,
    'plugin:event|unlisten': () => null,
    'plugin:app|version': () => '0.7.16',
    get_boot_state: () => ({ needsSetup: false, session: SESSION }),
    create_account: () => SESSION,
    login_user: () => SESSION,
    logout_user: () => null,
    list_user_categories: () => [],
    list_user_tasks: () => [],
    list_user_anniversaries: () => [],
    list_user_anniversary_records: () => [],
    sync_get_status: () => sync_status({ configured: false, bound: false, username: '' }),
    sync_now: () => sync_status(),
    get_user_last_task_category: () => null,
    get_user_last_task_priority: () => null,
  };

  readonly bridge: ShellBridge = {
    invoke: (cmd, args = {}) =>
      new Promise((resolve, reject) => {
        const call: Call = { cmd, args, resolve, reject, settled: false };
        this.calls.push(call);
        if (this.held.has(cmd)) return;
        call.settled = true;
        const responder = this.responders[cmd];
        if (!responder) {
          reject(command_not_found_text(cmd));
          return;
        }
        try {
          resolve(responder(args));
        } catch (error) {
          reject(error);
        }
      }),
    transformCallback: (callback) => {
      const id = this.nextId++;
      this.callbacks.set(id, callback);
      return id;
    },
    unregisterCallback: (id) => {
      this.callbacks.delete(id);
    },
  };

  install(): this {
    window.__TESSOLY_BRIDGE__ = this.bridge;
    return this;
  }

  static uninstall() {
    delete window.__TESSOLY_BRIDGE__;
  }

  named(cmd: string): Call[] {
    return this.calls.filter((c) => c.cmd === cmd);
  }

  pending(cmd: string): Call[] {
    return this.named(cmd).filter((c) => !c.settled);
  }

  private oldest(cmd: string, index: number): Call {
    const call = this.pending(cmd)[index];
    if (!call) throw new Error(`no pending ${cmd} call #${index}`);
    call.settled = true;
    return call;
  }

  answer(cmd: string, value: unknown, index = 0) {
    this.oldest(cmd, index).resolve(value);
  }

  fail(cmd: string, message: string, index = 0) {
    this.oldest(cmd, index).reject(message);
  }

  // Delivers a host event to every registered callback, in the shell's envelope.
  emit(event: string, payload: unknown) {
    for (const callback of this.callbacks.values()) callback({ event, id: 41, payload });
  }
}

// Lets every chained promise run.
export async function flush() {
  for (let i = 0; i < 30; i += 1) await Promise.resolve();
}
