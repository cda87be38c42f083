// Turns a chosen image file into the JPEG data URL the store accepts: at most 1280 pixels on the
// longer side, drawn on white, and at most `photo_byte_limit` bytes.
import { JPEG_DATA_URL_PREFIX, photo_byte_limit } from '../domain/photo_data';

export const ORIGINAL_BYTE_LIMIT = 20 * 1024 * 1024;
export const PHOTO_SIDE_LIMIT = 1280;
export const JPEG_QUALITIES = [0.85, 0.7, 0.55, 0.4, 0.25] as const;

export const NOT_AN_IMAGE_TEXT = '请选择 JPG、PNG 或 WebP 照片';
export const ORIGINAL_TOO_LARGE_TEXT = '原照片不能超过 20MiB';
export const CANNOT_PROCESS_TEXT = '无法处理照片';
export const STILL_TOO_LARGE_TEXT = '照片压缩后仍超过 300KiB，请选择较小的照片';

async function decode_image(url: string): Promise<HTMLImageElement> {
  const image = new Image();
  image.src = url;
  try {
    await image.decode();
  } catch (error) {
    const message = error instanceof Error ? error.message : '';
    throw new Error(message || CANNOT_PROCESS_TEXT);
  }
  return image;
}

export function scaled_size(width: number, height: number): { width: number; height: number } {
  const scale = Math.min(1, PHOTO_SIDE_LIMIT / Math.max(width, height));
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

function draw_on_white(image: HTMLImageElement): HTMLCanvasElement {
  const canvas = document.createElement('canvas');
  const size = scaled_size(image.naturalWidth, image.naturalHeight);
  canvas.width = size.width;
  canvas.height = size.height;
  const context = canvas.getContext('2d');
  if (!context) throw new Error(CANNOT_PROCESS_TEXT);
  context.fillStyle = '#ffffff';
  context.fillRect(0, 0, size.width, size.height);
  context.drawImage(image, 0, 0, size.width, size.height);
  return canvas;
}

// Canvas failures carry the browser's own exception texts; the user sees one plain message.
function or_cannot_process<T>(step: () => T): T {
  try {
    return step();
  } catch {
    throw new Error(CANNOT_PROCESS_TEXT);
  }
}

function encode_fitting(canvas: HTMLCanvasElement): string {
  for (const quality of JPEG_QUALITIES) {
    const url = or_cannot_process(() => canvas.toDataURL('image/jpeg', quality));
    // A canvas that cannot be encoded as JPEG yields another type, which the store would refuse.
    if (!url.startsWith(JPEG_DATA_URL_PREFIX)) throw new Error(CANNOT_PROCESS_TEXT);
    if (((url.length - JPEG_DATA_URL_PREFIX.length) * 3) / 4 <= photo_byte_limit) return url;
  }
  throw new Error(STILL_TOO_LARGE_TEXT);
}

export async function compress_photo(file: File): Promise<string> {
  if (!file.type.startsWith('image/') || file.type === 'image/svg+xml') throw new Error(NOT_AN_IMAGE_TEXT);
  if (file.size > ORIGINAL_BYTE_LIMIT) throw new Error(ORIGINAL_TOO_LARGE_TEXT);
  const url = URL.createObjectURL(file);
  try {
    const image = await decode_image(url);
    return encode_fitting(or_cannot_process(() => draw_on_white(image)));
  } finally {
    URL.revokeObjectURL(url);
  }
}
