import { describe, expect, it, vi } from 'vitest';
import { read_capped_json, REPLY_TOO_LARGE_TEXT } from '../../../src/platform/capped_reply';

const encoder = new TextEncoder();

// A body sent in the given chunks, or endlessly when `chunks` is a function; records how much was
// pulled and whether the reader cancelled it.
function streamed(chunks: Uint8Array[] | (() => Uint8Array)) {
  const seen = { pulled: 0, cancelled: false };
  let index = 0;
  const body = new ReadableStream<Uint8Array>({
    pull(controller) {
      const next = typeof chunks === 'function' ? chunks() : chunks[index++];
      if (!next) return controller.close();
      seen.pulled += next.byteLength;
      controller.enqueue(next);
    },
    cancel() {
      seen.cancelled = true;
    },
  }, { highWaterMark: 0 });
  return { body, seen };
}

describe('read_capped_json', () => {
  const LIMIT = 1024;

  it.each([
    { name: 'a body within the cap', chunks: [encoder.encode('{"year":2024,'), encoder.encode('"days":[]}')], value: { year: 2024, days: [] } },
    { name: 'a body of exactly the cap', chunks: [encoder.encode(`"${'x'.repeat(LIMIT - 2)}"`)], value: 'x'.repeat(LIMIT - 2) },
    // "元" is three bytes; split between two chunks it still decodes.
    { name: 'a character split between chunks', chunks: [encoder.encode('"元').slice(0, 2), encoder.encode('"元').slice(2), encoder.encode('"')], value: '元' },
  ])('reads $name', async ({ chunks, value }) => {
    const { body } = streamed(chunks);
    await expect(read_capped_json(new Response(body), LIMIT)).resolves.toEqual(value);
  });

  it('refuses an endless body once past the cap, cancels the read and aborts the request', async () => {
    const { body, seen } = streamed(() => encoder.encode(' '.repeat(300)));
    const controller = new AbortController();
    await expect(read_capped_json(new Response(body), LIMIT, controller)).rejects.toThrow(REPLY_TOO_LARGE_TEXT);
    expect(seen.cancelled).toBe(true);
    expect(seen.pulled).toBe(1200);
    expect(controller.signal.aborted).toBe(true);
  });

  it('refuses a body whose declared length is past the cap without reading it', async () => {
    const { body, seen } = streamed([encoder.encode('{}')]);
    const controller = new AbortController();
    const response = new Response(body, { headers: { 'content-length': String(LIMIT + 1) } });
    await expect(read_capped_json(response, LIMIT, controller)).rejects.toThrow(REPLY_TOO_LARGE_TEXT);
    expect(seen.pulled).toBe(0);
    expect(controller.signal.aborted).toBe(true);
  });

  it('a body that is not JSON fails as JSON does', async () => {
    await expect(read_capped_json(new Response('<html>busy</html>'), LIMIT)).rejects.toThrow(SyntaxError);
  });

  it('a reply without a body stream is measured as text', async () => {
    const bare = { headers: new Headers(), body: null, text: vi.fn(async () => 'y'.repeat(LIMIT + 1)) } as unknown as Response;
    await expect(read_capped_json(bare, LIMIT)).rejects.toThrow(REPLY_TOO_LARGE_TEXT);
  });
});
