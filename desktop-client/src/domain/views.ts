// The views of the workspace: their titles, the sidebar's groups and the account menu's entries,
// which of them list tasks, and the four priorities with their labels and marks.
import type { Priority, TaskView } from '../records/types';

export type ViewId = 'all' | 'week' | 'month' | 'categories' | 'anniversaries' | 'sync' | 'about';

export const VIEW_TITLES: Record<ViewId, string> = {
  all: '全部事项',
  week: '我的一周',
  month: '我的一月',
  categories: '分类管理',
  anniversaries: '纪念日',
  sync: '账号与同步',
  about: '关于Tessoly',
};

interface NavEntry {
  view: ViewId;
  icon: string;
}

export const NAVIGATION: { title: string; entries: NavEntry[] }[] = [
  { title: '事项', entries: [{ view: 'all', icon: '全' }] },
  {
    title: '规划',
    entries: [
      { view: 'week', icon: '周' },
      { view: 'month', icon: '月' },
    ],
  },
  {
    title: '基础管理',
    entries: [
      { view: 'categories', icon: '类' },
      { view: 'anniversaries', icon: '念' },
    ],
  },
];

export const ACCOUNT_MENU_VIEWS: ViewId[] = ['sync', 'categories', 'about'];

const TASK_VIEWS = ['all', 'week', 'month'] as const;

export function is_task_view(view: ViewId): view is TaskView {
  return (TASK_VIEWS as readonly string[]).includes(view);
}

export const PRIORITIES: { value: Priority; label: string; mark: string }[] = [
  { value: 'urgent_important', label: '重要且紧急', mark: 'I' },
  { value: 'important_not_urgent', label: '重要不紧急', mark: 'II' },
  { value: 'urgent_not_important', label: '不重要但紧急', mark: 'III' },
  { value: 'not_urgent_not_important', label: '不重要不紧急', mark: 'IV' },
];

export const DEFAULT_PRIORITY: Priority = 'not_urgent_not_important';

export function is_priority(value: unknown): value is Priority {
  return PRIORITIES.some((p) => p.value === value);
}
