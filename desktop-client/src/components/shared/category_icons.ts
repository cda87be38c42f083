// The one place that turns a stored category icon name into its icon component.
import type { Component } from 'vue';
import {
  BookOpenIcon,
  BriefcaseBusinessIcon,
  DumbbellIcon,
  HeartPulseIcon,
  HouseIcon,
  LightbulbIcon,
  PlaneIcon,
  ShoppingBagIcon,
  TagsIcon,
  TargetIcon,
  UsersRoundIcon,
  UtensilsIcon,
  WalletCardsIcon,
} from 'lucide-vue-next';
import { category_icon_name, type CategoryIconName } from '../../domain/category_style';

const ICONS: Record<CategoryIconName, Component> = {
  tags: TagsIcon,
  'briefcase-business': BriefcaseBusinessIcon,
  house: HouseIcon,
  'book-open': BookOpenIcon,
  'heart-pulse': HeartPulseIcon,
  dumbbell: DumbbellIcon,
  'wallet-cards': WalletCardsIcon,
  'users-round': UsersRoundIcon,
  plane: PlaneIcon,
  utensils: UtensilsIcon,
  'shopping-bag': ShoppingBagIcon,
  target: TargetIcon,
  lightbulb: LightbulbIcon,
};

export function category_icon(stored: string | null | undefined): Component {
  return ICONS[category_icon_name(stored)];
}
