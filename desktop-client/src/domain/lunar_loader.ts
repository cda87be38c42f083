// The lunar labels live in a chunk of their own, fetched the first time a view draws them, so
// that start-up does not load the lunar-calendar package.
import type * as LunarLabels from './lunar';

export type LunarLabelsModule = typeof LunarLabels;

let loading: Promise<LunarLabelsModule> | null = null;
let loaded: LunarLabelsModule | null = null;

export function load_lunar_labels(): Promise<LunarLabelsModule> {
  loading ??= import('./lunar').then(
    (module) => (loaded = module),
    (error: unknown) => {
      loading = null; // let the next view try again
      throw error;
    },
  );
  return loading;
}

// The chunk once it has arrived, so that a view drawn again has its labels in its first render.
export function loaded_lunar_labels(): LunarLabelsModule | null {
  return loaded;
}
