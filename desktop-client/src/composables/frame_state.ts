// The state the application frame shares with the views, the editor and the screens.
import { reactive } from 'vue';
import type {
  AnniversaryRecordView,
  AnniversarySummary,
  BootState,
  CategoryView,
  Priority,
  ShowCompletedByView,
  SyncStatus,
  TaskItem,
  UserSession,
} from '../host/types';
import { today_text } from '../domain/dates';
import { DEFAULT_PRIORITY, type ViewId } from '../domain/views';

export type ToastType = 'success' | 'error';

export interface FrameState {
  loading: boolean;
  bootState: BootState | null;
  session: UserSession | null;
  currentView: ViewId;
  sidebarCollapsed: boolean;
  wide: boolean;
  showCompleted: ShowCompletedByView;
  categories: CategoryView[];
  tasks: TaskItem[];
  today: string;
  weekAnchor: string;
  monthAnchor: string;
  rememberedCategory: string | null;
  rememberedPriority: Priority;
  syncStatus: SyncStatus | null;
  appVersion: string;
  toast: { text: string; type: ToastType; id: number } | null;
  authForm: { username: string; password: string; busy: boolean; error: string };
  topbarSyncRunning: boolean;
  accountMenuOpen: boolean;
  notificationListOpen: boolean;
  // Filters of the all-tasks toolbar.
  searchText: string;
  filterStartDate: string;
  filterEndDate: string;
  // Month data of the shown grid.
  anniversaries: AnniversarySummary[];
  anniversaryRecords: AnniversaryRecordView[];
  monthError: string;
  holidayMarks: Record<string, unknown>;
  anniversaryToOpen: string;
  anniversaryRevision: number;
}

export const INITIAL_APP_VERSION = '0.6.0';

// The wide layout (where the sidebar may be collapsed) starts above this window width.
export const WIDE_WINDOW_MIN_WIDTH = 700;

export function is_wide_window(): boolean {
  return typeof window === 'undefined' ? true : window.innerWidth > WIDE_WINDOW_MIN_WIDTH;
}

export function no_show_completed(): ShowCompletedByView {
  return { all: false, week: false, month: false };
}

export function create_frame_state(now: Date = new Date()): FrameState {
  const today = today_text(now);
  return reactive<FrameState>({
    loading: true,
    bootState: null,
    session: null,
    currentView: 'all',
    sidebarCollapsed: false,
    wide: is_wide_window(),
    showCompleted: no_show_completed(),
    categories: [],
    tasks: [],
    today,
    weekAnchor: today,
    monthAnchor: today,
    rememberedCategory: null,
    rememberedPriority: DEFAULT_PRIORITY,
    syncStatus: null,
    appVersion: INITIAL_APP_VERSION,
    toast: null,
    authForm: { username: '', password: '', busy: false, error: '' },
    topbarSyncRunning: false,
    accountMenuOpen: false,
    notificationListOpen: false,
    searchText: '',
    filterStartDate: '',
    filterEndDate: '',
    anniversaries: [],
    anniversaryRecords: [],
    monthError: '',
    holidayMarks: {},
    anniversaryToOpen: '',
    anniversaryRevision: 0,
  }) as FrameState;
}

export const SIDEBAR_COLLAPSED_KEY = 'tessoly:sidebar-collapsed';

export function read_sidebar_collapsed(): boolean {
  try {
    return window.localStorage.getItem(SIDEBAR_COLLAPSED_KEY) === 'true';
  } catch {
    return false;
  }
}

export function store_sidebar_collapsed(collapsed: boolean): void {
  try {
    window.localStorage.setItem(SIDEBAR_COLLAPSED_KEY, collapsed ? 'true' : 'false');
  } catch {
    // A full or refused storage only costs the remembered choice.
  }
}
