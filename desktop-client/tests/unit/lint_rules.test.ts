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
  ])('bans $name', async ({ code, file, rule }) => {
    expect(await rules_hit(code, file)).toContain(rule);
  });

  it('allows v-html in the one sanitising component', async () => {
    const code = '<template><div v-html="text"></div></template>\n<script setup lang="ts">\nconst text = "";\n</script>\n';
    expect(await rules_hit(code, 'src/components/SanitizedHtml.vue')).toEqual([]);
  });
});
