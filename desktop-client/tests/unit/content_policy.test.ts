import { describe, expect, it } from 'vitest';

import { content_policy } from '../../content_policy';
import { holiday_year_url } from '../../src/platform/holidays';
import { holiday_base_url } from '../../src/platform/page_addresses';
import { UPDATE_COMMIT_SOURCE } from '../../src/platform/update_commits';

const connect_sources = (policy: string) =>
  policy.split('; ').find((directive) => directive.startsWith('connect-src '))!.split(' ').slice(1);

describe('content_policy', () => {
  it('refuses everything the page does not need', () => {
    const policy = content_policy({});
    for (const directive of [
      "default-src 'none'", "script-src 'self'", "style-src 'self'", "img-src 'self' data: blob:",
      "frame-src 'none'", "object-src 'none'", "base-uri 'none'", "form-action 'none'",
    ]) {
      expect(policy.split('; ')).toContain(directive);
    }
    expect(policy).not.toMatch(/unsafe|\*/);
  });

  it.each([
    { name: 'the defaults: the public mirror, no commits without a repository', settings: {},
      sources: ["'self'", 'https://cdn.jsdelivr.net/gh/NateScarlet/holiday-cn@master/'] },
    { name: "the e2e build's loopback servers",
      settings: { VITE_HOLIDAY_BASE_URL: 'http://127.0.0.1:41234', VITE_UPDATE_COMMITS_API_BASE: 'http://127.0.0.1:41235',
                  VITE_UPDATE_REPOSITORY: 'tessoly/tessoly-desktop' },
      sources: ["'self'", 'http://127.0.0.1:41234/', 'http://127.0.0.1:41235/repos/tessoly/tessoly-desktop/compare/'] },
    { name: 'a repository on the default interface, a mirror with trailing slashes',
      settings: { VITE_HOLIDAY_BASE_URL: 'https://mirror.example/data//', VITE_UPDATE_REPOSITORY: 'a/b' },
      sources: ["'self'", 'https://mirror.example/data/', 'https://api.github.com/repos/a/b/compare/'] },
  ])('connects to $name', ({ settings, sources }) => {
    expect(connect_sources(content_policy(settings))).toEqual(sources);
  });

  it('allows the very addresses the page asks for in this build', () => {
    const policy = content_policy(import.meta.env);
    const allowed = (url: string) => connect_sources(policy).some((source) => url.startsWith(source));
    expect(allowed(holiday_year_url(holiday_base_url(import.meta.env), 2026))).toBe(true);
    expect(UPDATE_COMMIT_SOURCE.repository === '' || allowed(`${UPDATE_COMMIT_SOURCE.apiBase}/repos/${UPDATE_COMMIT_SOURCE.repository}/compare/v1...v2`)).toBe(true);
  });

  it.each([
    ['not an address', { VITE_HOLIDAY_BASE_URL: 'mirror' }, /VITE_HOLIDAY_BASE_URL: "mirror\/" is not an address/],
    ['another scheme', { VITE_HOLIDAY_BASE_URL: 'ftp://mirror.example/' }, /must be a plain http\(s\) address/],
    ['a query', { VITE_HOLIDAY_BASE_URL: 'https://mirror.example/?x=1' }, /must be a plain http\(s\) address/],
    ['a password', { VITE_UPDATE_COMMITS_API_BASE: 'https://u:p@api.example', VITE_UPDATE_REPOSITORY: 'a/b' },
      /VITE_UPDATE_COMMITS_API_BASE: .* must be a plain http\(s\) address/],
    ['a policy separator', { VITE_HOLIDAY_BASE_URL: "https://mirror.example/a;script-src 'unsafe-inline'" },
      /characters a policy cannot carry/],
  ])('stops the build on %s', (_name, settings, message) => {
    expect(() => content_policy(settings)).toThrow(message);
  });
});
