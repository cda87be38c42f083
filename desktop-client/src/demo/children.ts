// The demo copy of the host's child-list write: every check runs before anything changes.
import type { TaskChildrenInput, TaskItem } from '../records/types';
import { blank_child } from '../domain/task_form';
import { code_points, refuse } from './storage';
import { child_progress, demo_occurrence_children, demo_repeats, demo_rule_is_none } from './task_rules';

// What the child-list write needs of the demo's task list (DemoTasks gives it), named here so the
// list can call this write without the two modules importing each other.
export interface ChildStore {
  tasks: TaskItem[];
  readonly clock: { now: () => number; uuid: () => string };
  require(id: string): TaskItem;
  children_of(parentId: string): TaskItem[];
  remove_subtrees(ids: Set<string>): void;
}

function check(store: ChildStore, input: TaskChildrenInput): { parent: TaskItem; deleted: Set<string> } {
  const parent = store.require(input.parentTaskId);
  if (input.occurrenceDate != null && !demo_repeats(parent.repeatRule)) refuse('非重复事项不支持按出现保存子事项');
  const existing = new Set(store.children_of(parent.id).map((c) => c.id));
  const deleted = new Set<string>();
  for (const id of input.deletedIds) {
    if (deleted.has(id) || !existing.has(id)) refuse('子事项不存在或无权修改');
    deleted.add(id);
  }
  const seen = new Set<string>();
  for (const child of input.children) {
    const length = code_points(child.title.trim());
    if (length < 1 || length > 120) refuse('子事项标题需为 1 至 120 个字符');
    if (child.status !== 'todo' && child.status !== 'done') refuse('子事项状态无效');
    if (child.id == null) continue;
    if (seen.has(child.id) || deleted.has(child.id)) refuse('子事项重复');
    seen.add(child.id);
    if (!existing.has(child.id)) refuse('子事项不存在或无权修改');
  }
  return { parent, deleted };
}

export function sync_demo_children(store: ChildStore, input: TaskChildrenInput): void {
  const { parent, deleted } = check(store, input);
  const date = input.occurrenceDate ?? null;
  const now = store.clock.now();
  store.remove_subtrees(deleted);
  for (const child of input.children) {
    const title = child.title.trim();
    const done = child.status === 'done';
    const stored = child.id == null ? undefined : store.tasks.find((t) => t.id === child.id);
    if (!stored) {
      store.tasks.push(blank_child(store.clock.uuid(), parent.id, child.sortOrder, now, title, date == null && done));
      continue;
    }
    Object.assign(stored, { title, sortOrder: child.sortOrder, updatedAt: now });
    if (date == null) Object.assign(stored, { status: child.status, failureReason: null, completedAt: done ? now : null });
  }
  const children = store.children_of(parent.id);
  if (date != null) {
    const doneIds = [
      ...new Set(input.children.filter((c) => c.id != null && c.status === 'done' && !deleted.has(c.id)).map((c) => c.id!)),
    ];
    parent.occurrenceOverrides = demo_occurrence_children(parent.occurrenceOverrides, date, doneIds, deleted, children.length);
    parent.updatedAt = now;
    return;
  }
  if (parent.parentTaskId != null || parent.status === 'failed' || !demo_rule_is_none(parent.repeatRule)) return;
  if (children.length === 0) return;
  const done = children.filter((c) => c.status === 'done').length;
  const progress = child_progress(done, children.length);
  const status = progress === 100 ? 'done' : 'todo';
  if (progress === parent.progress && status === parent.status) return;
  Object.assign(parent, { progress, status, failureReason: null, completedAt: status === 'done' ? now : null, updatedAt: now });
}
