// Text rules shared with the host: trimming removes Unicode white space (not only what
// String.prototype.trim knows), and limits count code points, not UTF-16 units.

const EDGE_WHITE_SPACE = /^\p{White_Space}+|\p{White_Space}+$/gu;

export function trim_unicode(text: string): string {
  return text.replace(EDGE_WHITE_SPACE, '');
}

export function code_point_count(text: string): number {
  return Array.from(text).length;
}

// At most `limit` code points of `text`.
export function clip_code_points(text: string, limit: number): string {
  return code_point_count(text) > limit ? Array.from(text).slice(0, limit).join('') : text;
}

// A text field's value held to `limit` code points, the field showing what was kept. A maxlength
// attribute counts UTF-16 units and would stop a title of emoji at half its length.
export function clipped_value(field: HTMLInputElement | HTMLTextAreaElement, limit: number): string {
  const value = clip_code_points(field.value, limit);
  if (value !== field.value) field.value = value;
  return value;
}

// A form field that may be absent: anything but a text counts as empty.
export function text_or_empty(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

// A stable order of texts by UTF-16 code units (ids are lowercase UUIDs, dates YYYY-MM-DD).
export function compare_text(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

// What a card, chip or list draws of a text of any length: at most `max` UTF-16 units (a surrogate
// pair is never split), with "…" when cut. Synced texts can be megabytes long, and laying those
// out froze the page; the record and the editor keep the whole text.
export function clip_text(text: string, max: number): string {
  if (text.length <= max) return text;
  const end = /[\uD800-\uDBFF]/.test(text[max - 1] ?? '') ? max - 1 : max;
  return `${text.slice(0, end)}…`;
}

// The bounds are above what the editors accept (titles of 120, names of 20, notes of 2,000 code
// points, each up to two units), so only a text that came from elsewhere is ever cut.
export const shown_title = (title: string) => clip_text(title, 240);
export const shown_name = (name: string) => clip_text(name, 40);
export const shown_notes = (notes: string) => clip_text(notes, 4000);
