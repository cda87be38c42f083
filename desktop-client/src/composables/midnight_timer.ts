// The timer that refreshes the day at 00:00:01: armed only with a session, re-armed after each run
// while the same user stays signed in.
import { midnight_delay } from '../domain/dates';
import type { Session } from './session';

export function create_midnight_timer(session: Session, refresh: () => Promise<void>) {
  let timer: ReturnType<typeof setTimeout> | null = null;

  function clear_midnight_timer() {
    if (timer) clearTimeout(timer);
    timer = null;
  }

  function schedule_midnight_refresh() {
    clear_midnight_timer();
    if (!session.state.session || session.disposed()) return;
    timer = setTimeout(() => void on_midnight(), midnight_delay(new Date()));
  }

  async function on_midnight() {
    timer = null;
    const user = session.user();
    await refresh();
    if (session.still(user)) schedule_midnight_refresh();
  }

  return {
    schedule_midnight_refresh,
    clear_midnight_timer,
    armed: () => timer !== null,
  };
}

export type MidnightTimer = ReturnType<typeof create_midnight_timer>;
