// The task editor: opening (a task, one occurrence, a new task or the draft of one), closing,
// field edits, the header's menus, the dialogs over the editor and deletion. The save, the status
// and progress, and the child rows are parts of their own (editor_save, editor_status,
// editor_children) sharing one context; the dialogs keep their flags here, so that closing the
// editor closes them all.
import { reactive, readonly } from 'vue';
import * as client from '../host/client';
import type { TaskItem } from '../records/types';
import { error_text } from '../domain/errors';
import { split_occurrence_id, type TaskOccurrence } from '../domain/occurrences';
import type { RepeatRule } from '../domain/repeat_rule';
import { form_of, input_of, known_category, new_task_form, reminders_allowed, type TaskForm } from '../domain/task_form';
import { trim_unicode } from '../domain/text';
import type { EditorContext, EditorDialog, EditorMenu, TaskEditorDeps, TaskEditorState } from './editor_context';
import { create_editor_children } from './editor_children';
import { create_editor_save } from './editor_save';
import { create_editor_status } from './editor_status';
import { create_editor_session, is_saved, is_writing, owner_id, touch, type EditorSession } from './editor_session';

const DELETE_QUESTION = '确定删除这个事项吗？';
const DELETED_TEXT = '事项已删除';

// The one way into the editor: the views' "+" buttons, their cards and the floating button.
export interface TaskEditorRequest {
  // A new task in this category.
  categoryId?: string | null;
  // An existing task, or one occurrence of a series.
  item?: TaskItem | TaskOccurrence | null;
  // A new task on this date.
  date?: string | null;
}

type TaskFormField = keyof Omit<TaskForm, 'id'>;

export function create_task_editor(deps: TaskEditorDeps) {
  const { session, tasks, toasts } = deps;
  const state = reactive<TaskEditorState>({
    open: false,
    current: null,
    menu: null,
    confirmation: { open: false, count: 0 },
    dialogs: { picker: false, repeat: false, reminder: false, permission: false },
  });

  // The reactive form of a session (the state holds it through its proxy).
  const live = (): EditorSession | null => state.current as EditorSession | null;
  const error_toast = (error: unknown) => toasts.show_toast(error_text(error), 'error');
  // The task list is read-only to the editor; its records are only read and sent on.
  const loaded_tasks = () => tasks.state.tasks as readonly TaskItem[];
  const loaded_series = (series: TaskItem) => loaded_tasks().find((t) => t.id === series.id) ?? series;
  const ctx: EditorContext = { deps, state, live, error_toast, loaded_series, close_task_editor };
  const save = create_editor_save(ctx);
  const { autosave_task_editor } = save;

  function close_overlays(keepDialogs: EditorDialog[] = []) {
    state.menu = null;
    state.confirmation = { open: false, count: 0 };
    for (const dialog of Object.keys(state.dialogs) as EditorDialog[]) {
      if (!keepDialogs.includes(dialog)) state.dialogs[dialog] = false;
    }
  }

  // A new task closed unsaved (no category yet, or a failed save): "+" shows it again until it is
  // saved or cleared, so nothing typed is lost.
  let draft: EditorSession | null = null;
  const has_content = (s: EditorSession) =>
    trim_unicode(s.form.title) !== '' ||
    trim_unicode(s.form.notes) !== '' ||
    s.children.some((row) => trim_unicode(row.title) !== '');

  function default_category(categoryId: string | null, current: string | null): string | null {
    if (categoryId) return categoryId;
    const categories = tasks.state.categories;
    if (known_category(categories, current)) return current;
    const remembered = tasks.state.rememberedCategory;
    return known_category(categories, remembered) ? remembered : (categories[0]?.id ?? null);
  }

  function reopen_draft(s: EditorSession, categoryId: string | null, date: string | null) {
    draft = null;
    const category = default_category(categoryId, s.form.categoryId);
    if (category !== s.form.categoryId) {
      s.form.categoryId = category;
      touch(s);
    }
    if (date && date !== s.form.plannedDate) {
      s.form.plannedDate = date;
      touch(s);
    }
    close_overlays();
    state.current = s;
    state.open = true;
  }

  async function open_task_editor(request: TaskEditorRequest = {}): Promise<void> {
    const { categoryId = null, item = null, date = null } = request;
    // A draft whose save still runs is about to be written; should that fail, a later "+" brings it back.
    if (!item && draft && !is_writing(draft) && !is_saved(draft) && has_content(draft)) {
      reopen_draft(draft, categoryId, date);
      return;
    }
    const split = item ? split_occurrence_id(item.id) : null;
    const occurrence = split
      ? { series: loaded_tasks().find((t) => t.id === split.sourceId) ?? (item as TaskItem), ruleDate: split.date }
      : null;
    let form: TaskForm;
    if (item) {
      form = form_of(item as TaskItem);
    } else {
      form = new_task_form(default_category(categoryId, null), date, tasks.state.rememberedPriority);
    }
    const s = create_editor_session(form, occurrence, item?.status ?? 'todo', item?.progress ?? 0);
    const parentId = owner_id(s);
    if (parentId !== null) {
      const user = session.user();
      try {
        s.children = await client.list_user_task_children(parentId, occurrence?.ruleDate ?? null);
      } catch (error) {
        if (session.still(user)) error_toast(error);
        return;
      }
      if (!session.still(user)) return;
      s.knownChildIds = s.children.map((c) => c.id);
    }
    close_overlays();
    state.current = s;
    state.open = true;
    live()!.busy = null;
  }

  function close_task_editor() {
    const s = live();
    void autosave_task_editor();
    if (state.open && s && !is_saved(s)) {
      if (has_content(s)) draft = s;
      else if (draft === s) draft = null;
    }
    state.open = false;
    close_overlays();
  }

  // "添加分类" of a new task while there is no category: the category dialog, then this editor again
  // with what was typed, in the new category.
  function add_category_from_editor() {
    const s = live();
    if (!state.open || !s || is_saved(s) || !deps.add_category) return;
    const user = session.user();
    close_task_editor();
    deps.add_category((id) => {
      if (session.still(user) && !state.open) void open_task_editor({ categoryId: id });
    });
  }

  // Field edits from the form and the dialogs.
  function set_field<K extends TaskFormField>(key: K, value: TaskForm[K]) {
    const s = live();
    if (!s || JSON.stringify(s.form[key]) === JSON.stringify(value)) return;
    s.form[key] = value;
    touch(s);
  }

  // One occurrence keeps the series' rule: an override's rule is never read.
  function apply_repeat_rule(rule: RepeatRule) {
    const s = live();
    if (!s || s.occurrence) return;
    s.appliedRule = { ...rule };
    s.form.repeatRule = JSON.stringify(rule);
    touch(s);
  }

  function apply_schedule(selection: Pick<TaskForm, 'plannedDate' | 'plannedTime' | 'plannedEndTime' | 'scheduleKind'>) {
    const s = live();
    if (!s) return { nowAllowed: false };
    const before = reminders_allowed(s.form);
    Object.assign(s.form, selection);
    const after = reminders_allowed(s.form);
    if (after && !before) s.form.reminderOffsets = [0];
    if (!after) s.form.reminderOffsets = [];
    touch(s);
    return { nowAllowed: after && !before };
  }

  function set_menu(menu: EditorMenu, open: boolean) {
    if (open) state.menu = menu;
    else if (state.menu === menu) state.menu = null;
  }

  function set_dialog(dialog: EditorDialog, open: boolean) {
    if (open && dialog === 'repeat' && live()?.occurrence) return;
    state.dialogs[dialog] = open;
  }

  // Deletion of a task, or of one occurrence (hidden on every date, the series stays).
  async function delete_from_editor(): Promise<void> {
    const s = live();
    if (!s || !is_saved(s)) return;
    if (!(await deps.ask(DELETE_QUESTION))) return;
    const user = session.user();
    try {
      if (s.occurrence) {
        const series = loaded_series(s.occurrence.series);
        await save.save_occurrence_override(series, s.occurrence.ruleDate, input_of(series), null, true);
      } else {
        await client.remove_user_task(s.form.id!);
      }
    } catch (error) {
      if (session.still(user)) error_toast(error);
      return;
    }
    if (!session.still(user)) return;
    if (live() === s) {
      state.open = false;
      close_overlays();
    }
    try {
      await tasks.load_tasks();
    } catch (error) {
      error_toast(error);
    }
    void deps.sync_reminders();
    toasts.show_toast(DELETED_TEXT);
  }

  // A new user never sees the last one's editor.
  session.on_user_change(() => {
    state.open = false;
    state.current = null;
    draft = null;
    close_overlays();
  });

  return {
    state: readonly(state),
    open_task_editor,
    save_task_editor: save.save_task_editor,
    autosave_task_editor,
    retry_save: save.retry_save,
    close_task_editor,
    add_category_from_editor,
    set_field,
    apply_repeat_rule,
    apply_schedule,
    set_menu,
    set_dialog,
    ...create_editor_status(ctx, save),
    ...create_editor_children(ctx, autosave_task_editor),
    delete_from_editor,
  };
}

export type TaskEditor = ReturnType<typeof create_task_editor>;
