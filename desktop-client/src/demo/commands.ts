// The page's one demo store, made on the first call in a plain browser.
import { validate_anniversary_record } from '../domain/anniversary_validation';
import { today_text } from '../domain/dates';
import { random_uuid } from '../domain/ids';
import { browser_storage } from './storage';
import { create_demo_store, type DemoCommands } from './store';

let store: DemoCommands | undefined;

export async function run_demo_command(name: string, args: Record<string, unknown>): Promise<unknown> {
  store ??= create_demo_store({
    storage: browser_storage,
    now: Date.now,
    today: () => today_text(),
    uuid: random_uuid,
    validate_record: validate_anniversary_record,
  });
  const handler = store[name];
  if (!handler) throw new Error(`demo mode has no answer for ${name}`);
  return handler(args);
}
