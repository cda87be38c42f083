// The repeat kinds as the repeat dialog lists them, with their labels and hints.
export const REPEAT_KIND_ENTRIES: { kind: string; label: string; hint: string }[] = [
  { kind: 'none', label: '不重复', hint: '' },
  { kind: 'daily', label: '每天', hint: '每天重复' },
  { kind: 'every_days', label: '任意多天', hint: '按天数间隔' },
  { kind: 'weekly', label: '每周', hint: '每周同一天' },
  { kind: 'weekly_slots', label: '每周（不同天、不同时间）', hint: '可配置多个时段' },
  { kind: 'workdays', label: '每周工作日', hint: '周一至周五' },
  { kind: 'monthly', label: '每月', hint: '每月同一天' },
  { kind: 'monthly_slots', label: '每月（不同天、不同时间）', hint: '可配置多个日期' },
  { kind: 'yearly', label: '每年', hint: '每年同一天' },
  { kind: 'memory', label: '记忆曲线', hint: '1、2、4、7、15 天' },
  { kind: 'custom', label: '自定义', hint: '按自定义周期重复' },
];

export const REPEAT_KIND_LABELS: Record<string, string> = Object.fromEntries(
  REPEAT_KIND_ENTRIES.map((entry) => [entry.kind, entry.label]),
);

// Kinds whose dialog shows the interval field.
export const INTERVAL_KINDS = ['every_days', 'custom'];
