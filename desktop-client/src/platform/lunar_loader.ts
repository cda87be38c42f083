// The lunar labels live in a chunk of their own, so that start-up does not load the lunar-calendar
// package: fetched once the page is idle after start-up, or when a view first draws them.
import { when_idle } from './idle';
import type * as LunarLabels from '../domain/lunar';

export type LunarLabelsModule = typeof LunarLabels;

let loading: Promise<LunarLabelsModule> | null = null;
let loaded: LunarLabelsModule | null = null;

export function load_lunar_labels(): Promise<LunarLabelsModule> {
  loading ??= import('../domain/lunar').then(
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

// Fetches the chunk when the page has nothing else to do, then lets `warm` use it (the labels of the
// month to be shown are kept once computed), so the first month view pays neither.
export function load_lunar_labels_when_idle(warm: (module: LunarLabelsModule) => void): void {
  when_idle(() => {
    load_lunar_labels().then(
      (module) => when_idle(() => warm(module)),
      () => {
        // A view that draws the labels tries again.
      },
    );
  });
}
