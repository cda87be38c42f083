// Debian's Chromium on PATH, as the browser tests find it.
import { accessSync, constants } from 'node:fs';
import { delimiter, join } from 'node:path';

export function find_chromium() {
  for (const dir of (process.env.PATH ?? '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      try {
        accessSync(join(dir, name), constants.X_OK);
        return join(dir, name);
      } catch {
        // not here
      }
    }
  }
  throw new Error('chromium was not found on PATH (Debian package "chromium")');
}
