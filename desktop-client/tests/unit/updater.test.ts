import { afterEach, describe, expect, it } from 'vitest';
import { check_for_update, install_update_and_restart, type ShellUpdate, type UpdateEvent } from '../../src/host/updater';
import { FakeBridge, flush } from '../support/fake_bridge';

afterEach(() => FakeBridge.uninstall());

const UPDATE: ShellUpdate = { rid: 7, currentVersion: '0.7.16', version: '0.7.17', date: null, body: '说明' };

describe('check_for_update', () => {
  it('never finds an update in a plain browser', async () => {
    await expect(check_for_update()).resolves.toEqual({ currentVersion: '0.6.0', update: null });
  });

  it.each([
    { name: 'a found update carries the current version', found: UPDATE, expected: { currentVersion: '0.7.16', update: UPDATE } },
    { name: 'no update falls back to the app version', found: null, expected: { currentVersion: '0.7.15', update: null } },
    { name: 'an empty current version falls back too', found: { ...UPDATE, currentVersion: '' }, expected: { currentVersion: '0.7.15', update: { ...UPDATE, currentVersion: '' } } },
  ])('$name', async ({ found, expected }) => {
    const bridge = new FakeBridge().install();
    bridge.responders['plugin:app|version'] = () => '0.7.15';
    bridge.responders['plugin:updater|check'] = () => found;
    await expect(check_for_update()).resolves.toEqual(expected);
    expect(bridge.named('plugin:updater|check').map((c) => c.args)).toEqual([{ timeout: 15_000 }]);
  });

  it('passes a failed check on', async () => {
    const bridge = new FakeBridge().install();
    bridge.held.add('plugin:updater|check');
    const answer = check_for_update();
    bridge.fail('plugin:updater|check', 'error sending request for url (x)');
    await expect(answer).rejects.toBe('error sending request for url (x)');
  });
});

describe('install_update_and_restart', () => {
  it('reports the progress events in order, then restarts', async () => {
    const bridge = new FakeBridge().install();
    bridge.held.add('plugin:updater|download_and_install');
    bridge.responders['plugin:process|restart'] = () => null;
    const seen: UpdateEvent[] = [];
    const done = install_update_and_restart(UPDATE, (event) => seen.push(event));
    await flush();
    const [call] = bridge.named('plugin:updater|download_and_install');
    expect(call!.args).toEqual({ onEvent: expect.any(Number), rid: 7, timeout: 120_000 });
    const channel = bridge.callbacks.get(call!.args.onEvent as number)!;
    const events: UpdateEvent[] = [
      { event: 'Started', data: { contentLength: 10 } },
      { event: 'Progress', data: { chunkLength: 4 } },
      { event: 'Finished' },
    ];
    events.forEach((event) => channel(event));
    expect(bridge.named('plugin:process|restart')).toHaveLength(0);
    bridge.answer('plugin:updater|download_and_install', null);
    await done;
    expect(seen).toEqual(events);
    expect(bridge.named('plugin:process|restart')).toHaveLength(1);
    expect(bridge.callbacks.has(call!.args.onEvent as number)).toBe(false);
  });

  it('does not restart after a failed install and forgets the channel', async () => {
    const bridge = new FakeBridge().install();
    bridge.held.add('plugin:updater|download_and_install');
    const done = install_update_and_restart(UPDATE, () => {});
    await flush();
    bridge.fail('plugin:updater|download_and_install', 'signature mismatch');
    await expect(done).rejects.toBe('signature mismatch');
    expect(bridge.named('plugin:process|restart')).toHaveLength(0);
    expect([...bridge.callbacks.keys()]).toEqual([]);
  });
});
