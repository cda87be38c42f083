// The state of the anniversary page: the list and its filters, the selected anniversary with its
// records, the editor with its photos, pinning and removal. The state is read-only to the screen,
// which changes it through the actions. Late answers pass the session's guard: one counter per kind
// of load keeps only the latest answer, and removing the page makes every outstanding answer stale.
// A refresh after a sync waits while a dialog is open or an action runs.
import { computed, reactive, readonly, watch, type DeepReadonly, type Ref } from 'vue';
import * as client from '../host/client';
import type { AnniversaryDetail, AnniversaryRecordView, AnniversarySummary } from '../records/types';
import type { AnniversaryOccurrence } from '../domain/anniversary_occurrences';
import {
  merge_record,
  place_photo,
  remove_photo,
  shown_anniversaries,
  PHOTO_LIMIT,
  type KindFilter,
} from '../domain/anniversary_list';
import { compare_text, shown_title } from '../domain/text';
import { error_text } from '../domain/errors';
import { compress_photo } from '../platform/photo_compression';
import { shown_photo } from '../domain/photo_data';
import type { SessionGuard } from './session';

export interface AnniversaryForm {
  id?: string;
  kind: string;
  title: string;
  date: string;
  notes: string;
  theme: string;
  pinned: boolean;
  photos: string[];
  coverIndex: number;
}

// The fields the editor's inputs change; the id and the photos change through their own actions.
export type AnniversaryFormFields = Pick<AnniversaryForm, 'kind' | 'title' | 'date' | 'notes' | 'theme' | 'pinned'>;

export function default_form(today: string): AnniversaryForm {
  return { kind: 'anniversary', title: '', date: today, notes: '', theme: 'sky', pinned: false, photos: [], coverIndex: 0 };
}

function form_of(detail: DeepReadonly<AnniversaryDetail>, today: string): AnniversaryForm {
  const fallback = default_form(today);
  return {
    id: detail.id,
    kind: detail.kind || fallback.kind,
    title: detail.title ?? fallback.title,
    date: detail.date || fallback.date,
    notes: detail.notes ?? fallback.notes,
    theme: detail.theme || fallback.theme,
    pinned: detail.pinned ?? fallback.pinned,
    photos: [...(detail.photos ?? [])],
    coverIndex: detail.coverIndex ?? fallback.coverIndex,
  };
}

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
    editorOpen: false,
    saving: false,
    processing: false,
    formError: '',
    preview: '',
    form: default_form(today.value),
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

  const shown = computed(() => shown_anniversaries(state.anniversaries, today.value, state.filter, state.search));

  const something_open = () =>
    state.editorOpen || state.openOccurrence !== null || state.preview !== '' || state.busy || state.saving || state.processing;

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
    () => [state.editorOpen, state.openOccurrence, state.preview, state.busy, state.saving, state.processing],
    run_pending_refresh,
  );

  function set_search(search: string) {
    state.search = search;
  }

  function set_filter(filter: KindFilter) {
    state.filter = filter;
  }

  function edit_form(fields: Partial<AnniversaryFormFields>) {
    Object.assign(state.form, fields);
  }

  function open_editor(existing: DeepReadonly<AnniversaryDetail> | null) {
    state.form = existing ? form_of(existing, today.value) : default_form(today.value);
    state.formError = '';
    state.editorOpen = true;
  }

  function close_editor() {
    if (state.saving || state.processing) return;
    state.editorOpen = false;
  }

  async function submit_editor() {
    if (state.saving || state.processing) return;
    state.saving = true;
    state.formError = '';
    try {
      const saved = await client.submit_anniversary({ ...state.form, photos: [...state.form.photos] });
      if (!alive()) return;
      state.editorOpen = false;
      state.filter = 'all';
      state.search = '';
      void load_list(saved.id);
    } catch (error) {
      if (alive()) state.formError = error_text(error);
    } finally {
      if (alive()) state.saving = false;
    }
  }

  // `slot` is the photo to replace, or the list's length to add one.
  async function choose_photo(file: File | null | undefined, slot: number) {
    if (!file || state.processing) return;
    if (slot >= state.form.photos.length && state.form.photos.length >= PHOTO_LIMIT) return;
    state.processing = true;
    state.formError = '';
    try {
      const photo = await compress_photo(file);
      if (!alive()) return;
      Object.assign(state.form, place_photo(state.form, slot, photo));
    } catch (error) {
      if (alive()) state.formError = error_text(error);
    } finally {
      // Also after a failure, so that the editor can be closed and another photo chosen.
      state.processing = false;
    }
  }

  function set_cover(index: number) {
    if (index >= 0 && index < state.form.photos.length) state.form.coverIndex = index;
  }

  function drop_photo(index: number) {
    if (state.processing) return;
    Object.assign(state.form, remove_photo(state.form, index));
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
    edit_form,
    open_editor,
    close_editor,
    submit_editor,
    choose_photo,
    set_cover,
    drop_photo,
    toggle_pin,
    remove_selected,
    record_saved,
    open_occurrence,
    show_preview,
    tear_down,
  };
}

export type AnniversaryPageModel = ReturnType<typeof create_anniversary_page>;
