// How a task or occurrence shows on a card: its status for display, its accessible label, the
// board's summary line and the card colours.
import type { TaskItem } from '../records/types';
import { NEUTRAL_COLOR, safe_color } from './category_style';
import { PRIORITIES } from './views';
import { shown_title } from './text';

export type DisplayStatus = 'done' | 'failed' | 'doing' | 'todo';

type Shown = Pick<TaskItem, 'status' | 'progress'>;

export const DEFAULT_CARD_COLOR = NEUTRAL_COLOR;
const WHITE = '#ffffff';
const DOING_DARK = '#10243f';
// The share of the card colour in the mix of a finished or a doing card.
const FINISHED_SHARE = 0.62;
const DOING_SHARE = 0.84;

// A number rounded and held within 0..100; anything else (a text, NaN) is 0.
export function progress_value(progress: unknown): number {
  if (typeof progress !== 'number' || !Number.isFinite(progress)) return 0;
  return Math.min(100, Math.max(0, Math.round(progress)));
}

export function display_status(item: Shown): DisplayStatus {
  if (item.status === 'done' || item.status === 'failed') return item.status;
  return progress_value(item.progress) > 0 ? 'doing' : 'todo';
}

export function is_finished(item: Shown): boolean {
  return item.status === 'done' || item.status === 'failed';
}

export function priority_label(priority: string): string {
  return PRIORITIES.find((p) => p.value === priority)?.label ?? '未设置优先级';
}

// The priority's mark, or "—" for a priority outside the table.
export function priority_mark(priority: string): string {
  return PRIORITIES.find((p) => p.value === priority)?.mark ?? '—';
}

const PRIORITY_RANKS = new Map<string, number>(PRIORITIES.map((p, index) => [p.value, index]));

// Lower is listed first; a priority outside the table comes last.
export function priority_rank(priority: string): number {
  return PRIORITY_RANKS.get(priority) ?? PRIORITIES.length;
}

function status_text(item: Shown): string {
  switch (display_status(item)) {
    case 'done':
      return '已完成';
    case 'failed':
      return '已失败';
    case 'doing':
      return `进行中，进度 ${progress_value(item.progress)}%`;
    default:
      return '待完成';
  }
}

type Labelled = Shown &
  Pick<TaskItem, 'title' | 'priority' | 'plannedDate' | 'plannedTime' | 'plannedEndTime' | 'scheduleKind'>;

function time_text(item: Labelled): string {
  if (item.plannedTime) {
    return item.scheduleKind === 'range' && item.plannedEndTime
      ? `${item.plannedTime} 至 ${item.plannedEndTime}`
      : item.plannedTime;
  }
  return item.scheduleKind === 'all_day' ? '全天' : '未设置时间';
}

export function task_accessible_label(item: Labelled): string {
  return [shown_title(item.title), priority_label(item.priority), status_text(item), item.plannedDate || '未安排日期', time_text(item)].join(
    '，',
  );
}

// The board card's second line: "05月07日 · 09:30 · 有备注".
export function task_summary_line(task: Pick<TaskItem, 'plannedDate' | 'plannedTime' | 'notes'>): string {
  const parts = [task.plannedDate ? `${task.plannedDate.slice(5, 7)}月${task.plannedDate.slice(8, 10)}日` : '未安排日期'];
  if (task.plannedTime) parts.push(task.plannedTime);
  if (task.notes && task.notes.trim() !== '') parts.push('有备注');
  return parts.join(' · ');
}

// The category colour when it is one, else the neutral grey.
export function card_color(item: Pick<TaskItem, 'categoryColor'>): string {
  return safe_color(item.categoryColor, DEFAULT_CARD_COLOR).toLowerCase();
}

// `share` of colour `a` and the rest of `b`, channel by channel in sRGB.
export function mix_colors(a: string, b: string, share: number): string {
  const channel = (hex: string, i: number) => parseInt(hex.slice(1 + 2 * i, 3 + 2 * i), 16);
  const mixed = [0, 1, 2].map((i) => Math.round(channel(a, i) * share + channel(b, i) * (1 - share)));
  return `#${mixed.map((v) => v.toString(16).padStart(2, '0')).join('')}`;
}

// The fill of a schedule card (its text is white): finished cards paler, doing ones darker.
export function schedule_card_background(item: Shown & Pick<TaskItem, 'categoryColor'>): string {
  const color = card_color(item);
  switch (display_status(item)) {
    case 'done':
    case 'failed':
      return mix_colors(color, WHITE, FINISHED_SHARE);
    case 'doing':
      return mix_colors(color, DOING_DARK, DOING_SHARE);
    default:
      return color;
  }
}
