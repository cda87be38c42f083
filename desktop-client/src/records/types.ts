// Records exchanged with the host, in the shapes the host writes and reads.

export type TaskStatus = 'todo' | 'done' | 'failed';
export type ScheduleKind = 'all_day' | 'point' | 'range';
export type Priority =
  | 'urgent_important'
  | 'important_not_urgent'
  | 'urgent_not_important'
  | 'not_urgent_not_important';
export type TaskView = 'all' | 'week' | 'month';
export type BindStrategy = 'upload' | 'merge' | 'remote';

export interface ShowCompletedByView {
  all: boolean;
  week: boolean;
  month: boolean;
}

export interface UserSession {
  id: string;
  username: string;
  displayName: string;
  showCompletedByView: ShowCompletedByView;
}

export interface BootState {
  needsSetup: boolean;
  session: UserSession | null;
}

export interface AccountInput {
  username: string;
  password: string;
}

export interface Credentials {
  username: string;
  password: string;
}

export interface CategoryInput {
  id?: string | null;
  name: string;
  color: string;
  icon: string;
  sortOrder: number;
}

export interface CategoryView {
  id: string;
  name: string;
  color: string;
  icon: string;
  sortOrder: number;
}

export interface TaskInput {
  id?: string | null;
  title: string;
  categoryId?: string | null;
  plannedDate?: string | null;
  plannedTime?: string | null;
  plannedEndTime?: string | null;
  // Defaulted fields: the host takes its default only for a missing key and refuses null.
  scheduleKind?: ScheduleKind;
  priority?: Priority;
  repeatRule?: string;
  occurrenceOverrides?: string;
  reminderOffsets?: number[];
  parentTaskId?: string | null;
  failureReason?: string | null;
  notes: string;
}

export interface TaskItem {
  id: string;
  title: string;
  categoryId: string | null;
  categoryName: string | null;
  categoryColor: string | null;
  categoryIcon: string | null;
  plannedDate: string | null;
  plannedTime: string | null;
  plannedEndTime: string | null;
  scheduleKind: ScheduleKind;
  priority: Priority;
  repeatRule: string;
  occurrenceOverrides: string;
  reminderOffsets: number[];
  sortOrder: number;
  parentTaskId: string | null;
  status: TaskStatus;
  progress: number;
  failureReason: string | null;
  notes: string;
  createdAt: number;
  completedAt: number | null;
  updatedAt: number;
}

export interface TaskQuery {
  search?: string;
  startDate?: string;
  endDate?: string;
  includeCompleted: boolean;
}

export interface TaskChildInput {
  id?: string | null;
  title: string;
  status: TaskStatus;
  sortOrder: number;
}

export interface TaskChildrenInput {
  parentTaskId: string;
  children: TaskChildInput[];
  deletedIds: string[];
  occurrenceDate?: string | null;
}

export interface AnniversaryInput {
  id?: string | null;
  kind: string;
  title: string;
  date: string;
  notes: string;
  pinned: boolean;
  theme: string;
  photos: string[];
  coverIndex: number;
}

export interface AnniversarySummary {
  id: string;
  kind: string;
  title: string;
  date: string;
  notes: string;
  pinned: boolean;
  theme: string;
  createdAt: number;
  updatedAt: number;
}

export interface AnniversaryDetail extends AnniversarySummary {
  photos: string[];
  coverIndex: number;
}

export interface AnniversaryRecordInput {
  anniversaryId: string;
  date: string;
  notes: string;
  confirmed: boolean;
}

export interface AnniversaryRecordView {
  anniversaryId: string;
  date: string;
  notes: string;
  confirmedAt: number | null;
  title: string;
  kind: string;
  originalDate: string;
  createdAt: number;
  updatedAt: number;
}

export interface SyncStatus {
  configured: boolean;
  bound: boolean;
  username: string;
  remoteEmpty: boolean | null;
  lastSyncAt: number | null;
  pendingCount: number;
  needsReauth: boolean;
  syncing: boolean;
  initializing: boolean;
  error: string | null;
  // Remote records this device could not take; kept aside, the rest syncs on.
  refusedCount: number;
}

export interface ReminderNotificationRequest {
  identifier: string;
  title: string;
  body: string;
  triggerAt: number;
}

export interface ReminderPermissionState {
  status: string;
  detail?: string;
}
