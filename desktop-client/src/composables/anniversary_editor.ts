// The anniversary editor: its form, the photos chosen for it (compressed here, up to the limit, one
// at a time) and the save. The state is read-only to the dialog, which changes it through the
// actions; an answer that comes after the page went is dropped.
import { reactive, readonly, type DeepReadonly, type Ref } from 'vue';
import * as client from '../host/client';
import type { AnniversaryDetail, AnniversaryInput } from '../records/types';
import { place_photo, remove_photo, PHOTO_LIMIT } from '../domain/anniversary_list';
import { error_text } from '../domain/errors';
import { compress_photo } from '../platform/photo_compression';

// The form is the record the save sends.
export type AnniversaryForm = AnniversaryInput;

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

export interface AnniversaryEditorNeeds {
  today: Ref<string>;
  // The page that made the editor still stands, for the same user.
  alive: () => boolean;
  // After a save the editor has closed; the page shows the saved anniversary.
  saved: (id: string) => void;
}

export function create_anniversary_editor({ today, alive, saved }: AnniversaryEditorNeeds) {
  const state = reactive({
    open: false,
    saving: false,
    processing: false,
    error: '',
    form: default_form(today.value),
  });

  function edit_form(fields: Partial<AnniversaryFormFields>) {
    Object.assign(state.form, fields);
  }

  function open_editor(existing: DeepReadonly<AnniversaryDetail> | null) {
    state.form = existing ? form_of(existing, today.value) : default_form(today.value);
    state.error = '';
    state.open = true;
  }

  function close_editor() {
    if (state.saving || state.processing) return;
    state.open = false;
  }

  async function submit_editor() {
    if (state.saving || state.processing) return;
    state.saving = true;
    state.error = '';
    try {
      const answer = await client.submit_anniversary({ ...state.form, photos: [...state.form.photos] });
      if (!alive()) return;
      state.open = false;
      saved(answer.id);
    } catch (error) {
      if (alive()) state.error = error_text(error);
    } finally {
      if (alive()) state.saving = false;
    }
  }

  // `slot` is the photo to replace, or the list's length to add one.
  async function choose_photo(file: File | null | undefined, slot: number) {
    if (!file || state.processing) return;
    if (slot >= state.form.photos.length && state.form.photos.length >= PHOTO_LIMIT) return;
    state.processing = true;
    state.error = '';
    try {
      const photo = await compress_photo(file);
      if (!alive()) return;
      Object.assign(state.form, place_photo(state.form, slot, photo));
    } catch (error) {
      if (alive()) state.error = error_text(error);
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

  return { state: readonly(state), edit_form, open_editor, close_editor, submit_editor, choose_photo, set_cover, drop_photo };
}

export type AnniversaryEditorModel = ReturnType<typeof create_anniversary_editor>;
