// The only code that touches the shell's script bridge.

export interface ShellBridge {
  invoke(cmd: string, args?: Record<string, unknown>, options?: unknown): Promise<unknown>;
  transformCallback(callback: (value: unknown) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
}

declare global {
  interface Window {
    __TESSOLY_BRIDGE__?: ShellBridge;
  }
}

export const NO_SHELL_TEXT = '未连接桌面客户端';

function shell_bridge(): ShellBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__TESSOLY_BRIDGE__;
}

export function is_desktop_shell(): boolean {
  return shell_bridge() != null;
}

export function invoke_host_command<T>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = shell_bridge();
  if (!bridge) return Promise.reject(new Error(NO_SHELL_TEXT));
  return bridge.invoke(name, args) as Promise<T>;
}

// Registers a page callback the host can call; undefined outside the shell.
export function register_callback(callback: (value: unknown) => void): { id: number; forget: () => void } | undefined {
  const bridge = shell_bridge();
  if (!bridge) return undefined;
  const id = bridge.transformCallback(callback);
  return { id, forget: () => bridge.unregisterCallback(id) };
}
