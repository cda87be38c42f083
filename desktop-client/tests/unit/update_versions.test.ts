import { describe, expect, it } from 'vitest';
import { describe_update_error, normalize_version_tag, version_at_least } from '../../src/domain/versions';

describe('version_at_least', () => {
  it.each([
    ['v1.2', '1.2.0', true],
    ['1.10.0', '1.9.9', true],
    ['1.2', '1.2.1', false],
    ['0.7.16', '0.7.16', true],
    ['V2.0.0', 'v1.99.99', true],
    ['0.7.17-beta.1', '0.7.17', false],
    ['0.7.17', '0.7.17-beta.1', true],
    ['0.7.17-beta.1', '0.7.16', true],
    ['0.7.17-beta.2', '0.7.17-beta.10', false],
    ['0.7.17-beta.10', '0.7.17-beta.2', true],
    ['0.7.17-beta.1', '0.7.17-beta.1', true],
    ['0.7.17-beta', '0.7.17-beta.1', false],
    ['0.7.17-1', '0.7.17-alpha', false],
    ['0.7.17-rc.1', '0.7.17-beta.3', true],
  ])('(%s, %s) is %s', (a, b, expected) => {
    expect(version_at_least(a, b)).toBe(expected);
  });
});

describe('normalize_version_tag', () => {
  it.each([
    ['0.7.16', 'v0.7.16'],
    ['v0.7.16', 'v0.7.16'],
    ['V0.7.16', 'v0.7.16'],
    ['  0.7.16 ', 'v0.7.16'],
  ])('%j becomes %s', (version, tag) => {
    expect(normalize_version_tag(version)).toBe(tag);
  });
});

describe('describe_update_error', () => {
  const network = '连接更新服务失败，请稍后重试或检查当前网络';
  it.each([
    { name: 'a request failure', error: 'error sending request for url (https://example.test/latest.json): refused', text: network },
    { name: 'a time-out', error: new Error('operation timed out'), text: network },
    { name: 'a timeout word', error: 'download timeout', text: network },
    { name: 'an Error keeps its message', error: new Error('signature mismatch'), text: 'signature mismatch' },
    { name: 'only one "Error:" goes', error: 'Error:  Error: twice', text: 'Error: twice' },
    { name: 'an empty text', error: '', text: '检查更新失败，请稍后重试' },
    { name: 'an Error without a message', error: new Error(''), text: '检查更新失败，请稍后重试' },
    { name: 'nothing at all', error: undefined, text: '检查更新失败，请稍后重试' },
  ])('$name', ({ error, text }) => {
    expect(describe_update_error(error)).toBe(text);
  });
});
