// The shell's self-update facility: the check, and the download and install followed by a restart.
// In a plain browser there is never an update.
import { invoke_host_command, is_desktop_shell, NO_SHELL_TEXT, register_callback } from './bridge';
import { app_version } from './client';

// An update found by the shell's check; `rid` names it for the install.
export interface ShellUpdate {
  rid: number;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string | null;
}

export interface UpdateCheck {
  currentVersion: string;
  update: ShellUpdate | null;
}

export type UpdateEvent =
  | { event: 'Started'; data?: { contentLength?: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

const CHECK_TIMEOUT_MS = 15_000;
const INSTALL_TIMEOUT_MS = 120_000;

export async function check_for_update(): Promise<UpdateCheck> {
  if (!is_desktop_shell()) return { currentVersion: await app_version(), update: null };
  const update = await invoke_host_command<ShellUpdate | null>('plugin:updater|check', { timeout: CHECK_TIMEOUT_MS });
  return { currentVersion: update?.currentVersion || (await app_version()), update: update ?? null };
}

// The shell keeps each found release (its notes included) until the page releases it.
export async function release_update(update: ShellUpdate): Promise<void> {
  if (!is_desktop_shell()) return;
  await invoke_host_command('plugin:resources|close', { rid: update.rid });
}

export async function install_update_and_restart(update: ShellUpdate, on_progress: (event: UpdateEvent) => void): Promise<void> {
  const channel = register_callback((event) => on_progress(event as UpdateEvent));
  if (!channel) throw new Error(NO_SHELL_TEXT);
  try {
    await invoke_host_command('plugin:updater|download_and_install', {
      onEvent: channel.id,
      rid: update.rid,
      timeout: INSTALL_TIMEOUT_MS,
    });
  } finally {
    channel.forget();
  }
  await invoke_host_command('plugin:process|restart');
}
