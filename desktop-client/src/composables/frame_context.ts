// How a component reaches the application frame: the root provides it under `FRAME_KEY`, and
// `use_frame` fails loudly outside it rather than hand back nothing.
import { inject, type InjectionKey } from 'vue';
import type { Frame } from './frame';

export const FRAME_KEY: InjectionKey<Frame> = Symbol('frame');

export function use_frame(): Frame {
  const frame = inject(FRAME_KEY);
  if (!frame) throw new Error('use_frame() outside the application frame');
  return frame;
}
