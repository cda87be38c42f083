// The editor's child rows: adding, retitling, ticking, removing and moving a row. A row's tick
// sets the session's status (a failed one stays); the save sends the rows.
import type { TaskItem } from '../records/types';
import { random_uuid } from '../domain/ids';
import { blank_child, counted_children } from '../domain/task_form';
import type { EditorContext } from './editor_context';
import { is_writing, owner_id, touch } from './editor_session';

export function create_editor_children(ctx: EditorContext, autosave: () => Promise<boolean>) {
  const { live } = ctx;

  function derive_status_from_children() {
    const s = live();
    if (!s || s.status === 'failed') return;
    const counted = counted_children(s.children);
    if (counted.length === 0) return;
    const all = counted.every((row) => row.status === 'done');
    if (s.occurrence) {
      if (all) s.status = 'done';
      else if (s.status === 'done') s.status = 'todo';
    } else if (s.appliedRule.kind === 'none') {
      s.status = all ? 'done' : 'todo';
    }
  }

  function add_child_row(after: { id: string } | null = null): TaskItem | null {
    const s = live();
    if (!s) return null;
    const row = blank_child(random_uuid(), owner_id(s), s.children.length, Date.now());
    const index = after ? s.children.findIndex((r) => r.id === after.id) : -1;
    if (index < 0) s.children.push(row);
    else s.children.splice(index + 1, 0, row);
    touch(s);
    return row;
  }

  function set_child_title(id: string, title: string) {
    const s = live();
    const row = s?.children.find((r) => r.id === id);
    if (!s || !row) return;
    row.title = title;
    touch(s);
    derive_status_from_children();
  }

  function toggle_child(id: string) {
    const s = live();
    const row = s?.children.find((r) => r.id === id);
    if (!s || !row || is_writing(s)) return;
    row.status = row.status === 'done' ? 'todo' : 'done';
    touch(s);
    derive_status_from_children();
    void autosave();
  }

  function remove_child(id: string) {
    const s = live();
    if (!s) return;
    if (s.knownChildIds.includes(id)) s.deletedChildIds.push(id);
    s.children = s.children.filter((r) => r.id !== id);
    touch(s);
    derive_status_from_children();
    void autosave();
  }

  function move_child(from: number, to: number) {
    const s = live();
    if (!s || from === to || from < 0 || from >= s.children.length) return;
    const [row] = s.children.splice(from, 1);
    s.children.splice(Math.min(Math.max(to, 0), s.children.length), 0, row!);
    touch(s);
    void autosave();
  }

  return { add_child_row, set_child_title, toggle_child, remove_child, move_child };
}
