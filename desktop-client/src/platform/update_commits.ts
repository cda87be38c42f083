// The commits between two release tags, from the source-hosting service's compare interface.
import { read_capped_json } from './capped_reply';
import { commit_compare_url_prefix, update_commit_source, type CommitSource } from './page_addresses';
import { normalize_version_tag } from '../domain/versions';

export type { CommitSource };

export interface UpdateCommit {
  sha: string;
  message: string;
  url: string;
}

export const UPDATE_COMMIT_SOURCE: CommitSource = update_commit_source(import.meta.env);

const COMMITS_TIMEOUT_MS = 8_000;
// The compare reply carries each commit with its files and patches, so a real one can run to a few
// MB; past this it is refused and the notes fall back to the release's own.
export const COMMITS_REPLY_LIMIT = 8 * 1024 * 1024;

export interface CommitFetchOptions {
  source?: CommitSource;
  fetch?: typeof fetch;
}

const text_of = (value: unknown) => (typeof value === 'string' ? value.trim() : '');

function read_commits(answer: unknown, source: CommitSource): UpdateCommit[] {
  const commits = (answer as { commits?: unknown } | null)?.commits;
  if (!Array.isArray(commits)) return [];
  return commits.flatMap((element: { sha?: unknown; commit?: { message?: unknown }; html_url?: unknown } | null) => {
    const sha = text_of(element?.sha);
    const message = text_of(element?.commit?.message);
    if (!sha || !message) return [];
    const page = text_of(element?.html_url);
    return [{ sha, message, url: page || `${source.webBase}/${source.repository}/commit/${encodeURIComponent(sha)}` }];
  });
}

export async function fetch_update_commits(from: string, to: string, options: CommitFetchOptions = {}): Promise<UpdateCommit[]> {
  const source = options.source ?? UPDATE_COMMIT_SOURCE;
  const [base, head] = [normalize_version_tag(from), normalize_version_tag(to)];
  // Without a repository there is nothing to ask; the notes fall back to the release's own.
  if (base === head || !source.repository) return [];
  const url = `${commit_compare_url_prefix(source)}${encodeURIComponent(base)}...${encodeURIComponent(head)}`;
  const controller = new AbortController();
  let timedOut = false;
  const timer = setTimeout(() => {
    timedOut = true;
    controller.abort();
  }, COMMITS_TIMEOUT_MS);
  try {
    const response = await (options.fetch ?? fetch)(url, {
      headers: { Accept: 'application/vnd.github+json' },
      signal: controller.signal,
    });
    if (!response.ok) throw new Error(`GitHub 提交记录请求失败（${response.status}）`);
    return read_commits(await read_capped_json(response, COMMITS_REPLY_LIMIT, controller), source);
  } catch (error) {
    if (timedOut) throw new Error('GitHub 提交记录请求超时');
    throw error;
  } finally {
    clearTimeout(timer);
  }
}
