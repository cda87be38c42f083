// The state of the anniversary page: the list and its filters, the selected anniversary with its
// records, pinning and removal; it makes and holds the editor (`anniversary_editor.ts`). The state
// is read-only to the screen, which changes it through the actions. Late answers pass the session's
// guard: one counter per kind of load keeps only the latest answer, and removing the page makes
// every outstanding answer stale. A refresh after a sync waits while a dialog is open or an action runs.
import { computed, reactive, readonly, watch, type Ref } from 'vue';
import * as client from '../host/client';
import type { AnniversaryDetail, AnniversaryRecordView, AnniversarySummary } from '../records/types';
import type { AnniversaryOccurrence } from '../domain/anniversary_occurrences';
import { merge_record, shown_anniversaries, type KindFilter } from '../domain/anniversary_list';
import { compare_text, shown_title } from '../domain/text';
import { error_text } from '../domain/errors';
import { shown_photo } from '../domain/photo_data';
import type { SessionGuard } from './session';
import { create_anniversary_editor } from './anniversary_editor';

export type Confirm = (text: string) => Promise<boolean>;

export function create_anniversary_page(session: SessionGuard, today: Ref<string>, confirm: Confirm) {
  const state = reactive({
    anniversaries: [] as AnniversarySummary[],
    selected: null as AnniversaryDetail | null,
    records: [] as AnniversaryRecordView[],
    openOccurrence: null as AnniversaryOccurrence | null,
    search: '',
    filter: 'all' as KindFilter,
    loading: true,
    pageError: '',
    busy: false,
    preview: '',
    pendingRefresh: false,
  });
  // The page belongs to the user signed in when it was made (the frame makes it anew for each).
  const user = session.user();
  const lists = session.generation_counter();
  const details = session.generation_counter();
  // Never raised: dropped with the others when the page is removed, which makes every answer stale.
  const life = session.generation_counter();
  const page_life = life.current();
  const alive = () => session.latest(user, page_life);
  // The anniversary of the latest detail load, shown or still loading.
  let selectedId = '';

  const editor = create_anniversary_editor({
    today,
    alive,
    saved: (id) => {
      state.filter = 'all';
      state.search = '';
      void load_list(id);
    },
  });

  const shown = computed(() => shown_anniversaries(state.anniversaries, today.value, state.filter, state.search));

  const something_open = () =>
    editor.state.open ||
    editor.state.saving ||
    editor.state.processing ||
    state.openOccurrence !== null ||
    state.preview !== '' ||
    state.busy;

  function clear_selection() {
    details.raise();
    selectedId = '';
    state.selected = null;
    state.records = [];
    state.openOccurrence = null;
  }

  async function load_detail(id: string) {
    const generation = details.next();
    const latest = () => alive() && session.latest(user, generation);
    selectedId = id;
    state.selected = null;
    state.records = [];
    state.openOccurrence = null;
    try {
      const [detail, records] = await Promise.all([
        client.get_user_anniversary(id),
        client.list_user_anniversary_records(id, null, null),
      ]);
      if (!latest()) return;
      state.selected = detail;
      state.records = [...records].sort((a, b) => compare_text(b.date, a.date));
    } catch (error) {
      if (!latest()) return;
      state.pageError = error_text(error);
    }
  }

  // An action's own reload (`deferWhenBusy` false) reads the newest list itself and chooses its
  // selection, so a refresh held until then is dropped: run afterwards it would select the old one.
  async function load_list(selectId: string, deferWhenBusy = false) {
    if (!deferWhenBusy) state.pendingRefresh = false;
    const generation = lists.next();
    const latest = () => alive() && session.latest(user, generation);
    state.loading = true;
    state.pageError = '';
    try {
      const list = await client.list_user_anniversaries();
      if (!latest()) return;
      if (deferWhenBusy && something_open()) {
        state.pendingRefresh = true;
        return;
      }
      state.anniversaries = list;
      const target = shown.value.find((a) => a.id === selectId) ?? shown.value[0];
      if (target) void load_detail(target.id);
      else clear_selection();
    } catch (error) {
      if (latest()) state.pageError = error_text(error);
    } finally {
      if (latest()) state.loading = false;
    }
  }

  const current_id = () => state.selected?.id ?? selectedId;

  // A search or filter that hides the selected anniversary moves the selection to the first shown.
  watch(shown, (list) => {
    if (state.loading || list.some((a) => a.id === selectedId)) return;
    if (list[0]) void load_detail(list[0].id);
    else if (selectedId || state.selected) clear_selection();
  });

  function run_pending_refresh() {
    if (!state.pendingRefresh || something_open()) return;
    state.pendingRefresh = false;
    void load_list(current_id(), true);
  }

  function request_refresh() {
    state.pendingRefresh = true;
    run_pending_refresh();
  }

  watch(
    () => [editor.state.open, editor.state.saving, editor.state.processing, state.openOccurrence, state.preview, state.busy],
    run_pending_refresh,
  );

  function set_search(search: string) {
    state.search = search;
  }

  function set_filter(filter: KindFilter) {
    state.filter = filter;
  }

  async function toggle_pin() {
    const selected = state.selected;
    if (!selected || state.busy) return;
    state.busy = true;
    try {
      await client.pin_user_anniversary(selected.id, !selected.pinned);
      if (!alive()) return;
      await load_list(selected.id);
    } catch (error) {
      if (alive()) state.pageError = error_text(error);
    } finally {
      if (alive()) state.busy = false;
    }
  }

  async function remove_selected() {
    const selected = state.selected;
    if (!selected || state.busy) return;
    if (!(await confirm(`确定删除“${shown_title(selected.title)}”、照片及全部纪念记录吗？`))) return;
    if (!alive() || state.busy) return;
    state.busy = true;
    try {
      await client.remove_user_anniversary(selected.id);
      if (!alive()) return;
      await load_list('');
    } catch (error) {
      if (alive()) state.pageError = error_text(error);
    } finally {
      if (alive()) state.busy = false;
    }
  }

  function record_saved(record: AnniversaryRecordView) {
    if (state.selected && record.anniversaryId === state.selected.id) state.records = merge_record(state.records, record);
  }

  function open_occurrence(occurrence: AnniversaryOccurrence | null) {
    state.openOccurrence = occurrence;
  }

  function show_preview(photo: string) {
    state.preview = shown_photo(photo) ?? '';
  }

  function tear_down() {
    for (const counter of [life, lists, details]) counter.drop();
  }

  return {
    state: readonly(state),
    shown,
    load_list,
    load_detail,
    retry: () => load_list(current_id()),
    request_refresh,
    set_search,
    set_filter,
    editor,
    toggle_pin,
    remove_selected,
    record_saved,
    open_occurrence,
    show_preview,
    tear_down,
  };
}

export type AnniversaryPageModel = ReturnType<typeof create_anniversary_page>;
