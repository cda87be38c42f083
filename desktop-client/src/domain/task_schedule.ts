// What the task views list: the visible top-level tasks, the board's columns, a day's sorted
// occurrences, a month cell's items and the labels of the periods shown.
import type { CategoryView, TaskItem } from '../host/types';
import { expand_occurrences_on_date, expand_occurrences_on_dates, type TaskOccurrence } from './occurrences';
import { priority_rank } from './task_display';
import { PRIORITIES } from './views';

export const WEEKDAY_NAMES = ['周一', '周二', '周三', '周四', '周五', '周六', '周日'] as const;

// A month cell lists at most this many items before its "N+" button.
export const CELL_ITEM_LIMIT = 4;

export function visible_top_level_tasks(tasks: readonly TaskItem[], showCompleted: boolean): TaskItem[] {
  return tasks.filter((task) => !task.parentTaskId && (showCompleted || task.status === 'todo'));
}

export interface BoardColumn {
  category: CategoryView;
  tasks: TaskItem[];
}

// One column per category in loaded order; todo cards first, otherwise in the host's order. The
// tasks are sorted into their columns in one pass: the board has thousands of them.
export function board_columns(categories: readonly CategoryView[], visible: readonly TaskItem[]): BoardColumn[] {
  const todo = new Map<string, TaskItem[]>(categories.map((category) => [category.id, []]));
  const others = new Map<string, TaskItem[]>(categories.map((category) => [category.id, []]));
  for (const task of visible) {
    if (task.categoryId === null) continue;
    (task.status === 'todo' ? todo : others).get(task.categoryId)?.push(task);
  }
  return categories.map((category) => ({
    category,
    tasks: [...todo.get(category.id)!, ...others.get(category.id)!],
  }));
}

function by_time_and_priority(a: TaskOccurrence, b: TaskOccurrence): number {
  const [ta, tb] = [a.plannedTime!, b.plannedTime!];
  if (ta !== tb) return ta < tb ? -1 : 1;
  return priority_rank(a.priority) - priority_rank(b.priority);
}

// Untimed occurrences of one status kind in order: by priority rank, otherwise in list order.
class RankedRun {
  private readonly ranks: TaskOccurrence[][] = Array.from({ length: PRIORITIES.length + 1 }, () => []);
  add(occurrence: TaskOccurrence) {
    this.ranks[priority_rank(occurrence.priority)]!.push(occurrence);
  }
  append_to(list: TaskOccurrence[]) {
    for (const rank of this.ranks) for (const occurrence of rank) list.push(occurrence);
  }
}

// Todo before the rest, timed before untimed, by time, by priority, otherwise in list order. Most
// occurrences are untimed, so they are put in order by their priority rank alone, and only the timed
// ones are sorted: a month sorts 42 lists of hundreds.
function sorted_for_day(occurrences: TaskOccurrence[], showCompleted: boolean): TaskOccurrence[] {
  const todoTimed: TaskOccurrence[] = [];
  const otherTimed: TaskOccurrence[] = [];
  const todoUntimed = new RankedRun();
  const otherUntimed = new RankedRun();
  for (const occurrence of occurrences) {
    const todo = occurrence.status === 'todo';
    if (!todo && !showCompleted) continue;
    if (occurrence.plannedTime) (todo ? todoTimed : otherTimed).push(occurrence);
    else (todo ? todoUntimed : otherUntimed).add(occurrence);
  }
  const list = todoTimed.sort(by_time_and_priority);
  todoUntimed.append_to(list);
  for (const occurrence of otherTimed.sort(by_time_and_priority)) list.push(occurrence);
  otherUntimed.append_to(list);
  return list;
}

// The occurrences of `date`, todo ones only unless finished ones show; the sort is stable, so ties
// keep the order of the task list.
export function day_task_list(visible: readonly TaskItem[], date: string, showCompleted: boolean): TaskOccurrence[] {
  return sorted_for_day(expand_occurrences_on_date(visible, date), showCompleted);
}

// `day_task_list` of each of `dates` at once.
export function day_task_lists(
  visible: readonly TaskItem[],
  dates: readonly string[],
  showCompleted: boolean,
): Map<string, TaskOccurrence[]> {
  const byDate = expand_occurrences_on_dates(visible, dates);
  for (const [date, occurrences] of byDate) byDate.set(date, sorted_for_day(occurrences, showCompleted));
  return byDate;
}

export interface CellItems<A, T> {
  anniversaries: A[];
  tasks: T[];
  // Items beyond the limit, reached through the overflow panel.
  hidden: number;
}

// Anniversaries first, then tasks, up to the limit together.
export function cell_items<A, T>(anniversaries: readonly A[], tasks: readonly T[]): CellItems<A, T> {
  const shownAnniversaries = anniversaries.slice(0, CELL_ITEM_LIMIT);
  const shownTasks = tasks.slice(0, CELL_ITEM_LIMIT - shownAnniversaries.length);
  return {
    anniversaries: shownAnniversaries,
    tasks: shownTasks,
    hidden: anniversaries.length + tasks.length - shownAnniversaries.length - shownTasks.length,
  };
}

// "2026 年 5 月": the anchor's own month, even when the week starts in the month before.
export function period_label(anchor: string): string {
  return `${Number(anchor.slice(0, 4))} 年 ${Number(anchor.slice(5, 7))} 月`;
}
