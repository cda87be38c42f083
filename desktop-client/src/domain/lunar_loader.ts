// The lunar labels live in a chunk of their own, fetched the first time a view draws them, so
// that start-up does not load the lunar-calendar package.
import type * as LunarLabels from './lunar';

export type LunarLabelsModule = typeof LunarLabels;

let loading: Promise<LunarLabelsModule> | null = null;

export function load_lunar_labels(): Promise<LunarLabelsModule> {
  loading ??= import('./lunar').catch((error: unknown) => {
    loading = null; // let the next view try again
    throw error;
  });
  return loading;
}
