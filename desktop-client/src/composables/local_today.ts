// Today's date for a screen that stays open across days: set again 100 ms after each local
// midnight (the timer re-armed each time), on window focus and, when asked, on a change of the
// page's visibility. Listens from mount to unmount of the component that calls it.
import { onBeforeUnmount, onMounted, ref } from 'vue';
import { today_iso_date } from '../domain/anniversary_dates';

export const AFTER_MIDNIGHT_MS = 100;

export function delay_after_midnight(now: Date): number {
  const next = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1, 0, 0, 0, AFTER_MIDNIGHT_MS);
  return Math.max(next.getTime() - now.getTime(), AFTER_MIDNIGHT_MS);
}

export function use_local_today(options: { onVisibility: boolean }) {
  const today = ref(today_iso_date());
  let timer: ReturnType<typeof setTimeout> | null = null;

  const refresh = () => {
    today.value = today_iso_date();
  };

  function arm() {
    timer = setTimeout(() => {
      refresh();
      arm();
    }, delay_after_midnight(new Date()));
  }

  onMounted(() => {
    refresh();
    arm();
    window.addEventListener('focus', refresh);
    if (options.onVisibility) document.addEventListener('visibilitychange', refresh);
  });
  onBeforeUnmount(() => {
    if (timer) clearTimeout(timer);
    timer = null;
    window.removeEventListener('focus', refresh);
    document.removeEventListener('visibilitychange', refresh);
  });

  return today;
}
