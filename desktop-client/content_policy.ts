// The page's content-security policy, written into the built index.html as its first element.
// The page's own files and nothing else run or style it; images come from the page or are made
// by it (data:, blob:); it connects only to its own files, the holiday mirror and, with a
// repository to ask, the update notes' compare interface; frames, plugins, form submissions and
// a <base> are refused. The policy follows the build settings that the page itself reads.
import type { Plugin } from 'vite';

import {
  commit_compare_url_prefix,
  holiday_base_url,
  holiday_folder_url,
  update_commit_source,
  type AddressSettings,
} from './src/platform/page_addresses';

// A source expression for the folder `url`: its scheme, host and port, and its path up to the
// last "/". A setting that is no plain http(s) address would silently widen or break the policy,
// so it stops the build.
export function connect_source(url: string, setting: string): string {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    throw new Error(`${setting}: "${url}" is not an address`);
  }
  if ((parsed.protocol !== 'https:' && parsed.protocol !== 'http:') || parsed.username || parsed.password ||
      parsed.search || parsed.hash) {
    throw new Error(`${setting}: "${url}" must be a plain http(s) address`);
  }
  const source = `${parsed.protocol}//${parsed.host}${parsed.pathname.slice(0, parsed.pathname.lastIndexOf('/') + 1)}`;
  if (/[\s;,'"]/.test(source)) throw new Error(`${setting}: "${url}" holds characters a policy cannot carry`);
  return source;
}

export function content_policy(settings: AddressSettings): string {
  const connect = ["'self'", connect_source(holiday_folder_url(holiday_base_url(settings)), 'VITE_HOLIDAY_BASE_URL')];
  const commits = update_commit_source(settings);
  if (commits.repository) {
    connect.push(connect_source(commit_compare_url_prefix(commits), 'VITE_UPDATE_COMMITS_API_BASE'));
  }
  return [
    "default-src 'none'",
    "script-src 'self'",
    "style-src 'self'",
    "img-src 'self' data: blob:",
    "font-src 'self'",
    `connect-src ${connect.join(' ')}`,
    "frame-src 'none'",
    "object-src 'none'",
    "base-uri 'none'",
    "form-action 'none'",
  ].join('; ');
}

// Built pages only: the development server runs scripts of its own in the page.
export function content_policy_plugin(): Plugin {
  let policy = '';
  return {
    name: 'tessoly-content-policy',
    apply: 'build',
    configResolved(config) {
      policy = content_policy(config.env);
    },
    transformIndexHtml: () => [
      { tag: 'meta', attrs: { 'http-equiv': 'Content-Security-Policy', content: policy }, injectTo: 'head-prepend' },
    ],
  };
}
