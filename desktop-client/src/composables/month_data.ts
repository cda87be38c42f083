// What the month grid shows besides tasks: the anniversaries and records of its dates and the
// public-holiday marks of its years. Each kind keeps only the answer of its latest request.
import { reactive, readonly, toRaw, watch } from 'vue';
import * as client from '../host/client';
import type { AnniversaryRecordView, AnniversarySummary } from '../records/types';
import { anniversary_occurrences_in_range, type AnniversaryOccurrence } from '../domain/anniversary_occurrences';
import { parse_gregorian_day } from '../domain/anniversary_dates';
import { month_grid } from '../domain/dates';
import { error_text } from '../domain/errors';
import { json_equal } from '../domain/record_reuse';
import type { HolidayCalendar } from '../platform/holidays';
import type { HolidayIndex } from '../domain/holiday_days';
import type { Calendar } from './calendar';
import type { Navigation } from './navigation';
import type { Session } from './session';

// Where the marks come from: the cache at once, then a download (forced or not) that never fails.
export type HolidayMarks = HolidayIndex;
export type HolidayMarkSource = Pick<HolidayCalendar, 'cached_holidays' | 'load_holidays'>;

export interface MonthDataState {
  anniversaries: AnniversarySummary[];
  anniversaryRecords: AnniversaryRecordView[];
  // The error line of the month view.
  monthError: string;
  holidayMarks: HolidayMarks;
  anniversaryToOpen: string;
  // The occurrence shown in the record dialog; none while it is closed.
  openOccurrence: AnniversaryOccurrence | null;
  // Raised after each refresh that follows a sync, so that the anniversary page reloads too.
  anniversaryRevision: number;
}

export function create_month_data(
  session: Session,
  navigation: Navigation,
  calendar: Calendar,
  holidays: HolidayMarkSource | null = null,
) {
  const state = reactive<MonthDataState>({
    anniversaries: [],
    anniversaryRecords: [],
    monthError: '',
    holidayMarks: {},
    anniversaryToOpen: '',
    openOccurrence: null,
    anniversaryRevision: 0,
  });
  const loads = session.generation_counter();
  const holidayLoads = session.generation_counter();

  // Errors end up on the error line; with `passErrors` the caller gets them too.
  async function load_month_extras(passErrors = false): Promise<void> {
    if (!session.state.session) return;
    const generation = loads.next();
    const user = session.user();
    const cells = month_grid(calendar.state.monthAnchor);
    try {
      const [anniversaries, records] = await Promise.all([
        client.list_user_anniversaries(),
        client.list_user_anniversary_records(null, cells[0]!.date, cells[cells.length - 1]!.date),
      ]);
      if (!session.latest(user, generation)) return;
      // Every switch to the month reloads them; an answer equal to what is loaded keeps the lists,
      // so the grid is not drawn again for nothing.
      if (!json_equal(toRaw(state.anniversaries), anniversaries)) state.anniversaries = anniversaries;
      if (!json_equal(toRaw(state.anniversaryRecords), records)) state.anniversaryRecords = records;
      state.monthError = '';
    } catch (error) {
      if (!session.latest(user, generation)) return;
      state.monthError = error_text(error);
      if (passErrors) throw error;
    }
  }

  function merge_holidays(marks: HolidayMarks) {
    state.holidayMarks = { ...state.holidayMarks, ...marks };
  }

  function refresh_holidays(force: boolean) {
    if (!session.state.session) return;
    const generation = holidayLoads.next();
    if (!holidays) return;
    const user = session.user();
    const years = [...new Set(month_grid(calendar.state.monthAnchor).map((cell) => Number(cell.date.slice(0, 4))))];
    merge_holidays(holidays.cached_holidays(years));
    holidays.load_holidays(years, force).then(
      (marks) => {
        if (session.latest(user, generation)) merge_holidays(marks);
      },
      () => {
        // The cached marks stay.
      },
    );
  }

  // The grid's anniversary occurrences by date; an anniversary whose stored date is unreadable
  // shows nowhere instead of emptying the whole grid.
  function anniversaries_by_date(start: string, end: string): Map<string, AnniversaryOccurrence[]> {
    const readable = state.anniversaries.filter((anniversary) => {
      try {
        parse_gregorian_day(anniversary.date);
        return true;
      } catch {
        return false;
      }
    });
    const byDate = new Map<string, AnniversaryOccurrence[]>();
    for (const occurrence of anniversary_occurrences_in_range(readable, start, end, state.anniversaryRecords)) {
      const list = byDate.get(occurrence.date);
      if (list) list.push(occurrence);
      else byDate.set(occurrence.date, [occurrence]);
    }
    return byDate;
  }

  function open_anniversary_occurrence(occurrence: AnniversaryOccurrence) {
    state.openOccurrence = occurrence;
  }

  function close_anniversary_occurrence() {
    state.openOccurrence = null;
  }

  // A record saved in the record dialog replaces the loaded one of its anniversary and date.
  function record_saved(record: AnniversaryRecordView) {
    state.anniversaryRecords = [
      ...state.anniversaryRecords.filter((r) => r.anniversaryId !== record.anniversaryId || r.date !== record.date),
      record,
    ];
  }

  function show_anniversary_details(anniversaryId: string) {
    state.openOccurrence = null;
    state.anniversaryToOpen = anniversaryId;
    navigation.select_view('anniversaries');
  }

  function raise_anniversary_revision() {
    state.anniversaryRevision += 1;
  }

  session.on_user_change((next) => {
    state.anniversaries = [];
    state.anniversaryRecords = [];
    state.monthError = '';
    state.anniversaryToOpen = '';
    state.openOccurrence = null;
    if (next && navigation.state.currentView === 'month') void load_month_extras();
    if (!next) state.holidayMarks = {};
  });

  // Synchronous, so that a forced refresh asked right after the move (back to today) stays the latest.
  watch(
    () => calendar.state.monthAnchor,
    () => {
      if (navigation.state.currentView === 'month') void load_month_extras();
      refresh_holidays(false);
    },
    { flush: 'sync' },
  );

  navigation.on_view_selected((view) => {
    state.openOccurrence = null;
    if (view === 'month') void load_month_extras();
  });

  return {
    state: readonly(state),
    load_month_extras,
    refresh_holidays,
    raise_anniversary_revision,
    anniversaries_by_date,
    open_anniversary_occurrence,
    close_anniversary_occurrence,
    record_saved,
    show_anniversary_details,
  };
}

export type MonthData = ReturnType<typeof create_month_data>;
