// Synced records can hold texts far longer than the editors allow. Cards, chips and lists draw a
// bounded part of them; the record and the editor keep the whole text.
import { afterEach, describe, expect, it, vi } from 'vitest';
import TaskEditorModal from '../../src/components/task_editor/TaskEditorModal.vue';
import type { ViewId } from '../../src/domain/views';
import { clip_text, shown_name, shown_notes, shown_title } from '../../src/domain/text';
import { flush } from '../support/fake_bridge';
import { WorkspaceFixture } from '../support/workspace';
import { make_task } from '../support/tasks';
import { make_anniversary } from '../support/anniversaries';

describe('clip_text', () => {
  it.each([
    ['a text within the bound', '写周报', 5, '写周报'],
    ['a text of exactly the bound', '12345', 5, '12345'],
    ['a longer text', '1234567', 5, '12345…'],
    ['a surrogate pair at the cut', '1234😀6', 5, '1234…'],
    ['a surrogate pair before the cut', '123😀56', 5, '123😀…'],
    ['an empty text', '', 5, ''],
  ])('%s', (_name, text, max, shown) => {
    expect(clip_text(text, max)).toBe(shown);
  });

  // What the editors accept is never cut: 120 code points of title, 20 of a name, 2,000 of notes.
  it.each([
    ['a title', shown_title, 120],
    ['a category name', shown_name, 20],
    ['notes', shown_notes, 2000],
  ])('%s of the editor’s longest, in characters outside the BMP, is drawn whole', (_name, shown, limit) => {
    const longest = '😀'.repeat(limit);
    expect(shown(longest)).toBe(longest);
  });
});

describe('huge synced texts on screen', () => {
  const TODAY = '2026-05-06';
  const HUGE = '长'.repeat(200_000);
  const workspace = new WorkspaceFixture();
  afterEach(() => workspace.dispose());

  async function show(view: ViewId) {
    vi.useFakeTimers({ now: new Date(2026, 4, 6, 10, 0), toFake: ['Date'] });
    const categories = Array.from({ length: 3 }, (_, i) => ({ id: `cat-${i}`, name: `${i}${HUGE}`, color: '#13a66a', icon: 'tags', sortOrder: i }));
    const task = make_task({ id: 't-1', title: HUGE, notes: HUGE, categoryId: 'cat-0', plannedDate: TODAY });
    const anniversary = make_anniversary({ id: 'a-1', title: HUGE, notes: HUGE, date: '2020-05-06' });
    await workspace.boot((bridge) => {
      bridge.responders.list_user_categories = () => categories;
      bridge.responders.list_user_tasks = () => [task];
      bridge.responders.list_user_task_children = () => [];
      bridge.responders.list_user_anniversaries = () => [anniversary];
      bridge.responders.get_user_anniversary = () => ({ ...anniversary, photos: [], coverIndex: 0 });
      bridge.responders.list_user_anniversary_records = () => [];
    });
    await workspace.show(view, TODAY, { TaskEditorModal });
    return task;
  }

  // The longest text or attribute value the page holds outside form fields.
  function longest_drawn(): number {
    let longest = 0;
    for (const element of document.body.querySelectorAll('*')) {
      if (element instanceof HTMLTextAreaElement || element instanceof HTMLInputElement) continue;
      for (const node of element.childNodes) if (node.nodeType === Node.TEXT_NODE) longest = Math.max(longest, node.textContent!.length);
      for (const attribute of element.attributes) longest = Math.max(longest, attribute.value.length);
    }
    return longest;
  }

  it.each([['all'], ['week'], ['month'], ['categories'], ['anniversaries']] as const)(
    'the %s view draws every card, chip and row clipped',
    async (view) => {
      await show(view);
      expect(document.body.textContent).toContain('长长长');
      expect(longest_drawn()).toBeLessThan(4100);
    },
  );

  it('the editor keeps the whole title and notes of a clipped card', async () => {
    const task = await show('all');
    expect(document.querySelector('.board-card-title')!.textContent).toBe(`${HUGE.slice(0, 240)}…`);
    await workspace.frame.editor.open_task_editor({ item: task });
    await flush();
    const fields = [...document.querySelectorAll<HTMLTextAreaElement | HTMLInputElement>('.te-panel textarea, .te-panel input')];
    expect(fields.filter((field) => field.value === HUGE)).toHaveLength(2);
    expect(longest_drawn()).toBeLessThan(4100);
  });
});
