// The colours and icons a category may take, in the order the editor offers them.

export const CATEGORY_PALETTE = [
  '#4D82D5', '#13A66A', '#E96E4D', '#C65376', '#DE9A22', '#7457D9', '#3489C5', '#D95B8D',
  '#2DAD96', '#D66A3A', '#70964A', '#8A6B54', '#557DCC', '#D3505A', '#599F82', '#7A7FBE',
] as const;

export const CATEGORY_ICONS = [
  { value: 'tags', label: '通用分类' },
  { value: 'briefcase-business', label: '工作' },
  { value: 'house', label: '生活' },
  { value: 'book-open', label: '学习成长' },
  { value: 'heart-pulse', label: '健康' },
  { value: 'dumbbell', label: '运动' },
  { value: 'wallet-cards', label: '财务' },
  { value: 'users-round', label: '家庭' },
  { value: 'plane', label: '出行' },
  { value: 'utensils', label: '餐饮' },
  { value: 'shopping-bag', label: '购物' },
  { value: 'target', label: '目标' },
  { value: 'lightbulb', label: '灵感' },
] as const;

export type CategoryIconName = (typeof CATEGORY_ICONS)[number]['value'];

export const DEFAULT_CATEGORY_ICON: CategoryIconName = 'briefcase-business';
export const CATEGORY_NAME_MAX = 20;

// A stored name outside the table draws as `tags`.
export function category_icon_name(stored: string | null | undefined): CategoryIconName {
  return CATEGORY_ICONS.find((icon) => icon.value === stored)?.value ?? 'tags';
}

// The colour a new category is offered: the palette in turn by the number of categories.
export function new_category_color(count: number): string {
  return CATEGORY_PALETTE[count % CATEGORY_PALETTE.length]!;
}

export const NEUTRAL_COLOR = '#8b98a8';
const HEX_COLOR = /^#[0-9a-f]{6}$/i;

// Every stored colour passes here before it reaches a style. Colours arrive by sync, so a value
// such as `url(https://…)` or `var(--x, url(…))` would make the page fetch; only `#rrggbb` is bound.
export function safe_color(stored: unknown, fallback: string = NEUTRAL_COLOR): string {
  return typeof stored === 'string' && HEX_COLOR.test(stored) ? stored : fallback;
}

// The colour at about 13 % opacity, for the pale background behind an icon; grey for a text that
// is not a colour.
export function pale_background(color: unknown): string {
  return `${safe_color(color)}21`;
}
