// Vite's client types, and the build settings the page reads from `import.meta.env`.
/// <reference types="vite/client" />

interface ImportMetaEnv {
  // Base address of the public-holiday dataset mirror; empty or unset: the public mirror.
  readonly VITE_HOLIDAY_BASE_URL?: string;
  // The compare interface of the update notes: its base address, the repository path
  // ("owner/name"; unset: no commits are asked for) and the web address of commit pages.
  readonly VITE_UPDATE_COMMITS_API_BASE?: string;
  readonly VITE_UPDATE_REPOSITORY?: string;
  readonly VITE_UPDATE_COMMIT_WEB_BASE?: string;
}
