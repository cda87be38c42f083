// Where a pop-up panel goes next to its trigger, kept inside the window.

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

export const PANEL_MARGIN = 8;
export const PANEL_GAP = 8;
export const DATE_PANEL_WIDTH = 272;
export const DATE_PANEL_DEFAULT_HEIGHT = 348;

export interface PanelSize {
  width: number;
  // The height assumed before the panel has been measured.
  defaultHeight: number;
}

export const DATE_PANEL_SIZE: PanelSize = { width: DATE_PANEL_WIDTH, defaultHeight: DATE_PANEL_DEFAULT_HEIGHT };

// Below the trigger when it fits there or there is no more room above, otherwise above it.
export function place_date_panel(
  trigger: Box,
  measuredHeight: number | null,
  windowWidth: number,
  windowHeight: number,
  size: PanelSize = DATE_PANEL_SIZE,
): { left: number; top: number; width: number } {
  const width = Math.min(size.width, windowWidth - 2 * PANEL_MARGIN);
  const height = measuredHeight ?? size.defaultHeight;
  const left = Math.max(PANEL_MARGIN, Math.min(trigger.left, windowWidth - PANEL_MARGIN - width));
  const bottom = trigger.top + trigger.height;
  const spaceBelow = windowHeight - bottom - PANEL_GAP - PANEL_MARGIN;
  const spaceAbove = trigger.top - PANEL_GAP - PANEL_MARGIN;
  let top: number;
  if (spaceBelow >= height || spaceBelow >= spaceAbove) {
    top = Math.min(bottom + PANEL_GAP, windowHeight - PANEL_MARGIN - height);
  } else {
    top = trigger.top - PANEL_GAP - height;
  }
  return { left, top: Math.max(PANEL_MARGIN, top), width };
}

export const MENU_WIDTH = 244;
export const MENU_MARGIN = 12;

// The account menu: right of its button when the sidebar is collapsed, else under it.
export function place_account_menu(
  button: Box,
  menuHeight: number,
  collapsed: boolean,
  windowWidth: number,
  windowHeight: number,
): { left: number; top: number; width: number } {
  const width = Math.min(MENU_WIDTH, windowWidth - 2 * MENU_MARGIN);
  const left = collapsed ? button.left + button.width + 12 : button.left;
  const top = collapsed ? button.top : button.top + button.height + 9;
  const clamp = (value: number, size: number, room: number) =>
    Math.max(MENU_MARGIN, Math.min(value, room - MENU_MARGIN - size));
  return { left: clamp(left, width, windowWidth), top: clamp(top, menuHeight, windowHeight), width };
}

export const TOOLTIP_OFFSET = 8;

// The collapsed sidebar's tooltip: right of the sidebar, centred on the entry.
export function place_sidebar_tooltip(
  sidebarRight: number,
  entry: Box,
  windowWidth: number,
  windowHeight: number,
): { left: number; top: number } {
  const left = Math.min(sidebarRight + TOOLTIP_OFFSET, windowWidth - 188);
  const centre = entry.top + entry.height / 2;
  return { left, top: Math.max(24, Math.min(centre, windowHeight - 24)) };
}

export const NOTICE_LIST_WIDTH = 350;

// The notification list: right edge on the bell's right edge, 9 px below it, 12 px inside the window.
export function place_notice_list(bell: Box, windowWidth: number): { left: number; top: number; width: number } {
  const width = Math.min(NOTICE_LIST_WIDTH, windowWidth - 2 * MENU_MARGIN);
  const left = Math.max(MENU_MARGIN, Math.min(bell.left + bell.width - width, windowWidth - MENU_MARGIN - width));
  return { left, top: bell.top + bell.height + 9, width };
}

export const OVERFLOW_MARGIN = 12;
export const OVERFLOW_GAP = 6;

// The month cell's overflow panel: a little narrower than the cell (220 to 320 px), under its
// button's left edge, or above the button when it does not fit below.
export function place_overflow_panel(
  button: Box,
  cellWidth: number,
  panelHeight: number,
  windowWidth: number,
  windowHeight: number,
): { left: number; top: number; width: number } {
  const width = Math.min(Math.max(cellWidth - 14, 220), 320, windowWidth - 2 * OVERFLOW_MARGIN);
  const left = Math.max(OVERFLOW_MARGIN, Math.min(button.left, windowWidth - OVERFLOW_MARGIN - width));
  const below = button.top + button.height + OVERFLOW_GAP;
  const top =
    below + panelHeight <= windowHeight - OVERFLOW_MARGIN
      ? below
      : Math.max(OVERFLOW_MARGIN, button.top - OVERFLOW_GAP - panelHeight);
  return { left, top, width };
}
