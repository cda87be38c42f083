import { afterEach, describe, expect, it, vi } from 'vitest';
import { fetch_update_commits, type CommitSource } from '../../src/platform/update_commits';
import { build_update_notes, NO_COMMITS_TEXT } from '../../src/platform/update_notes';
import { REPLY_TOO_LARGE_TEXT } from '../../src/platform/capped_reply';

const source: CommitSource = { apiBase: 'https://api.example.test/', repository: 'maker/tessoly', webBase: 'https://code.example.test' };

function answering(status: number, body: unknown) {
  return vi.fn<typeof globalThis.fetch>(async () => new Response(JSON.stringify(body), { status }));
}

afterEach(() => {
  vi.useRealTimers();
});

describe('fetch_update_commits', () => {
  it('asks the compare interface between the two tags with the JSON media type', async () => {
    const fetch = answering(200, { commits: [] });
    await expect(fetch_update_commits('0.7.16', 'V0.7.17-beta+1', { source, fetch })).resolves.toEqual([]);
    expect(fetch).toHaveBeenCalledTimes(1);
    const [url, init] = fetch.mock.calls[0]!;
    expect(url).toBe('https://api.example.test/repos/maker/tessoly/compare/v0.7.16...v0.7.17-beta%2B1');
    expect(init?.headers).toEqual({ Accept: 'application/vnd.github+json' });
  });

  it.each([
    { name: 'equal tags', from: 'v1.0.0', to: '1.0.0', source },
    { name: 'no repository configured', from: '1.0.0', to: '1.1.0', source: { ...source, repository: '' } },
  ])('makes no request for $name', async ({ from, to, source }) => {
    const fetch = answering(200, { commits: [] });
    await expect(fetch_update_commits(from, to, { source, fetch })).resolves.toEqual([]);
    expect(fetch).not.toHaveBeenCalled();
  });

  it('reads the commits that have a sha and a message, with their page or the fallback page', async () => {
    const fetch = answering(200, {
      commits: [
        { sha: ' abc1234567 ', commit: { message: ' 修复提醒 \n' }, html_url: 'https://code.example.test/maker/tessoly/commit/abc1234567' },
        { sha: 'def7654321', commit: { message: '新增纪念日' } },
        { sha: '', commit: { message: '无 sha' } },
        { sha: 'fff', commit: { message: '   ' } },
        { sha: 'eee', commit: null },
        null,
        { sha: 42, commit: { message: 'number sha' } },
      ],
    });
    await expect(fetch_update_commits('1.0.0', '1.1.0', { source, fetch })).resolves.toEqual([
      { sha: 'abc1234567', message: '修复提醒', url: 'https://code.example.test/maker/tessoly/commit/abc1234567' },
      { sha: 'def7654321', message: '新增纪念日', url: 'https://code.example.test/maker/tessoly/commit/def7654321' },
    ]);
  });

  it.each([
    { name: 'a missing commits array', body: { status: 'ahead' } },
    { name: 'a reply that is not an object', body: null },
  ])('reads $name as no commits', async ({ body }) => {
    await expect(fetch_update_commits('1.0.0', '1.1.0', { source, fetch: answering(200, body) })).resolves.toEqual([]);
  });

  it('fails with the status of an answer that is not a success', async () => {
    await expect(fetch_update_commits('1.0.0', '1.1.0', { source, fetch: answering(404, {}) })).rejects.toThrow('GitHub 提交记录请求失败（404）');
  });

  it('refuses a reply past its cap as too large, not as a time-out', async () => {
    const endless = new ReadableStream<Uint8Array>({
      pull: (controller) => controller.enqueue(new Uint8Array(64 * 1024).fill(0x20)),
    });
    const fetch = vi.fn<typeof globalThis.fetch>(async () => new Response(endless));
    await expect(fetch_update_commits('1.0.0', '1.1.0', { source, fetch })).rejects.toThrow(REPLY_TOO_LARGE_TEXT);
    expect(fetch.mock.calls[0]![1]!.signal!.aborted).toBe(true);
  });

  it('gives up after 8 seconds', async () => {
    vi.useFakeTimers();
    const fetch = vi.fn<typeof globalThis.fetch>(
      (_url, init) =>
        new Promise((_resolve, reject) => init!.signal!.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')))),
    );
    const answer = fetch_update_commits('1.0.0', '1.1.0', { source, fetch });
    const settled = expect(answer).rejects.toThrow('GitHub 提交记录请求超时');
    await vi.advanceTimersByTimeAsync(7_999);
    expect(fetch.mock.calls[0]![1]!.signal!.aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await settled;
  });
});

describe('build_update_notes', () => {
  it('lists each commit under its short sha with a link, separated by rules', async () => {
    const notes = await build_update_notes('0.7.16', { version: '0.7.17', body: '发布说明' }, async (from, to) => {
      expect([from, to]).toEqual(['0.7.16', '0.7.17']);
      return [
        { sha: 'abc1234567', message: '修复提醒', url: 'https://x.test/c/abc' },
        { sha: 'def7654321', message: '新增纪念日', url: 'https://x.test/c/def' },
      ];
    });
    expect(notes).toBe(
      '### abc1234\n\n修复提醒\n\n[查看此提交](https://x.test/c/abc)\n\n---\n\n### def7654\n\n新增纪念日\n\n[查看此提交](https://x.test/c/def)',
    );
  });

  it.each([
    { name: 'a failed request', commits: () => Promise.reject(new Error('GitHub 提交记录请求超时')), body: '  发布说明 \n', expected: '发布说明' },
    { name: 'no commits', commits: async () => [], body: '发布说明', expected: '发布说明' },
    { name: 'no commits and no notes', commits: async () => [], body: '  ', expected: NO_COMMITS_TEXT },
    { name: 'a failure and notes of null', commits: () => Promise.reject(new Error('x')), body: null, expected: NO_COMMITS_TEXT },
  ])('falls back to the release notes after $name', async ({ commits, body, expected }) => {
    await expect(build_update_notes('0.7.16', { version: '0.7.17', body }, commits)).resolves.toBe(expected);
  });
});
