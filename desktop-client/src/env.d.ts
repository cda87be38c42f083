/// <reference types="vite/client" />

interface ImportMetaEnv {
  // Base address of the public-holiday dataset mirror; empty or unset: the public mirror.
  readonly VITE_HOLIDAY_BASE_URL?: string;
}
