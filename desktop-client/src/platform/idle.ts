// Work that start-up leaves for later runs when the page has nothing else to do: in an idle
// callback, or at the latest after the time-out, or after a second where there is no such callback.
export const IDLE_TIMEOUT_MS = 5000;

export function when_idle(run: () => void): void {
  if (typeof requestIdleCallback === 'function') requestIdleCallback(run, { timeout: IDLE_TIMEOUT_MS });
  else setTimeout(run, 1000);
}
