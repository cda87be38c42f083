// The days the views show: today (the highlighted day) and the anchors of the week and month views.
import { reactive, readonly } from 'vue';
import { today_text } from '../domain/dates';

export interface CalendarState {
  today: string;
  weekAnchor: string;
  monthAnchor: string;
}

export function create_calendar(now: Date = new Date()) {
  const today = today_text(now);
  const state = reactive<CalendarState>({ today, weekAnchor: today, monthAnchor: today });

  function refresh_today() {
    state.today = today_text();
  }

  // Today in every view.
  function back_to_today() {
    refresh_today();
    state.weekAnchor = state.today;
    state.monthAnchor = state.today;
  }

  function show_week(anchor: string) {
    state.weekAnchor = anchor;
  }

  function show_month(anchor: string) {
    state.monthAnchor = anchor;
  }

  return { state: readonly(state), refresh_today, back_to_today, show_week, show_month };
}

export type Calendar = ReturnType<typeof create_calendar>;
