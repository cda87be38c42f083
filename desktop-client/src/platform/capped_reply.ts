// Replies the page downloads itself (public holidays, the commits of the update notes) are read
// with a size cap: a server that sends an endless or huge body is cut off once the cap is passed,
// instead of the page buffering it whole and freezing while it parses.

export const REPLY_TOO_LARGE_TEXT = '回复内容过大';

// Reads the body of `response` as JSON, refusing it past `limit` bytes (by its declared length or
// as it arrives); a refusal cancels the read and aborts the request through `controller`.
export async function read_capped_json(response: Response, limit: number, controller?: AbortController | null): Promise<unknown> {
  const refuse = (): never => {
    controller?.abort();
    throw new Error(REPLY_TOO_LARGE_TEXT);
  };
  const declared = Number(response.headers.get('content-length'));
  if (Number.isFinite(declared) && declared > limit) {
    void response.body?.cancel().catch(() => {});
    refuse();
  }
  const body = response.body;
  if (!body) {
    const text = await response.text();
    if (text.length > limit) refuse();
    return JSON.parse(text);
  }
  const reader = body.getReader();
  const decoder = new TextDecoder();
  let received = 0;
  let text = '';
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    received += value.byteLength;
    if (received > limit) {
      void reader.cancel().catch(() => {});
      refuse();
    }
    text += decoder.decode(value, { stream: true });
  }
  return JSON.parse(text + decoder.decode());
}
