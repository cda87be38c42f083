// The signed-in user and the one guard every late answer passes: an answer counts only while the
// frame is alive, the user it was asked for is still signed in and, for answers of a kind that
// keeps only its latest request, no newer request of that kind was made and the user never
// changed in between.
import { reactive, readonly } from 'vue';
import type { BootState, TaskView, UserSession } from '../records/types';

export const INITIAL_APP_VERSION = '0.6.0';

// One kind of request that keeps only its latest answer.
export interface GenerationCounter {
  // A new request: every earlier one is no longer the latest.
  next(): Generation;
  // The present value, for a request that must not overtake others of its kind.
  current(): Generation;
  // Makes every outstanding request stale.
  raise(): void;
  // Makes every request, outstanding or later, stale for good, and the session forgets the counter:
  // for the counters of a screen that is being removed.
  drop(): void;
}

export interface Generation {
  is_current(): boolean;
}

export interface SessionState {
  loading: boolean;
  bootState: BootState | null;
  session: UserSession | null;
  appVersion: string;
  // Why the boot state could not be read (the data file does not open): no sign-in can work then.
  startupError: string | null;
}

export type UserChangeHook = (session: UserSession | null) => void;

export function create_session() {
  const state = reactive<SessionState>({
    loading: true,
    bootState: null,
    session: null,
    appVersion: INITIAL_APP_VERSION,
    startupError: null,
  });
  let disposed = false;
  const counters = new Set<GenerationCounter>();
  const hooks: UserChangeHook[] = [];

  const user = () => state.session?.id ?? null;
  const still = (asked: string | null) => !disposed && asked !== null && user() === asked;
  const latest = (asked: string | null, generation: Generation) => still(asked) && generation.is_current();

  function generation_counter(): GenerationCounter {
    let value = 0;
    let dropped = false;
    const at = (taken: number): Generation => ({ is_current: () => !dropped && taken === value });
    const counter: GenerationCounter = {
      next: () => at(++value),
      current: () => at(value),
      raise: () => {
        value += 1;
      },
      drop: () => {
        dropped = true;
        counters.delete(counter);
      },
    };
    counters.add(counter);
    return counter;
  }

  // Each concern resets what belonged to the previous user here, in the order the hooks were added.
  function on_user_change(hook: UserChangeHook) {
    hooks.push(hook);
  }

  // A change of user, even back to the same one later, makes every outstanding request stale.
  function set_session(session: UserSession | null) {
    const changed = (session?.id ?? null) !== user();
    state.session = session;
    if (!changed) return;
    for (const counter of counters) counter.raise();
    for (const hook of hooks) hook(session);
  }

  // The stored flag of one task view, as the host answered it.
  function set_show_completed(view: TaskView, showCompleted: boolean) {
    if (state.session) state.session.showCompletedByView = { ...state.session.showCompletedByView, [view]: showCompleted };
  }

  function take_boot_state(bootState: BootState) {
    state.bootState = bootState;
  }

  function account_created() {
    if (state.bootState) state.bootState.needsSetup = false;
  }

  function set_app_version(version: string) {
    state.appVersion = version;
  }

  function finish_loading() {
    state.loading = false;
  }

  function fail_startup(message: string) {
    state.startupError = message;
  }

  function dispose() {
    disposed = true;
    for (const counter of counters) counter.raise();
  }

  return {
    state: readonly(state),
    user,
    still,
    latest,
    disposed: () => disposed,
    generation_counter,
    on_user_change,
    set_session,
    set_show_completed,
    take_boot_state,
    account_created,
    set_app_version,
    finish_loading,
    fail_startup,
    dispose,
  };
}

export type Session = ReturnType<typeof create_session>;

// The guard alone, for a screen's own loads (the frame hands it out; the rest stays the frame's).
export type SessionGuard = Pick<Session, 'user' | 'latest' | 'generation_counter'>;
