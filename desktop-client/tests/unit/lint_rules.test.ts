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
      file: 'src/update/notes.ts', rule: '@typescript-eslint/no-restricted-imports' },
    { name: 'a static import of the sanitiser', code: "import DOMPurify from 'dompurify';\nDOMPurify.sanitize('');\n",
      file: 'src/components/sanitize_html.ts', rule: '@typescript-eslint/no-restricted-imports' },
  ])('bans $name', async ({ code, file, rule }) => {
    expect(await rules_hit(code, file)).toContain(rule);
  });

  it.each([
    { name: 'a type import of the lunar labels', code: "import type { DayLabels } from '../domain/lunar';\nexport const x: DayLabels | null = null;\n", file: 'src/components/Month.ts' },
    { name: 'the loader', code: "import { load_lunar_labels } from '../domain/lunar_loader';\nvoid load_lunar_labels();\n", file: 'src/components/Month.ts' },
  ])('allows $name', async ({ code, file }) => {
    expect(await rules_hit(code, file)).toEqual([]);
  });

  it('allows v-html in the one sanitising component', async () => {
    const code = '<template><div v-html="text"></div></template>\n<script setup lang="ts">\nconst text = "";\n</script>\n';
    expect(await rules_hit(code, 'src/components/SanitizedHtml.vue')).toEqual([]);
  });
});
