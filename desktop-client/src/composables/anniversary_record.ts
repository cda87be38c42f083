// The record dialog of one anniversary occurrence: its own copy of the record (a save shows at
// once, without a reload by the parent), the notes being edited, the save and its error. The state
// is read-only to the dialog, which changes it through the actions; an answer that arrives after
// the dialog is removed is dropped.
import { computed, reactive, readonly, watch, type Ref } from 'vue';
import * as client from '../host/client';
import type { AnniversaryRecordView } from '../records/types';
import { occurrence_from_record, type AnniversaryOccurrence } from '../domain/anniversary_occurrences';
import { error_text } from '../domain/errors';

export function create_anniversary_record(
  occurrence: () => AnniversaryOccurrence,
  today: Ref<string>,
  on_saved: (record: AnniversaryRecordView) => void,
) {
  const state = reactive({
    record: null as AnniversaryRecordView | null,
    notes: '',
    saving: false,
    error: '',
  });
  let removed = false;

  watch(
    occurrence,
    (shownOccurrence) => {
      state.record = shownOccurrence.record;
      state.notes = shownOccurrence.record?.notes ?? '';
      state.error = '';
    },
    { immediate: true },
  );

  const shown = computed(() => (state.record ? occurrence_from_record(state.record, occurrence().notes) : occurrence()));
  const future = computed(() => shown.value.date > today.value);
  const confirmed = computed(() => state.record?.confirmedAt != null);

  function set_notes(notes: string) {
    state.notes = notes;
  }

  async function save(confirm: boolean) {
    if (state.saving || future.value) return;
    const { anniversaryId, date } = occurrence();
    state.saving = true;
    state.error = '';
    try {
      const saved = await client.save_user_anniversary_record({ anniversaryId, date, notes: state.notes, confirmed: confirm });
      if (removed) return;
      state.record = saved;
      state.notes = saved.notes;
      on_saved(saved);
    } catch (failure) {
      if (!removed) state.error = error_text(failure);
    } finally {
      if (!removed) state.saving = false;
    }
  }

  return {
    state: readonly(state),
    shown,
    future,
    confirmed,
    set_notes,
    save,
    tear_down: () => {
      removed = true;
    },
  };
}
