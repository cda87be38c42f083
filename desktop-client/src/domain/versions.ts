// Release versions as the update check compares them.

const without_v = (version: string) => version.trim().replace(/^[vV]/, '');

export function normalize_version_tag(version: string): string {
  return `v${without_v(version)}`;
}

interface ParsedVersion {
  numbers: number[];
  // The identifiers after the first "-", or null for a release.
  prerelease: string[] | null;
}

function parse_version(version: string): ParsedVersion {
  const text = without_v(version);
  const dash = text.indexOf('-');
  const core = dash < 0 ? text : text.slice(0, dash);
  return {
    numbers: core.split(/\D+/).filter(Boolean).map(Number),
    prerelease: dash < 0 ? null : text.slice(dash + 1).split('.'),
  };
}

const NUMERIC = /^\d+$/;

// Pre-release precedence: numeric identifiers by value and below alphanumeric ones, the rest in
// ASCII order, and a shorter list below a longer one that starts with it.
function compare_prerelease(a: string[], b: string[]): number {
  for (let i = 0; i < Math.min(a.length, b.length); i += 1) {
    const [x, y] = [a[i]!, b[i]!];
    if (x === y) continue;
    const [xn, yn] = [NUMERIC.test(x), NUMERIC.test(y)];
    if (xn && yn) return Number(x) - Number(y);
    if (xn !== yn) return xn ? -1 : 1;
    return x < y ? -1 : 1;
  }
  return a.length - b.length;
}

// Whether version a is at least version b. A pre-release is below its release, so installing
// "0.7.17-beta.1" does not count as having "0.7.17".
export function version_at_least(a: string, b: string): boolean {
  const [x, y] = [parse_version(a), parse_version(b)];
  for (let i = 0; i < Math.max(x.numbers.length, y.numbers.length); i += 1) {
    const difference = (x.numbers[i] ?? 0) - (y.numbers[i] ?? 0);
    if (difference !== 0) return difference > 0;
  }
  if (x.prerelease === null || y.prerelease === null) return x.prerelease === null;
  return compare_prerelease(x.prerelease, y.prerelease) >= 0;
}

const NETWORK_FAILURE_TEXT = '连接更新服务失败，请稍后重试或检查当前网络';
const CHECK_FAILURE_TEXT = '检查更新失败，请稍后重试';

// An Error's text form starts with "Error:", or is just "Error" when its message is empty.
export function describe_update_error(error: unknown): string {
  const text = (error == null ? '' : String(error)).replace(/^Error(?::\s*|$)/, '');
  if (['error sending request', 'timed out', 'timeout'].some((part) => text.includes(part))) return NETWORK_FAILURE_TEXT;
  return text === '' ? CHECK_FAILURE_TEXT : text;
}
