// The demo categories and tasks: kept in memory, so every change is gone after a reload.
import type {
  CategoryInput,
  CategoryView,
  TaskChildrenInput,
  TaskInput,
  TaskItem,
  TaskQuery,
  TaskStatus,
} from '../records/types';
import { sync_demo_children } from './children';
import { DEFAULT_REPEAT_RULE } from './seeds';
import { refuse } from './storage';
import { demo_child_done_ids, demo_fill_finished_overrides, demo_normalize_failure_reason, demo_repeats } from './task_rules';

export interface DemoClock {
  now: () => number;
  uuid: () => string;
}

// Callers get copies, so nothing they change reaches the store unsaved.
export const copy_task = (task: TaskItem): TaskItem => ({ ...task, reminderOffsets: [...task.reminderOffsets] });

export class DemoTasks {
  constructor(
    readonly categories: CategoryView[],
    public tasks: TaskItem[],
    readonly clock: DemoClock,
  ) {}

  require(id: string): TaskItem {
    return this.tasks.find((t) => t.id === id) ?? refuse('事项不存在');
  }

  children_of(parentId: string): TaskItem[] {
    return this.tasks.filter((t) => t.parentTaskId === parentId);
  }

  list_categories(): CategoryView[] {
    return this.categories.map((c) => ({ ...c }));
  }

  save_category(input: CategoryInput): CategoryView {
    const saved: CategoryView = {
      id: input.id ?? this.clock.uuid(),
      name: input.name,
      color: input.color,
      icon: input.icon,
      sortOrder: input.sortOrder,
    };
    const at = this.categories.findIndex((c) => c.id === saved.id);
    if (at >= 0) this.categories[at] = saved;
    else this.categories.push(saved);
    // Tasks show their category's current look, as the host's join gives it.
    for (const task of this.tasks) if (task.categoryId === saved.id) this.set_category(task, saved);
    return { ...saved };
  }

  remove_category(categoryId: string): null {
    for (const task of this.tasks) {
      if (task.categoryId === categoryId) {
        task.categoryId = null;
        this.set_category(task, undefined);
      }
    }
    const at = this.categories.findIndex((c) => c.id === categoryId);
    if (at >= 0) this.categories.splice(at, 1);
    return null;
  }

  private set_category(task: TaskItem, category: CategoryView | undefined) {
    task.categoryName = category?.name ?? null;
    task.categoryColor = category?.color ?? null;
    task.categoryIcon = category?.icon ?? null;
  }

  list(query: TaskQuery): TaskItem[] {
    const search = (query.search ?? '').trim().toLowerCase();
    return this.tasks
      .filter((task) => {
        if (search && !task.title.toLowerCase().includes(search) && !task.notes.toLowerCase().includes(search)) return false;
        if (!query.includeCompleted && task.status !== 'todo') return false;
        if (query.startDate && (task.plannedDate == null || task.plannedDate < query.startDate)) return false;
        if (query.endDate && (task.plannedDate == null || task.plannedDate > query.endDate)) return false;
        return true;
      })
      .map(copy_task);
  }

  save(input: TaskInput): TaskItem {
    const previous = input.id == null ? undefined : this.tasks.find((t) => t.id === input.id);
    const repeatRule = input.repeatRule ?? DEFAULT_REPEAT_RULE;
    const repeating = demo_repeats(repeatRule);
    const categoryId = input.categoryId ?? null;
    const category = categoryId == null ? undefined : this.categories.find((c) => c.id === categoryId);
    const status: TaskStatus = repeating ? 'todo' : (previous?.status ?? 'todo');
    const now = this.clock.now();
    const task: TaskItem = {
      id: input.id ?? this.clock.uuid(),
      title: input.title,
      categoryId,
      categoryName: category?.name ?? null,
      categoryColor: category?.color ?? null,
      categoryIcon: category?.icon ?? null,
      plannedDate: input.plannedDate ?? null,
      plannedTime: input.plannedTime ?? null,
      plannedEndTime: input.plannedEndTime ?? null,
      scheduleKind: input.scheduleKind ?? 'all_day',
      priority: input.priority ?? 'not_urgent_not_important',
      repeatRule,
      occurrenceOverrides: demo_fill_finished_overrides(previous, input.occurrenceOverrides ?? '{}'),
      reminderOffsets: [...(input.reminderOffsets ?? [])],
      sortOrder: previous?.sortOrder ?? 0,
      parentTaskId: input.parentTaskId ?? null,
      status,
      progress: repeating ? 0 : (previous?.progress ?? 0),
      failureReason: status === 'failed' ? demo_normalize_failure_reason(input.failureReason) : null,
      notes: input.notes,
      createdAt: previous?.createdAt ?? now,
      completedAt: repeating ? null : (previous?.completedAt ?? null),
      updatedAt: now,
    };
    const at = previous ? this.tasks.indexOf(previous) : -1;
    if (at >= 0) this.tasks[at] = task;
    else this.tasks.push(task);
    return copy_task(task);
  }

  // A removed task takes its children (and theirs) with it, as the host's removal does.
  remove(taskId: string): null {
    this.remove_subtrees(new Set([taskId]));
    return null;
  }

  remove_subtrees(ids: Set<string>) {
    const gone = new Set(ids);
    for (let grew = true; grew; ) {
      grew = false;
      for (const task of this.tasks) {
        if (task.parentTaskId != null && gone.has(task.parentTaskId) && !gone.has(task.id)) {
          gone.add(task.id);
          grew = true;
        }
      }
    }
    this.tasks = this.tasks.filter((t) => !gone.has(t.id));
  }

  list_children(parentTaskId: string, occurrenceDate: string | null): TaskItem[] {
    const parent = this.require(parentTaskId);
    const children = this.children_of(parent.id)
      .map(copy_task)
      .sort((a, b) => a.sortOrder - b.sortOrder);
    if (occurrenceDate == null || !demo_repeats(parent.repeatRule)) return children;
    const done = demo_child_done_ids(parent.occurrenceOverrides, occurrenceDate);
    return children.map((child) => ({ ...child, status: done.has(child.id) ? 'done' : 'todo', completedAt: null }));
  }

  sync_children(input: TaskChildrenInput): TaskItem[] {
    sync_demo_children(this, input);
    return this.list_children(input.parentTaskId, input.occurrenceDate ?? null);
  }

  set_status(taskId: string, status: TaskStatus, failureReason: string | null): TaskItem {
    const task = this.require(taskId);
    if (status === 'failed' && task.parentTaskId != null) refuse('子事项不支持标记失败');
    const reason = status === 'failed' ? demo_normalize_failure_reason(failureReason) : null;
    const now = this.clock.now();
    const reopened = status === 'todo' && task.status === 'done';
    task.progress = status === 'done' ? 100 : reopened ? 0 : task.progress;
    task.status = status;
    task.failureReason = reason;
    task.completedAt = status === 'done' ? now : null;
    task.updatedAt = now;
    if (reopened) {
      for (const child of this.children_of(task.id)) {
        Object.assign(child, { status: 'todo', progress: 0, failureReason: null, completedAt: null, updatedAt: now });
      }
    }
    return copy_task(task);
  }

  set_progress(taskId: string, progress: number): TaskItem {
    const task = this.require(taskId);
    if (!Number.isInteger(progress) || progress < 0 || progress > 99) {
      refuse('进度需为 0 至 99，完成事项请使用完成操作');
    }
    if (task.parentTaskId != null) refuse('子事项不支持设置进度');
    if (demo_repeats(task.repeatRule)) refuse('重复事项请按单次出现设置进度');
    if (task.status !== 'todo') refuse('请在恢复为待完成后调整进度');
    if (this.children_of(task.id).length > 0) refuse('有子事项时进度由子事项完成数自动计算');
    task.progress = progress;
    task.updatedAt = this.clock.now();
    return copy_task(task);
  }

  complete_with_children(taskId: string): TaskItem {
    const task = this.require(taskId);
    if (task.status === 'done') return copy_task(task);
    const now = this.clock.now();
    const finished = { status: 'done', progress: 100, failureReason: null, completedAt: now, updatedAt: now } as const;
    for (const child of this.children_of(task.id)) if (child.status !== 'done') Object.assign(child, finished);
    Object.assign(task, finished);
    return copy_task(task);
  }

  reschedule(taskId: string, plannedDate: string | null): TaskItem {
    const task = this.require(taskId);
    task.plannedDate = plannedDate;
    task.updatedAt = this.clock.now();
    return copy_task(task);
  }
}
