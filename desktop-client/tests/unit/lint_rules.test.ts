// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { ESLint } from 'eslint';

const eslint = new ESLint({ cwd: process.cwd() });

async function rules_hit(code: string, filePath: string): Promise<string[]> {
  const [result] = await eslint.lintText(code, { filePath });
  return result!.messages.map((m) => m.ruleId ?? m.message);
}

describe('project lint rules', () => {
  it.each([
    { name: 'window.confirm', code: "window.confirm('删除吗？');\n", file: 'src/a.ts', rule: 'no-restricted-properties' },
    { name: 'globalThis.confirm', code: "globalThis.confirm('x');\n", file: 'src/a.ts', rule: 'no-restricted-properties' },
    { name: 'a bare confirm', code: "confirm('x');\n", file: 'src/a.ts', rule: 'no-restricted-globals' },
    {
      name: 'v-html in an ordinary component',
      code: '<template><div v-html="text"></div></template>\n<script setup lang="ts">\nconst text = "";\n</script>\n',
      file: 'src/components/Notes.vue',
      rule: 'vue/no-v-html',
    },
    { name: 'the lunar package outside its module', code: "import { Solar } from 'lunar-javascript';\nSolar.fromYmd(2024, 1, 1);\n",
      file: 'src/components/MonthView.ts', rule: '@typescript-eslint/no-restricted-imports' },
    { name: 'a static import of the lunar labels', code: "import { calendar_day_labels } from '../domain/lunar';\ncalendar_day_labels('');\n",
      file: 'src/components/Month.ts', rule: '@typescript-eslint/no-restricted-imports' },
    { name: 'a static import of the Markdown renderer', code: "import { marked } from 'marked';\nmarked.parse('');\n",
      file: 'src/platform/update_notes.ts', rule: '@typescript-eslint/no-restricted-imports' },
    { name: 'a static import of the sanitiser', code: "import DOMPurify from 'dompurify';\nDOMPurify.sanitize('');\n",
      file: 'src/platform/sanitize_html.ts', rule: '@typescript-eslint/no-restricted-imports' },
  ])('bans $name', async ({ code, file, rule }) => {
    expect(await rules_hit(code, file)).toContain(rule);
  });

  it.each([
    { name: 'a type import of the lunar labels', code: "import type { DayLabels } from '../domain/lunar';\nexport const x: DayLabels | null = null;\n", file: 'src/components/Month.ts' },
    { name: 'the loader', code: "import { load_lunar_labels } from '../platform/lunar_loader';\nvoid load_lunar_labels();\n", file: 'src/components/Month.ts' },
  ])('allows $name', async ({ code, file }) => {
    expect(await rules_hit(code, file)).toEqual([]);
  });

  it.each([
    { name: 'a component', file: 'src/components/anniversary/A.vue', code: "<script setup lang=\"ts\">\nimport * as client from '../../host/client';\nvoid client;\n</script>\n", hit: true },
    { name: 'a screen', file: 'src/views/A.ts', code: "import { app_version } from '../host/client';\nvoid app_version;\n", hit: true },
    { name: 'the layout', file: 'src/layout/A.ts', code: "export { app_version } from '../host/client';\n", hit: true },
    { name: 'a composable', file: 'src/composables/a.ts', code: "import { app_version } from '../host/client';\nvoid app_version;\n", hit: false },
    { name: 'the sync screen', file: 'src/views/SyncSettings.vue', code: "<script setup lang=\"ts\">\nimport * as client from '../host/client';\nvoid client;\n</script>\n", hit: false },
  ])('host/client from $name: refused $hit', async ({ file, code, hit }) => {
    expect((await rules_hit(code, file)).includes('no-restricted-imports')).toBe(hit);
  });

  it.each([
    { name: 'local storage', code: "export const x = localStorage.getItem('k');\n" },
    { name: 'a download', code: "export const x = fetch('/a');\n" },
    { name: 'a timer', code: 'setTimeout(() => {}, 1);\n' },
    { name: 'the window', code: 'export const x = window.innerWidth;\n' },
  ])('keeps domain/ pure: refuses $name', async ({ code }) => {
    expect(await rules_hit(code, 'src/domain/a.ts')).toContain('no-restricted-globals');
    expect(await rules_hit(code, 'src/platform/a.ts')).not.toContain('no-restricted-globals');
  });

  const direction = 'tessoly/import-direction';
  it.each([
    { name: 'domain importing a composable', code: "import { x } from '../composables/session';\nexport const y = x;\n", file: 'src/domain/a.ts' },
    { name: 'the records importing the domain', code: "import type { X } from '../domain/dates';\nexport type Y = X;\n", file: 'src/records/a.ts' },
    { name: 'the host client importing a composable', code: "export { x } from '../composables/session';\n", file: 'src/host/a.ts' },
    { name: 'a screen importing the layout', code: "import('../layout/AppWorkspace.vue');\n", file: 'src/views/A.ts' },
    { name: 'one screen\'s component importing another\'s', code: "import A from '../anniversary/AnniversaryEditor.vue';\nexport default A;\n",
      file: 'src/components/month/A.ts' },
    { name: 'a shared component importing a screen\'s', code: "import A from '../month/MonthDayCell.vue';\nexport default A;\n",
      file: 'src/components/shared/A.ts' },
  ])('keeps imports down the map: refuses $name', async ({ code, file }) => {
    expect(await rules_hit(code, file)).toContain(direction);
  });

  it.each([
    { name: 'a screen importing a screen\'s component', code: "import A from '../components/month/MonthDayCell.vue';\nexport default A;\n", file: 'src/views/A.ts' },
    { name: 'a screen\'s component importing a shared one', code: "import A from '../shared/MonthGrid.vue';\nexport default A;\n", file: 'src/components/month/A.ts' },
    { name: 'the demo store importing the records', code: "import type { X } from '../records/types';\nexport type Y = X;\n", file: 'src/demo/a.ts' },
    { name: 'the entry importing the layout', code: "import A from './layout/AppWorkspace.vue';\nexport default A;\n", file: 'src/main.ts' },
  ])('keeps imports down the map: allows $name', async ({ code, file }) => {
    expect(await rules_hit(code, file)).not.toContain(direction);
  });

  it('allows v-html in the one sanitising component', async () => {
    const code = '<template><div v-html="text"></div></template>\n<script setup lang="ts">\nconst text = "";\n</script>\n';
    expect(await rules_hit(code, 'src/components/shared/SanitizedHtml.vue')).toEqual([]);
  });
});
