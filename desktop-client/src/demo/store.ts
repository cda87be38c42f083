// The demo store: what the client functions answer in a plain browser, one handler per command,
// each taking the argument object the command would have sent to the host.
import type {
  AccountInput,
  AnniversaryInput,
  AnniversaryRecordInput,
  BootState,
  CategoryInput,
  Priority,
  TaskChildrenInput,
  TaskInput,
  TaskQuery,
  TaskStatus,
  TaskView,
  UserSession,
} from '../records/types';
import { DemoAnniversaries, type DemoAnniversaryDeps } from './anniversaries';
import {
  get_demo_last_category,
  get_demo_last_priority,
  read_demo_show_completed,
  reset_demo_show_completed,
  save_demo_last_category,
  save_demo_last_priority,
  save_demo_show_completed,
} from './preferences';
import { DEMO_USER_ID, DEMO_USER_NAME, seed_categories, seed_tasks } from './seeds';
import { DemoTasks } from './tasks';

export type DemoDeps = DemoAnniversaryDeps;
type Args = Record<string, unknown>;
export type DemoCommands = Record<string, (args: Args) => unknown>;

export function create_demo_store(deps: DemoDeps): DemoCommands {
  const { storage } = deps;
  const categories = seed_categories();
  const tasks = new DemoTasks(categories, seed_tasks(categories, deps.today(), deps.now(), deps.uuid), deps);
  const anniversaries = new DemoAnniversaries(deps);
  const session = (username: string, showCompletedByView = read_demo_show_completed(storage)): UserSession => ({
    id: DEMO_USER_ID,
    username,
    displayName: username,
    showCompletedByView,
  });
  const text = (value: unknown) => value as string;
  const optional = (value: unknown) => (value ?? null) as string | null;

  return {
    get_boot_state: (): BootState => ({ needsSetup: false, session: session(DEMO_USER_NAME) }),
    create_account: (a) => session((a.input as AccountInput).username, reset_demo_show_completed(storage)),
    login_user: (a) => session((a.input as AccountInput).username),
    save_user_show_completed: (a) => save_demo_show_completed(storage, a.view as TaskView, a.showCompleted as boolean),
    get_user_last_task_category: () => get_demo_last_category(storage),
    save_user_last_task_category: (a) => save_demo_last_category(storage, optional(a.categoryId)),
    get_user_last_task_priority: () => get_demo_last_priority(storage),
    save_user_last_task_priority: (a) => save_demo_last_priority(storage, a.priority as Priority),

    list_user_categories: () => tasks.list_categories(),
    save_user_category: (a) => tasks.save_category(a.input as CategoryInput),
    remove_user_category: (a) => tasks.remove_category(text(a.categoryId)),

    list_user_tasks: (a) => tasks.list(a.query as TaskQuery),
    save_user_task: (a) => tasks.save(a.input as TaskInput),
    remove_user_task: (a) => tasks.remove(text(a.taskId)),
    list_user_task_children: (a) => tasks.list_children(text(a.parentTaskId), optional(a.occurrenceDate)),
    sync_user_task_children: (a) => tasks.sync_children(a.input as TaskChildrenInput),
    set_user_task_status: (a) => tasks.set_status(text(a.taskId), a.status as TaskStatus, optional(a.failureReason)),
    set_user_task_progress: (a) => tasks.set_progress(text(a.taskId), a.progress as number),
    complete_user_task_with_children: (a) => tasks.complete_with_children(text(a.taskId)),
    reschedule_user_task: (a) => tasks.reschedule(text(a.taskId), optional(a.plannedDate)),

    list_user_anniversaries: () => anniversaries.list(),
    get_user_anniversary: (a) => anniversaries.get(text(a.anniversaryId)),
    save_user_anniversary: (a) => anniversaries.save(a.input as AnniversaryInput),
    remove_user_anniversary: (a) => anniversaries.remove(text(a.anniversaryId)),
    pin_user_anniversary: (a) => anniversaries.pin(text(a.anniversaryId), a.pinned as boolean),
    list_user_anniversary_records: (a) =>
      anniversaries.list_records(optional(a.anniversaryId), optional(a.startDate), optional(a.endDate)),
    save_user_anniversary_record: (a) => anniversaries.save_record(a.input as AnniversaryRecordInput),
  };
}
