// The web view's local storage as the demo store uses it: any call may throw (storage disabled,
// quota exceeded), and each caller turns that into its own message.
export interface DemoStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

// Looks window.localStorage up on every call, since merely reading the property can throw.
export const browser_storage: DemoStorage = {
  getItem: (key) => window.localStorage.getItem(key),
  setItem: (key, value) => window.localStorage.setItem(key, value),
  removeItem: (key) => window.localStorage.removeItem(key),
};

export class DemoRefusal extends Error {}

export function refuse(text: string): never {
  throw new DemoRefusal(text);
}

// Lengths as the host counts them: Unicode code points.
export const code_points = (text: string) => [...text].length;
