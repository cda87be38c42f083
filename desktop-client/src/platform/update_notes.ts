// The notes of an update: built from the commits since the current version, shown as sanitised HTML.
import { sanitize_html } from './sanitize_html';
import { fetch_update_commits, type UpdateCommit } from './update_commits';

export const NO_COMMITS_TEXT = '暂未获取到 GitHub 提交记录，请稍后重新检查更新。';
export const NO_NOTES_TEXT = '本次更新暂无详细说明。';

export interface NotesSource {
  version: string;
  body?: string | null;
}

export async function build_update_notes(
  currentVersion: string,
  update: NotesSource,
  fetch_commits: (from: string, to: string) => Promise<UpdateCommit[]> = fetch_update_commits,
): Promise<string> {
  try {
    const commits = await fetch_commits(currentVersion, update.version);
    if (commits.length > 0) {
      return commits
        .map((c) => `### ${c.sha.slice(0, 7)}\n\n${c.message}\n\n[查看此提交](${c.url})`)
        .join('\n\n---\n\n');
    }
  } catch {
    // The release's own notes stand in for the commits.
  }
  return (update.body ?? '').trim() || NO_COMMITS_TEXT;
}

// Markdown to HTML, then sanitised; the renderer loads only when notes are first shown.
export async function render_update_notes(notes: string): Promise<string> {
  const { Marked } = await import('marked');
  const html = new Marked({ breaks: true, gfm: true }).parse(notes.trim() || NO_NOTES_TEXT, { async: false });
  return sanitize_html(html);
}
