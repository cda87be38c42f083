// The first visit of the week or the month ran the code of its lists for the first time inside the
// switch, where the engine compiled it and ran it slower than on any later visit. Once per start-up,
// when the page is idle, the lists of the week and the month to be shown are computed on the
// loaded tasks and dropped: nothing is kept, sent or shown.
import { month_grid, week_dates } from '../domain/dates';
import { when_idle } from '../platform/idle';
import type { Calendar } from './calendar';
import type { TaskList } from './task_list';

export function create_view_warmup(tasks: Pick<TaskList, 'day_task_lists' | 'day_task_heads'>, calendar: Calendar) {
  let started = false;
  return function warm_task_views_when_idle() {
    if (started) return;
    started = true;
    // One idle callback per view, so neither holds the page for long.
    when_idle(() => {
      tasks.day_task_lists('week', week_dates(calendar.state.weekAnchor));
      when_idle(() => {
        tasks.day_task_heads(
          'month',
          month_grid(calendar.state.monthAnchor).map((cell) => cell.date),
        );
      });
    });
  };
}
