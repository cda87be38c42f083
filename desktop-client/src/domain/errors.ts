// The text a failure shows the user, and the general message for a failure that brings none.
const DEFAULT_ERROR_TEXT = '操作失败，请稍后重试';

// The display text of a failure: host failures arrive as bare strings, the client's own as Error
// objects whose text form starts with "Error:" (or is just "Error" when the message is empty).
export function error_text(error: unknown, fallback: string = DEFAULT_ERROR_TEXT): string {
  const text = error == null ? '' : String(error).replace(/^Error(?::\s*|$)/, '');
  return text === '' ? fallback : text;
}
