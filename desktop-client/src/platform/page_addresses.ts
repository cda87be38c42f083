// The addresses the page itself connects to, from the build settings. The page and the build's
// content policy both read them here, so the policy allows exactly what the page asks for.

// Build settings: the interface's base address, the repository path ("owner/name") and the web
// address that a commit's page is found under when the answer names none.
export interface CommitSource {
  apiBase: string;
  repository: string;
  webBase: string;
}

export interface AddressSettings {
  VITE_HOLIDAY_BASE_URL?: string;
  VITE_UPDATE_COMMITS_API_BASE?: string;
  VITE_UPDATE_REPOSITORY?: string;
  VITE_UPDATE_COMMIT_WEB_BASE?: string;
}

// A mirror of the dataset's repository at its master branch; a build setting can replace it.
export const DEFAULT_HOLIDAY_BASE_URL = 'https://cdn.jsdelivr.net/gh/NateScarlet/holiday-cn@master';

export function holiday_base_url(settings: AddressSettings): string {
  return settings.VITE_HOLIDAY_BASE_URL || DEFAULT_HOLIDAY_BASE_URL;
}

export function update_commit_source(settings: AddressSettings): CommitSource {
  return {
    apiBase: settings.VITE_UPDATE_COMMITS_API_BASE || 'https://api.github.com',
    repository: settings.VITE_UPDATE_REPOSITORY || '',
    webBase: settings.VITE_UPDATE_COMMIT_WEB_BASE || 'https://github.com',
  };
}

// Every year's file lies in this folder.
export function holiday_folder_url(baseUrl: string): string {
  return `${baseUrl.replace(/\/+$/, '')}/`;
}

// Every comparison of two tags lies under this address.
export function commit_compare_url_prefix(source: CommitSource): string {
  return `${source.apiBase.replace(/\/+$/, '')}/repos/${source.repository}/compare/`;
}
