// A demo store on a memory storage with a fixed clock, today and counting ids.
import type { RecordValidator } from '../../src/demo/anniversaries';
import type { DemoStorage } from '../../src/demo/storage';
import { create_demo_store } from '../../src/demo/store';

export class MemoryStorage implements DemoStorage {
  values = new Map<string, string>();
  failReads = false;
  failWrites = false;
  constructor(initial: Record<string, string> = {}) {
    for (const [key, value] of Object.entries(initial)) this.values.set(key, value);
  }
  getItem(key: string) {
    if (this.failReads) throw new Error('storage unavailable');
    return this.values.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    if (this.failWrites) throw new Error('quota exceeded');
    this.values.set(key, value);
  }
  removeItem(key: string) {
    if (this.failWrites) throw new Error('quota exceeded');
    this.values.delete(key);
  }
}

export const TODAY = '2026-03-10';
export const NOW = 1_773_100_000_000;

export interface DemoFixture {
  storage: MemoryStorage;
  clock: { time: number };
  run: <T = unknown>(name: string, args?: Record<string, unknown>) => T;
  fails: (name: string, args?: Record<string, unknown>) => string;
}

export function demo_fixture(storage = new MemoryStorage(), validate_record?: RecordValidator): DemoFixture {
  const clock = { time: NOW };
  let next = 0;
  const commands = create_demo_store({
    storage,
    now: () => clock.time,
    today: () => TODAY,
    uuid: () => `id-${++next}`,
    validate_record:
      validate_record ??
      (() => {
        throw new Error('no record check in this test');
      }),
  });
  const run = <T>(name: string, args: Record<string, unknown> = {}) => commands[name]!(args) as T;
  const fails = (name: string, args: Record<string, unknown> = {}) => {
    try {
      run(name, args);
    } catch (error) {
      return (error as Error).message;
    }
    throw new Error(`${name} did not fail`);
  };
  return { storage, clock, run, fails };
}
