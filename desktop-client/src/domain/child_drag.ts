// Where a dragged child row lands, and how fast the editor body scrolls near its edges.

export interface RowBox {
  top: number;
  bottom: number;
}

export const EDGE_BAND_PX = 40;
export const EDGE_STEP_PX = 10;

// The target is the first row whose bottom is at or below the pointer (else the last); the row
// goes after it when the pointer is below its middle, else before it. Answers the new index of
// the dragged row, or null when it does not move.
export function drop_index(rows: readonly RowBox[], from: number, pointerY: number): number | null {
  if (rows.length === 0) return null;
  let target = rows.findIndex((row) => row.bottom >= pointerY);
  if (target < 0) target = rows.length - 1;
  const box = rows[target]!;
  const after = pointerY > (box.top + box.bottom) / 2;
  let to = target + (after ? 1 : 0);
  if (to > from) to -= 1;
  return to === from ? null : to;
}

// Pixels to scroll this frame: up to 10 in proportion to how deep the pointer is in the band
// (40 px, at most a third of the body's height) at the top or bottom edge; 0 outside.
export function edge_scroll_step(pointerY: number, top: number, bottom: number): number {
  if (pointerY < top || pointerY > bottom) return 0;
  const band = Math.min(EDGE_BAND_PX, (bottom - top) / 3);
  if (band <= 0) return 0;
  if (pointerY < top + band) return -Math.ceil(((top + band - pointerY) / band) * EDGE_STEP_PX);
  if (pointerY > bottom - band) return Math.ceil(((pointerY - (bottom - band)) / band) * EDGE_STEP_PX);
  return 0;
}

// The native row drag's own data type, so that a drop of anything dragged in from outside is told apart.
export const CHILD_DRAG_TYPE = 'application/x-tessoly-child';
