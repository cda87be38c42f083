// The demo user and the seed categories and tasks, rebuilt at every page load.
import { add_days } from '../domain/dates';
import type { CategoryView, TaskItem } from '../records/types';

export const DEMO_USER_ID = 'demo-user';
export const DEMO_USER_NAME = '时光记录者';
export const DEFAULT_REPEAT_RULE = '{"kind":"none"}';

export function seed_categories(): CategoryView[] {
  return [
    { id: 'work', name: '工作', color: '#4D82D5', icon: 'briefcase-business', sortOrder: 1 },
    { id: 'growth', name: '成长', color: '#13A66A', icon: 'book-open', sortOrder: 2 },
    { id: 'life', name: '生活', color: '#EE7B48', icon: 'house', sortOrder: 3 },
  ];
}

export interface DemoTaskSeed {
  title: string;
  category: CategoryView | null;
  plannedDate: string | null;
  plannedTime: string | null;
  notes?: string;
  progress?: number;
}

export function make_demo_task(seed: DemoTaskSeed, id: string, now: number): TaskItem {
  return {
    id,
    title: seed.title,
    categoryId: seed.category?.id ?? null,
    categoryName: seed.category?.name ?? null,
    categoryColor: seed.category?.color ?? null,
    categoryIcon: seed.category?.icon ?? null,
    plannedDate: seed.plannedDate,
    plannedTime: seed.plannedTime,
    plannedEndTime: null,
    scheduleKind: seed.plannedTime ? 'point' : 'all_day',
    priority: 'not_urgent_not_important',
    repeatRule: DEFAULT_REPEAT_RULE,
    occurrenceOverrides: '{}',
    reminderOffsets: [],
    sortOrder: 0,
    parentTaskId: null,
    status: 'todo',
    progress: seed.progress ?? 0,
    failureReason: null,
    notes: seed.notes ?? '',
    createdAt: now,
    completedAt: null,
    updatedAt: now,
  };
}

export function seed_tasks(categories: CategoryView[], today: string, now: number, uuid: () => string): TaskItem[] {
  const category = (id: string) => categories.find((c) => c.id === id) ?? null;
  const seeds: DemoTaskSeed[] = [
    { title: '完成产品方案', category: category('work'), plannedDate: today, plannedTime: '10:00', notes: '整理首版信息架构和界面细节。' },
    { title: '整理本周会议记录', category: category('work'), plannedDate: add_days(today, 1), plannedTime: null, progress: 40 },
    { title: '阅读半小时', category: category('growth'), plannedDate: today, plannedTime: '20:30', notes: '保持输入，记录一个值得实践的想法。' },
    { title: '预订周末晚餐', category: category('life'), plannedDate: add_days(today, 3), plannedTime: '18:30' },
    { title: '写一封感谢信', category: null, plannedDate: null, plannedTime: null },
  ];
  return seeds.map((seed) => make_demo_task(seed, uuid(), now));
}
