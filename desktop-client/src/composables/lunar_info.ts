// The lunar information of dates on the anniversary screens. The lunar chunk is fetched on first
// use; until it arrives (or when it cannot be fetched) dates show without their lunar part.
import { onMounted, shallowRef } from 'vue';
import { load_lunar_labels, type LunarLabelsModule } from '../platform/lunar_loader';
import type { LunarInfo } from '../domain/lunar';

export function use_lunar_info() {
  const module = shallowRef<LunarLabelsModule | null>(null);

  onMounted(() => {
    load_lunar_labels().then(
      (loaded) => {
        module.value = loaded;
      },
      () => {
        // The next screen that opens tries again.
      },
    );
  });

  function lunar_info(date: string): LunarInfo | null {
    if (!module.value) return null;
    try {
      return module.value.anniversary_lunar_info(date);
    } catch {
      return null;
    }
  }

  return { lunar_info };
}
