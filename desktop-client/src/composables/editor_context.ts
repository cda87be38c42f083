// What the task editor's parts share: the frame's services, the editor's state and the session it
// shows. Each part (save, status and progress, child rows) takes this and hands back its actions;
// task_editor.ts composes them.
import type { TaskItem } from '../records/types';
import type { EditorSession } from './editor_session';
import type { Session } from './session';
import type { TaskList } from './task_list';
import type { Toasts } from './toasts';

export interface TaskEditorDeps {
  session: Session;
  tasks: TaskList;
  toasts: Toasts;
  sync_reminders: () => Promise<void>;
  // The page's own yes/no question; resolves with the answer.
  ask: (question: string) => Promise<boolean>;
  // Opens the category dialog; `then` gets the saved category's id, or null when it closed unsaved.
  add_category?: (then: (id: string | null) => void) => void;
}

export type EditorDialog = 'picker' | 'repeat' | 'reminder' | 'permission';
export type EditorMenu = 'priority' | 'category';

export interface TaskEditorState {
  open: boolean;
  current: EditorSession | null;
  // The header's open menu; one at a time.
  menu: EditorMenu | null;
  confirmation: { open: boolean; count: number };
  dialogs: Record<EditorDialog, boolean>;
}

export interface EditorContext {
  deps: TaskEditorDeps;
  state: TaskEditorState;
  // The reactive form of the session shown (the state holds it through its proxy).
  live: () => EditorSession | null;
  error_toast: (error: unknown) => void;
  // The series as the task list holds it now, else as the session knew it.
  loaded_series: (series: TaskItem) => TaskItem;
  // Closes the editor and everything over it.
  close_task_editor: () => void;
}
