// The anniversary kinds and background themes, in display order.

export const anniversary_kinds = [
  { value: 'countdown', label: '倒计时', mark: '◷' },
  { value: 'anniversary', label: '纪念日', mark: '♡' },
  { value: 'birthday', label: '生日', mark: '🎂' },
  { value: 'holiday', label: '节日', mark: '◇' },
] as const;

export const anniversary_themes = [
  { value: 'sky', label: '晴空' },
  { value: 'warm', label: '暖色' },
  { value: 'night', label: '星夜' },
] as const;

export type AnniversaryKind = (typeof anniversary_kinds)[number]['value'];
export type AnniversaryTheme = (typeof anniversary_themes)[number]['value'];

export function is_anniversary_kind(value: unknown): value is AnniversaryKind {
  return anniversary_kinds.some((kind) => kind.value === value);
}

export function is_anniversary_theme(value: unknown): value is AnniversaryTheme {
  return anniversary_themes.some((theme) => theme.value === value);
}
