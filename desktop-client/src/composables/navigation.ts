// Which view shows, the sidebar (collapsed flag, wide layout, tooltip) and the menus that open from
// it. Other concerns react to a chosen view through `on_view_selected`.
import { reactive, readonly } from 'vue';
import type { ViewId } from '../domain/views';

// The wide layout (where the sidebar may be collapsed) starts above this window width.
export const WIDE_WINDOW_MIN_WIDTH = 700;
export const SIDEBAR_COLLAPSED_KEY = 'tessoly:sidebar-collapsed';

export function is_wide_window(): boolean {
  return typeof window === 'undefined' ? true : window.innerWidth > WIDE_WINDOW_MIN_WIDTH;
}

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

export interface SidebarTooltip {
  label: string;
  // The entry it describes, so that only that entry points at it.
  owner: string;
  left: number;
  top: number;
}

export interface NavigationState {
  currentView: ViewId;
  sidebarCollapsed: boolean;
  wide: boolean;
  accountMenuOpen: boolean;
  notificationListOpen: boolean;
  tooltip: SidebarTooltip | null;
}

export type ViewHook = (view: ViewId) => void;

export function create_navigation() {
  const state = reactive<NavigationState>({
    currentView: 'all',
    sidebarCollapsed: false,
    wide: is_wide_window(),
    accountMenuOpen: false,
    notificationListOpen: false,
    tooltip: null,
  });
  const hooks: ViewHook[] = [];
  let tooltipTimer: ReturnType<typeof setTimeout> | null = null;

  function hide_tooltip() {
    if (tooltipTimer) clearTimeout(tooltipTimer);
    tooltipTimer = null;
    state.tooltip = null;
  }

  // Shows what `place` answers once `delay` ms have passed (at once for 0); none shows nothing.
  function show_tooltip(place: () => SidebarTooltip | null, delay = 0) {
    hide_tooltip();
    if (delay <= 0) {
      state.tooltip = place();
      return;
    }
    tooltipTimer = setTimeout(() => {
      tooltipTimer = null;
      state.tooltip = place();
    }, delay);
  }

  function close_menus() {
    hide_tooltip();
    state.accountMenuOpen = false;
    state.notificationListOpen = false;
  }

  function toggle_account_menu() {
    hide_tooltip();
    state.notificationListOpen = false;
    state.accountMenuOpen = !state.accountMenuOpen;
  }

  function close_account_menu() {
    state.accountMenuOpen = false;
  }

  function toggle_notification_list() {
    hide_tooltip();
    state.accountMenuOpen = false;
    state.notificationListOpen = !state.notificationListOpen;
  }

  function close_notification_list() {
    state.notificationListOpen = false;
  }

  function toggle_sidebar() {
    state.sidebarCollapsed = !state.sidebarCollapsed;
    close_menus();
    store_sidebar_collapsed(state.sidebarCollapsed);
  }

  function load_sidebar_flag() {
    state.sidebarCollapsed = read_sidebar_collapsed();
  }

  function on_layout_change() {
    hide_tooltip();
    state.wide = is_wide_window();
  }

  function on_view_selected(hook: ViewHook) {
    hooks.push(hook);
  }

  function select_view(view: ViewId) {
    state.currentView = view;
    state.accountMenuOpen = false;
    for (const hook of hooks) hook(view);
  }

  return {
    state: readonly(state),
    select_view,
    on_view_selected,
    toggle_sidebar,
    load_sidebar_flag,
    on_layout_change,
    toggle_account_menu,
    close_account_menu,
    toggle_notification_list,
    close_notification_list,
    close_menus,
    show_tooltip,
    hide_tooltip,
    dispose: hide_tooltip,
  };
}

export type Navigation = ReturnType<typeof create_navigation>;
