// The application frame: puts the concerns together and runs what spans them (boot, sign-in and
// sign-out, window focus, the day's refresh at midnight). Components get each concern's read-only
// state and its actions.
import * as client from '../host/client';
import type { AccountInput } from '../records/types';
import { month_grid } from '../domain/dates';
import { error_text } from '../domain/errors';
import { load_lunar_labels_when_idle } from '../platform/lunar_loader';
import { create_auth_form } from './auth_form';
import { create_calendar } from './calendar';
import { create_category_editor } from './category_editor';
import { create_confirm_dialog } from './confirm_dialog';
import { create_editor_reminders } from './editor_reminders';
import { create_midnight_timer } from './midnight_timer';
import { create_month_data, type HolidayMarkSource } from './month_data';
import { create_navigation } from './navigation';
import { create_reminder_hook, type CreateReminderScheduler } from './reminder_hook';
import { create_session } from './session';
import { create_sync_state } from './sync_state';
import { create_task_changes } from './task_changes';
import { create_task_editor } from './task_editor';
import { create_task_list } from './task_list';
import { create_toasts } from './toasts';
import { create_view_warmup } from './view_warmup';

export interface FrameOptions {
  // The reminder scheduler of the signed-in user (the app passes the real one); none: no reminders.
  create_reminder_scheduler?: CreateReminderScheduler;
  // Where the public-holiday marks come from (the app passes the dataset mirror); none: no marks.
  holidays?: HolidayMarkSource;
}

export type Frame = ReturnType<typeof create_frame>;

export function create_frame(options: FrameOptions = {}) {
  const session = create_session();
  const toasts = create_toasts();
  const navigation = create_navigation();
  const calendar = create_calendar();
  const auth = create_auth_form();
  const tasks = create_task_list(session, navigation, toasts);
  const month = create_month_data(session, navigation, calendar, options.holidays ?? null);
  const reminders = create_reminder_hook(session, toasts, options.create_reminder_scheduler);
  const changes = create_task_changes(session, tasks, toasts, () => reminders.sync_reminders());
  const confirm = create_confirm_dialog();
  const categories = create_category_editor(session, tasks, toasts, confirm);
  const editor = create_task_editor({
    session,
    tasks,
    toasts,
    sync_reminders: () => reminders.sync_reminders(),
    ask: (question) => confirm.ask_confirmation(question, { danger: true }),
    add_category: (then) => categories.open_category_editor(null, then),
  });
  const editorReminders = create_editor_reminders(editor, reminders, toasts);
  const sync = create_sync_state({ session, toasts, tasks, month, go_to_today: () => go_to_today() });
  const midnight = create_midnight_timer(session, () => refresh_day());
  const warm_task_views_when_idle = create_view_warmup(tasks, calendar);
  const removers: (() => void)[] = [];
  let unlistenSyncState: (() => void) | null = null;

  // The password goes with the user; the name stays for the next sign-in.
  session.on_user_change((next) => {
    if (!next) auth.forget_password();
  });

  async function go_to_today(): Promise<boolean> {
    calendar.back_to_today();
    // The holiday marks need no task list: a failed listing must not cost them.
    month.refresh_holidays(true);
    try {
      await tasks.load_tasks();
      return true;
    } catch (error) {
      toasts.show_toast(error_text(error), 'error');
      return false;
    }
  }

  async function refresh_day() {
    const user = session.user();
    calendar.refresh_today();
    if (navigation.state.currentView === 'month') void month.load_month_extras();
    try {
      await tasks.load_tasks();
      await reminders.sync_reminders();
    } catch (error) {
      if (session.still(user)) toasts.show_toast(error_text(error), 'error');
    }
  }

  // Boot step 5, also run after a sign-in. A failure here happens while the workspace already shows,
  // so it becomes a toast there, and the midnight timer and the reminder scheduler start all the
  // same: the scheduler lists the tasks itself at each rebuild, so one failed load costs no reminder.
  async function load_workspace() {
    const user = session.user();
    let loaded = true;
    // The holiday marks need no task list: a failed listing must not cost them.
    month.refresh_holidays(true);
    try {
      await tasks.load_tasks();
    } catch (error) {
      loaded = false;
      if (session.still(user)) toasts.show_toast(error_text(error), 'error');
    }
    if (!session.still(user)) return;
    await tasks.load_last_category();
    await tasks.load_last_priority();
    if (!session.still(user)) return;
    midnight.schedule_midnight_refresh();
    reminders.start_reminder_scheduler();
    load_lunar_labels_when_idle((lunar) => {
      for (const cell of month_grid(calendar.state.monthAnchor)) lunar.calendar_day_labels(cell.date);
    });
    if (loaded) warm_task_views_when_idle();
  }

  async function boot() {
    navigation.load_sidebar_flag();
    install_listeners();
    try {
      const unlisten = await client.listen_sync_state(sync.on_sync_state);
      if (session.disposed()) {
        unlisten();
        return;
      }
      unlistenSyncState = unlisten;
    } catch {
      // Without the event the focus and topbar syncs still bring new data.
    }
    // A version that cannot be read keeps the default: only the data file can stop the start.
    try {
      session.set_app_version(await client.app_version());
    } catch {
      // The about page shows the version it has.
    }
    try {
      const bootState = await client.get_boot_state();
      if (session.disposed()) return;
      session.take_boot_state(bootState);
      session.set_session(bootState.session);
      if (session.state.session) await load_workspace();
    } catch (error) {
      if (session.disposed()) return;
      // Without a boot state the form could neither sign in nor create the account.
      if (session.state.bootState === null) session.fail_startup(error_text(error));
      else auth.show_error(error_text(error));
    } finally {
      session.finish_loading();
    }
  }

  async function sign_in(input: AccountInput) {
    const creating = session.state.bootState?.needsSetup === true;
    const user = creating ? await client.create_account(input) : await client.login_user(input);
    if (session.disposed()) return;
    session.account_created();
    session.set_session(user);
    await load_workspace();
  }

  function submit_auth_form() {
    return auth.submit(sign_in);
  }

  async function log_out() {
    navigation.close_menus();
    const timerArmed = midnight.armed();
    const schedulerRunning = reminders.running();
    midnight.clear_midnight_timer();
    reminders.stop_reminder_scheduler();
    const user = session.user();
    try {
      await client.logout_user();
    } catch (error) {
      // Still signed in: bring back what was stopped for the sign-out, and only that.
      if (session.still(user)) {
        if (timerArmed) midnight.schedule_midnight_refresh();
        if (schedulerRunning) reminders.start_reminder_scheduler();
        toasts.show_toast(error_text(error), 'error');
      }
      return;
    }
    if (session.disposed()) return;
    session.set_session(null);
  }

  function on_window_focus() {
    void sync.sync_on_focus();
    editorReminders.on_window_focus();
    if (session.state.session) month.refresh_holidays(true);
    calendar.refresh_today();
    if (session.state.session && navigation.state.currentView === 'month') void month.load_month_extras();
  }

  function listen(target: EventTarget, type: string, handler: EventListener, capture = false) {
    target.addEventListener(type, handler, capture);
    removers.push(() => target.removeEventListener(type, handler, capture));
  }

  function install_listeners() {
    listen(window, 'resize', () => navigation.on_layout_change());
    // Captured, so that scrolling inside any element counts too.
    listen(window, 'scroll', () => navigation.hide_tooltip(), true);
    listen(window, 'focus', () => on_window_focus());
    // Leaving the window saves what the open editor holds.
    listen(window, 'blur', () => void editor.autosave_task_editor());
    listen(document, 'visibilitychange', () => {
      if (document.visibilityState === 'visible') on_window_focus();
    });
  }

  function dispose() {
    if (session.disposed()) return;
    session.dispose();
    for (const remove of removers.splice(0)) remove();
    unlistenSyncState?.();
    unlistenSyncState = null;
    midnight.clear_midnight_timer();
    tasks.dispose();
    confirm.dispose();
    toasts.dispose();
    navigation.dispose();
    reminders.stop_reminder_scheduler();
  }

  // What components may use: each concern's read-only state and the actions meant for them.
  return {
    session: {
      state: session.state,
      set_app_version: session.set_app_version,
      user: session.user,
      latest: session.latest,
      generation_counter: session.generation_counter,
    },
    auth: { state: auth.state, set_username: auth.set_username, set_password: auth.set_password, submit: submit_auth_form },
    toasts: { state: toasts.state, show_toast: toasts.show_toast },
    navigation: {
      state: navigation.state,
      select_view: navigation.select_view,
      toggle_sidebar: navigation.toggle_sidebar,
      toggle_account_menu: navigation.toggle_account_menu,
      close_account_menu: navigation.close_account_menu,
      toggle_notification_list: navigation.toggle_notification_list,
      close_notification_list: navigation.close_notification_list,
      show_tooltip: navigation.show_tooltip,
      hide_tooltip: navigation.hide_tooltip,
    },
    calendar,
    tasks,
    changes,
    categories,
    month: {
      state: month.state,
      load_month_extras: month.load_month_extras,
      refresh_holidays: month.refresh_holidays,
      anniversaries_by_date: month.anniversaries_by_date,
      open_anniversary_occurrence: month.open_anniversary_occurrence,
      close_anniversary_occurrence: month.close_anniversary_occurrence,
      record_saved: month.record_saved,
      show_anniversary_details: month.show_anniversary_details,
    },
    sync,
    boot,
    dispose,
    log_out,
    go_to_today,
    on_window_focus,
    schedule_midnight_refresh: midnight.schedule_midnight_refresh,
    start_reminder_scheduler: reminders.start_reminder_scheduler,
    editor,
    editor_reminders: editorReminders,
    confirm: { state: confirm.state, ask_confirmation: confirm.ask_confirmation, answer: confirm.answer },
    reminders: {
      permission: reminders.permission,
      record_reminder_permission: reminders.record_reminder_permission,
      sync_reminders: reminders.sync_reminders,
    },
  };
}
