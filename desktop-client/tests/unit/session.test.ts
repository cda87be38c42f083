import { describe, expect, it, vi } from 'vitest';
import { create_session, type Generation, type Session } from '../../src/composables/session';
import type { UserSession } from '../../src/records/types';

const user = (id: string): UserSession => ({
  id,
  username: id,
  displayName: id,
  showCompletedByView: { all: false, week: false, month: false },
});

describe('latest(user, generation)', () => {
  // Each row asks as user-1 and then does what its name says before the answer arrives.
  it.each<{ name: string; ask: 'next' | 'current'; meanwhile: (s: Session, c: ReturnType<Session['generation_counter']>) => void; counts: boolean }>([
    { name: 'nothing happened', ask: 'next', meanwhile: () => {}, counts: true },
    { name: 'a newer request of the kind', ask: 'next', meanwhile: (_, c) => void c.next(), counts: false },
    { name: 'a newer request, asked without raising', ask: 'current', meanwhile: (_, c) => void c.next(), counts: false },
    { name: 'another request that did not raise either', ask: 'current', meanwhile: (_, c) => void c.current(), counts: true },
    { name: 'the kind was raised', ask: 'next', meanwhile: (_, c) => c.raise(), counts: false },
    { name: 'a request of another kind', ask: 'next', meanwhile: (s) => void s.generation_counter().next(), counts: true },
    { name: 'a sign-out', ask: 'next', meanwhile: (s) => s.set_session(null), counts: false },
    { name: 'a sign-out and a sign-in of the same user', ask: 'next', meanwhile: (s) => (s.set_session(null), s.set_session(user('user-1'))), counts: false },
    { name: 'another user signed in', ask: 'next', meanwhile: (s) => s.set_session(user('user-2')), counts: false },
    { name: 'the teardown', ask: 'current', meanwhile: (s) => s.dispose(), counts: false },
    { name: 'the kind was dropped', ask: 'current', meanwhile: (_, c) => c.drop(), counts: false },
  ])('an answer counts after $name: $counts', ({ ask, meanwhile, counts }) => {
    const session = create_session();
    session.set_session(user('user-1'));
    const counter = session.generation_counter();
    const asked = session.user();
    const generation: Generation = ask === 'next' ? counter.next() : counter.current();
    meanwhile(session, counter);
    expect(session.latest(asked, generation)).toBe(counts);
  });

  it('counts no request of a dropped kind, not even a later one', () => {
    const session = create_session();
    session.set_session(user('user-1'));
    const counter = session.generation_counter();
    counter.drop();
    expect(session.latest(session.user(), counter.next())).toBe(false);
    expect(session.latest(session.user(), counter.current())).toBe(false);
  });

  it('counts no answer asked without a user', () => {
    const session = create_session();
    const counter = session.generation_counter();
    expect(session.latest(session.user(), counter.next())).toBe(false);
  });
});

describe('user change hooks', () => {
  it('run in their order for a new user or a sign-out, not for the same user again', () => {
    const session = create_session();
    const seen: string[] = [];
    session.on_user_change((next) => seen.push(`a:${next?.id ?? 'none'}`));
    session.on_user_change((next) => seen.push(`b:${next?.id ?? 'none'}`));
    session.set_session(user('user-1'));
    session.set_session({ ...user('user-1'), displayName: '新名字' });
    session.set_session(null);
    session.set_session(null);
    expect(seen).toEqual(['a:user-1', 'b:user-1', 'a:none', 'b:none']);
    expect(session.state.session).toBeNull();
  });
});

describe('state', () => {
  it('cannot be written from outside', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const session = create_session();
    (session.state as { loading: boolean }).loading = false;
    expect(session.state.loading).toBe(true);
    expect(warn).toHaveBeenCalled();
    warn.mockRestore();
  });
});
