// Page-side helpers of the photo tests, bundled into one script for a blank page: images painted
// on a canvas, turned into files, and a count of the object URLs still alive.
import { compress_photo } from '../../src/platform/photo_compression';

export type Paint = 'gradient' | 'transparent' | 'noisy' | 'harsh-noise';

const live = new Set<string>();
const create = URL.createObjectURL.bind(URL);
const revoke = URL.revokeObjectURL.bind(URL);
URL.createObjectURL = (object: Blob | MediaSource) => {
  const url = create(object);
  live.add(url);
  return url;
};
URL.revokeObjectURL = (url: string) => {
  live.delete(url);
  revoke(url);
};

// mulberry32: the same noise on every run.
function random_source(seed: number): () => number {
  let state = seed;
  return () => {
    state = (state + 0x6d2b79f5) | 0;
    let t = Math.imul(state ^ (state >>> 15), 1 | state);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

export function paint(kind: Paint, width: number, height: number): HTMLCanvasElement {
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext('2d')!;
  if (kind === 'transparent') {
    // Transparent but for a red square in the middle.
    context.fillStyle = '#ff0000';
    context.fillRect(width / 4, height / 4, width / 2, height / 2);
    return canvas;
  }
  if (kind === 'gradient') {
    const gradient = context.createLinearGradient(0, 0, width, height);
    gradient.addColorStop(0, '#3060c0');
    gradient.addColorStop(1, '#f0c040');
    context.fillStyle = gradient;
    context.fillRect(0, 0, width, height);
    return canvas;
  }
  // Smooth waves under moderate noise compress only at a lower quality; harsh black-and-white
  // noise in every channel never gets small enough.
  const random = random_source(12345);
  const pixels = context.createImageData(width, height);
  for (let i = 0; i < pixels.data.length; i += 4) {
    const x = (i / 4) % width;
    const y = Math.floor(i / 4 / width);
    if (kind === 'harsh-noise') {
      for (let c = 0; c < 3; c += 1) pixels.data[i + c] = random() < 0.5 ? 0 : 255;
    } else {
      const wave = 128 + 100 * Math.sin(x / 37) * Math.cos(y / 23);
      pixels.data[i] = wave + (random() - 0.5) * 100;
      pixels.data[i + 1] = 255 - wave + (random() - 0.5) * 100;
      pixels.data[i + 2] = (x ^ y) & 255;
    }
    pixels.data[i + 3] = 255;
  }
  context.putImageData(pixels, 0, 0);
  return canvas;
}

export async function image_file(kind: Paint, width: number, height: number): Promise<File> {
  const blob = await new Promise<Blob | null>((resolve) => paint(kind, width, height).toBlob(resolve, 'image/png'));
  return new File([blob!], `${kind}.png`, { type: 'image/png' });
}

// `leaked`: object URLs made during the call and still alive after it.
export type Outcome = { url: string; error: null; leaked: number } | { url: null; error: string; leaked: number };

export async function compress(file: File): Promise<Outcome> {
  const before = new Set(live);
  const leaked = () => [...live].filter((url) => !before.has(url)).length;
  try {
    const url = await compress_photo(file);
    return { url, error: null, leaked: leaked() };
  } catch (error) {
    return { url: null, error: (error as Error).message, leaked: leaked() };
  }
}

export async function compress_painted(kind: Paint, width: number, height: number): Promise<Outcome> {
  return compress(await image_file(kind, width, height));
}

async function load(url: string): Promise<HTMLImageElement> {
  const image = new Image();
  image.src = url;
  await image.decode();
  return image;
}

export async function image_size(url: string): Promise<[number, number]> {
  const image = await load(url);
  return [image.naturalWidth, image.naturalHeight];
}

export async function pixel_at(url: string, x: number, y: number): Promise<number[]> {
  const image = await load(url);
  const canvas = document.createElement('canvas');
  canvas.width = image.naturalWidth;
  canvas.height = image.naturalHeight;
  const context = canvas.getContext('2d')!;
  context.drawImage(image, 0, 0);
  return Array.from(context.getImageData(x, y, 1, 1).data);
}

// The same picture encoded directly at each quality step, for comparison.
export function jpeg_steps(kind: Paint, width: number, height: number, qualities: readonly number[]): string[] {
  const canvas = paint(kind, width, height);
  return qualities.map((quality) => canvas.toDataURL('image/jpeg', quality));
}

// The decoder's own refusal of a file, for comparison with compress_photo's message.
export async function decoder_message(file: File): Promise<string> {
  const url = create(file);
  try {
    await load(url);
    return '';
  } catch (error) {
    return (error as Error).message;
  } finally {
    revoke(url);
  }
}

export type CanvasFault = 'no-context' | 'draw-throws' | 'encode-throws' | 'not-jpeg';

// compress_photo of a small picture with one canvas operation broken for the call.
export async function compress_with_fault(fault: CanvasFault): Promise<Outcome> {
  const file = await image_file('gradient', 40, 30);
  const prototype = HTMLCanvasElement.prototype;
  const { getContext, toDataURL } = prototype;
  const drawImage = CanvasRenderingContext2D.prototype.drawImage;
  if (fault === 'no-context') prototype.getContext = (() => null) as typeof getContext;
  if (fault === 'draw-throws') {
    CanvasRenderingContext2D.prototype.drawImage = () => {
      throw new DOMException('out of memory', 'InvalidStateError');
    };
  }
  if (fault === 'encode-throws') {
    prototype.toDataURL = () => {
      throw new DOMException('The canvas has been tainted', 'SecurityError');
    };
  }
  if (fault === 'not-jpeg') prototype.toDataURL = () => 'data:image/png;base64,iVBORw0KGgo=';
  try {
    return await compress(file);
  } finally {
    Object.assign(prototype, { getContext, toDataURL });
    CanvasRenderingContext2D.prototype.drawImage = drawImage;
  }
}

// Small JPEGs of many sizes, so that every byte length class modulo 3 occurs.
export function small_jpegs(): string[] {
  return Array.from({ length: 24 }, (_, i) => paint('gradient', 8 + i, 8 + 2 * i).toDataURL('image/jpeg', 0.9));
}
