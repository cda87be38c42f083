// The signed-in user's reminder scheduler: rebuilds the reminders of the next 48 hours and hands
// them to the host, or, where the host has no reminders of its own, shows them from the page.
import * as client from './client';
import { is_desktop_shell } from './bridge';
import type { ReminderNotificationRequest, ReminderPermissionState } from '../records/types';
import { REMINDER_REBUILD_MS, build_reminder_requests, reminder_error_text } from '../domain/reminders';
import { get_reminder_permission, show_web_notification } from './reminder_permission';

export const NATIVE_PERMISSION_ERROR_TEXT = '无法读取系统通知权限';

// One chain for every scheduler of the page, so a stopped scheduler's withdrawal ends before the
// next one hands on its first set.
let chain: Promise<unknown> = Promise.resolve();

export function run_serialized<T>(job: () => Promise<T>): Promise<T> {
  const run = chain.then(job);
  chain = run.catch(() => {});
  return run;
}

export interface ReminderCallbacks {
  on_error: (text: string) => void;
  on_permission: (state: ReminderPermissionState) => void;
}

// The reminders waiting in the page, one timer each.
function create_fallback_reminders() {
  const pending = new Map<ReturnType<typeof setTimeout>, ReminderNotificationRequest>();
  // The time the last withdrawal took, kept until a new set is armed: what fell due after it had
  // no timer, so the next set starts there instead of at its own later now.
  let withdrawnAt: number | null = null;

  function show(request: ReminderNotificationRequest) {
    show_web_notification(request.title, request.body);
  }

  function withdraw() {
    const now = Date.now();
    for (const [timer, request] of pending) {
      clearTimeout(timer);
      // A timer that is already due but has not run yet would be lost here.
      if (request.triggerAt <= now) show(request);
    }
    pending.clear();
    withdrawnAt ??= now;
  }

  // Reminders are off or the scheduler stopped: nothing pending, nothing to be made up for.
  function cancel() {
    for (const timer of pending.keys()) clearTimeout(timer);
    pending.clear();
    withdrawnAt = null;
  }

  function since(): number {
    return withdrawnAt ?? Date.now();
  }

  function arm(requests: ReminderNotificationRequest[]) {
    const now = Date.now();
    for (const request of requests) {
      const timer = setTimeout(() => {
        pending.delete(timer);
        show(request);
      }, Math.max(0, request.triggerAt - now));
      pending.set(timer, request);
    }
    withdrawnAt = null;
  }

  return { withdraw, cancel, since, arm, size: () => pending.size };
}

export function create_reminder_scheduler(userId: string, callbacks: ReminderCallbacks) {
  let stopped = true;
  let running = false;
  let generation = 0;
  let timer: ReturnType<typeof setInterval> | null = null;
  let lastError: string | null = null;
  const fallback = create_fallback_reminders();

  const on_focus = () => void sync();
  const on_visibility = () => {
    if (document.visibilityState === 'visible') void sync();
  };

  async function list_unfinished() {
    return client.list_user_tasks({ includeCompleted: false });
  }

  async function rebuild(taken: number) {
    const moved = () => stopped || generation !== taken;
    if (moved()) return;
    const native = await client.get_native_reminder_permission();
    if (moved()) return;
    if (native.status !== 'unsupported') {
      callbacks.on_permission(native);
      if (native.status !== 'granted') {
        await client.clear_native_reminders();
        if (native.status === 'error') throw new Error(native.detail || NATIVE_PERMISSION_ERROR_TEXT);
        return;
      }
      const tasks = await list_unfinished();
      if (moved()) return;
      await client.replace_native_reminders(build_reminder_requests(userId, tasks, Date.now()));
      return;
    }
    fallback.withdraw();
    if (moved()) return;
    // Asked afresh before each rebuild: a notification service started since then counts now.
    const access = await get_reminder_permission();
    if (moved()) return;
    callbacks.on_permission(access);
    if (access.status !== 'granted') {
      fallback.cancel();
      return;
    }
    if (moved()) return;
    const tasks = await list_unfinished();
    if (moved()) return;
    fallback.arm(build_reminder_requests(userId, tasks, fallback.since()));
  }

  function report(error: unknown) {
    const text = reminder_error_text(error);
    if (!stopped && text !== lastError) callbacks.on_error(text);
    lastError = text;
  }

  function sync(): Promise<void> {
    if (stopped || !is_desktop_shell()) return Promise.resolve();
    generation += 1;
    if (running) return Promise.resolve();
    running = true;
    const taken = generation;
    return run_serialized(() => rebuild(taken)).then(
      () => {
        lastError = null;
      },
      (error: unknown) => report(error),
    ).finally(() => {
      running = false;
      if (!stopped && generation !== taken) void sync();
    });
  }

  function start() {
    if (!stopped) return;
    stopped = false;
    generation += 1;
    void sync();
    timer = setInterval(() => void sync(), REMINDER_REBUILD_MS);
    window.addEventListener('focus', on_focus);
    document.addEventListener('visibilitychange', on_visibility);
  }

  // Runs whenever the scheduler is not already stopped, also in the middle of a rebuild: a sign-out
  // must never leave the last user's reminders armed.
  function stop() {
    if (stopped) return;
    stopped = true;
    generation += 1;
    if (timer) clearInterval(timer);
    timer = null;
    window.removeEventListener('focus', on_focus);
    document.removeEventListener('visibilitychange', on_visibility);
    // The page's own reminders go at once: none of them may reach the next user.
    fallback.cancel();
    if (!is_desktop_shell()) return;
    void run_serialized(async () => {
      const native = await client.get_native_reminder_permission();
      if (native.status === 'unsupported') {
        fallback.cancel();
      } else {
        await client.clear_native_reminders();
      }
    }).catch((error: unknown) => callbacks.on_error(reminder_error_text(error)));
  }

  return { start, stop, sync, pending_count: fallback.size };
}

export type ReminderScheduler = ReturnType<typeof create_reminder_scheduler>;
