// The category editor dialog and the deletion of a category. The dialog stays open across views
// until it is closed, so its state lives here rather than in a screen.
import { reactive, readonly } from 'vue';
import * as client from '../host/client';
import type { CategoryInput, CategoryView } from '../records/types';
import { CATEGORY_NAME_MAX, DEFAULT_CATEGORY_ICON, new_category_color } from '../domain/category_style';
import { error_text } from '../domain/errors';
import type { ConfirmDialog } from './confirm_dialog';
import type { Session } from './session';
import type { TaskList } from './task_list';
import type { Toasts } from './toasts';
import { shown_name } from '../domain/text';

export interface CategoryEditorState {
  open: boolean;
  saving: boolean;
  form: CategoryInput;
}

export function category_delete_question(name: string): string {
  return `删除“${shown_name(name)}”后，关联事项将变为未分类。是否继续？`;
}

export function create_category_editor(session: Session, tasks: TaskList, toasts: Toasts, confirm: ConfirmDialog) {
  const state = reactive<CategoryEditorState>({
    open: false,
    saving: false,
    form: { id: null, name: '', color: new_category_color(0), icon: DEFAULT_CATEGORY_ICON, sortOrder: 0 },
  });

  // Who asked for the dialog and waits for it: told the saved category's id, or null when closed unsaved.
  let after: ((id: string | null) => void) | null = null;

  function finish(id: string | null) {
    const then = after;
    after = null;
    then?.(id);
  }

  function open_category_editor(category: CategoryView | null = null, then: ((id: string | null) => void) | null = null) {
    after = then;
    const count = tasks.state.categories.length;
    state.form = category
      ? { id: category.id, name: category.name, color: category.color, icon: category.icon, sortOrder: category.sortOrder }
      : { id: null, name: '', color: new_category_color(count), icon: DEFAULT_CATEGORY_ICON, sortOrder: count };
    state.open = true;
  }

  function close_category_editor() {
    state.open = false;
    finish(null);
  }

  function set_field<K extends 'name' | 'color' | 'icon'>(field: K, value: CategoryInput[K]) {
    state.form[field] = field === 'name' ? value.slice(0, CATEGORY_NAME_MAX) : value;
  }

  async function submit_category_editor() {
    const name = state.form.name.trim();
    if (name === '' || state.saving) return;
    const user = session.user();
    state.saving = true;
    let savedId: string | null = null;
    try {
      const saved = await client.save_user_category({ ...state.form, name });
      if (!session.still(user)) return;
      savedId = saved.id;
      state.open = false;
      await tasks.load_tasks();
      toasts.show_toast('分类已保存');
    } catch (error) {
      if (session.still(user)) toasts.show_toast(error_text(error), 'error');
    } finally {
      state.saving = false;
      if (savedId !== null) finish(savedId);
    }
  }

  async function delete_category(category: CategoryView) {
    if (!(await confirm.ask_confirmation(category_delete_question(category.name), { confirmLabel: '删除', danger: true }))) {
      return;
    }
    const user = session.user();
    try {
      await client.remove_user_category(category.id);
      if (!session.still(user)) return;
      tasks.forget_category(category.id);
      await tasks.load_tasks();
      toasts.show_toast('分类已删除，关联事项已保留');
    } catch (error) {
      if (session.still(user)) toasts.show_toast(error_text(error), 'error');
    }
  }

  return {
    state: readonly(state),
    open_category_editor,
    close_category_editor,
    set_field,
    submit_category_editor,
    delete_category,
  };
}

export type CategoryEditor = ReturnType<typeof create_category_editor>;
