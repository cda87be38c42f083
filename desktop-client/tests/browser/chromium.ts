// Debian's Chromium, driven by playwright-core (its own browser download cannot work here).
import { accessSync, constants } from 'node:fs';
import { delimiter, join } from 'node:path';
import { chromium, type Browser } from 'playwright-core';
import { afterAll, beforeAll } from 'vitest';

export function find_chromium(): string {
  for (const dir of (process.env.PATH ?? '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = join(dir, name);
      try {
        accessSync(candidate, constants.X_OK);
        return candidate;
      } catch {
        // not here
      }
    }
  }
  throw new Error('chromium was not found on PATH (Debian package "chromium")');
}

export function launch_chromium(): Promise<Browser> {
  const args = [
    '--disable-gpu',
    '--disable-background-networking',
    '--disable-component-update',
    '--no-first-run',
    '--disable-sync',
    // The page never reaches the network under test (it asks the public-holiday mirror itself):
    // every host name but the loopback address fails to resolve.
    '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1',
  ];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return chromium.launch({ executablePath: find_chromium(), headless: true, args });
}

// One browser for the tests of a file: launched before them, closed after them.
export function chromium_for_file(): () => Browser {
  let browser: Browser | undefined;
  beforeAll(async () => {
    browser = await launch_chromium();
  });
  afterAll(async () => {
    await browser?.close();
  });
  return () => {
    if (!browser) throw new Error('the browser was not launched');
    return browser;
  };
}
