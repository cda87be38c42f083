// The front end's check of a photo data URL: its form, its size estimated from the Base64 length,
// and the JPEG start and end markers. The host decodes the whole image on save.

export const photo_byte_limit = 300 * 1024;
export const JPEG_DATA_URL_PREFIX = 'data:image/jpeg;base64,';

const NOT_JPEG_TEXT = '照片必须为 JPEG 图片';
const INVALID_PHOTO_TEXT = '照片数据无效';
const TOO_LARGE_TEXT = '单张照片不能超过 300KiB';

const JPEG_DATA_URL = /^data:image\/jpeg;base64,[A-Za-z0-9+/]+={0,2}$/;
// The Base64 of the JPEG start marker FF D8 and the first bits of the next byte.
const JPEG_START_BASE64 = '/9j/';
const MINIMUM_PHOTO_BYTES = 32;

// The longest data URL the store accepts (300 KiB in Base64 after the prefix).
const LONGEST_PHOTO_URL = JPEG_DATA_URL_PREFIX.length + Math.ceil(photo_byte_limit / 3) * 4;

// The address an <img> may be given for a stored photo, or null. Photos arrive by sync: an
// `http://…` one would make the page fetch it, and one of megabytes would stall every layout, so
// only a JPEG data URL of a size the store accepts is drawn.
export function shown_photo(photo: unknown): string | null {
  return typeof photo === 'string' && photo.startsWith(JPEG_DATA_URL_PREFIX) && photo.length <= LONGEST_PHOTO_URL
    ? photo
    : null;
}

// Bytes of the Base64 text `base64` (without the data URL prefix), from its length and padding.
export function estimated_photo_bytes(base64: string): number {
  const padding = base64.endsWith('==') ? 2 : base64.endsWith('=') ? 1 : 0;
  return (base64.length * 3) / 4 - padding;
}

// The last two bytes of the data: the last 8 characters are two whole Base64 quanta, decoded with
// their padding. Dropping the "=" before taking them would shift the quanta and misread the end.
function last_two_bytes(base64: string): [number, number] | null {
  let tail: string;
  try {
    tail = atob(base64.slice(-8));
  } catch {
    return null;
  }
  if (tail.length < 2) return null;
  return [tail.charCodeAt(tail.length - 2), tail.charCodeAt(tail.length - 1)];
}

export function check_photo_data_url(photo: unknown): void {
  if (typeof photo !== 'string' || !JPEG_DATA_URL.test(photo)) throw new Error(NOT_JPEG_TEXT);
  const base64 = photo.slice(JPEG_DATA_URL_PREFIX.length);
  const bytes = estimated_photo_bytes(base64);
  if (bytes < MINIMUM_PHOTO_BYTES) throw new Error(INVALID_PHOTO_TEXT);
  if (bytes > photo_byte_limit) throw new Error(TOO_LARGE_TEXT);
  const end = base64.length % 4 === 0 ? last_two_bytes(base64) : null;
  if (!base64.startsWith(JPEG_START_BASE64) || !end || end[0] !== 0xff || end[1] !== 0xd9) {
    throw new Error(INVALID_PHOTO_TEXT);
  }
}
