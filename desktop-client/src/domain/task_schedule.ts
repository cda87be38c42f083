// What the task views list: the visible top-level tasks, the board's columns, a day's sorted
// occurrences, a month cell's items and the labels of the periods shown.
import type { CategoryView, TaskItem } from '../records/types';
import {
  build_occurrence,
  expand_occurrences_on_date,
  expand_occurrences_on_dates,
  occurrence_member,
  occurrence_status,
  visit_occurrences_on_dates,
  type OccurrenceOverride,
  type TaskOccurrence,
} from './occurrences';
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

// What a month cell shows of a day's list: its first items in `day_task_list` order and the
// number of all of them. The full list is built only when the overflow panel opens.
export interface DayHead {
  tasks: TaskOccurrence[];
  count: number;
}

// An occurrence kept among a day's first items, with its order keys, built once the day is done.
interface HeadEntry {
  todo: boolean;
  time: string | null;
  rank: number;
  task: TaskItem;
  override: OccurrenceOverride | undefined;
  ruleDate: string;
  single: boolean;
}

// The order of `sorted_for_day` on unbuilt occurrences; equal keys keep the list order.
function head_before(todo: boolean, time: string | null, rank: number, b: HeadEntry): boolean {
  if (todo !== b.todo) return todo;
  if (Boolean(time) !== Boolean(b.time)) return Boolean(time);
  if (time && time !== b.time) return time < b.time!;
  return rank < b.rank;
}

// The first `limit` items and the count of each of `dates`' day task list, identical to the head of
// `day_task_lists`, without building the occurrences a cell does not show: a month holds thousands.
export function day_task_heads(
  visible: readonly TaskItem[],
  dates: readonly string[],
  showCompleted: boolean,
  limit = CELL_ITEM_LIMIT,
): Map<string, DayHead> {
  const distinct = [...new Set(dates)];
  const heads = distinct.map(() => [] as HeadEntry[]);
  const counts = distinct.map(() => 0);
  visit_occurrences_on_dates(visible, distinct, (index, task, override, ruleDate, single) => {
    const todo = occurrence_status(task, override, single) === 'todo';
    if (!todo && !showCompleted) return;
    counts[index]! += 1;
    const head = heads[index]!;
    const time = occurrence_member(task, override, 'plannedTime');
    const rank = priority_rank(occurrence_member(task, override, 'priority'));
    let at = head.length;
    while (at > 0 && head_before(todo, time, rank, head[at - 1]!)) at -= 1;
    if (at >= limit) return;
    head.splice(at, 0, { todo, time, rank, task, override, ruleDate, single });
    if (head.length > limit) head.pop();
  });
  return new Map(
    distinct.map((date, index) => [
      date,
      {
        tasks: heads[index]!.map((e) => build_occurrence(e.task, e.override, e.ruleDate, date, e.single)),
        count: counts[index]!,
      },
    ]),
  );
}

export interface CellItems<A, T> {
  anniversaries: A[];
  tasks: T[];
  // Items beyond the limit, reached through the overflow panel.
  hidden: number;
}

// Anniversaries first, then tasks, up to the limit together; `taskCount` counts the day's tasks when
// `tasks` holds only its first ones.
export function cell_items<A, T>(anniversaries: readonly A[], tasks: readonly T[], taskCount = tasks.length): CellItems<A, T> {
  const shownAnniversaries = anniversaries.slice(0, CELL_ITEM_LIMIT);
  const shownTasks = tasks.slice(0, CELL_ITEM_LIMIT - shownAnniversaries.length);
  return {
    anniversaries: shownAnniversaries,
    tasks: shownTasks,
    hidden: anniversaries.length + taskCount - shownAnniversaries.length - shownTasks.length,
  };
}

// "2026 年 5 月": the anchor's own month, even when the week starts in the month before.
export function period_label(anchor: string): string {
  return `${Number(anchor.slice(0, 4))} 年 ${Number(anchor.slice(5, 7))} 月`;
}
