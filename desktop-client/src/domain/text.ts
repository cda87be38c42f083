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
