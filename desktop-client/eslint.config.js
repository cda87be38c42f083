import pluginVue from 'eslint-plugin-vue';
import tseslint from 'typescript-eslint';

import { import_direction } from './eslint/import_direction.js';

// The shell refuses window.confirm (its dialog facility has no confirm), and raw HTML may only be
// rendered by the one component that sanitises it first.
const confirmMessage = 'The shell refuses confirm(); ask with the app\'s own yes-or-no dialog.';
const sanitisedHtmlComponent = 'src/components/shared/SanitizedHtml.vue';
// The lunar-calendar package stays out of the start-up bundle: only its own module imports it, and
// the app reaches that module through the loader's dynamic import.
const lazyLunarMessage = 'Load the lunar labels with load_lunar_labels() from platform/lunar_loader.';
const lazyLunarFiles = ['src/domain/lunar.ts', 'src/platform/lunar_loader.ts'];
// Screens and components reach the host through the composables; the sync screen makes its own
// calls, one sync command per action, and hands each answer to the frame.
const hostClientMessage = 'Call the host from a composable (composables/), not from a component or a screen.';
const hostClientCallers = ['src/composables/**', 'src/host/**', 'src/views/SyncSettings.vue'];
// domain/ stays pure: what reaches the browser, the network or storage lives in platform/.
const impureMessage = 'domain/ is pure: put what uses the browser, the network or storage in platform/.';
const impureGlobals = ['window', 'document', 'localStorage', 'sessionStorage', 'fetch', 'navigator', 'requestIdleCallback',
  'setTimeout', 'setInterval', 'Image', 'OffscreenCanvas'];
// So do the Markdown renderer and the sanitiser: they load by dynamic import where notes are shown.
const lazyNotesMessage = 'Import it with import() where it is used, so it stays out of the start-up bundle.';

export default tseslint.config(
  { ignores: ['dist/**', 'node_modules/**', 'test-results/**'] },
  ...tseslint.configs.recommended,
  ...pluginVue.configs['flat/essential'],
  {
    files: ['**/*.vue'],
    languageOptions: { parserOptions: { parser: tseslint.parser } },
  },
  {
    rules: {
      'no-restricted-globals': ['error', { name: 'confirm', message: confirmMessage }],
      'no-restricted-properties': [
        'error',
        { object: 'window', property: 'confirm', message: confirmMessage },
        { object: 'globalThis', property: 'confirm', message: confirmMessage },
        { object: 'self', property: 'confirm', message: confirmMessage },
      ],
      'vue/no-v-html': 'error',
      'vue/multi-word-component-names': 'off',
    },
  },
  {
    files: ['src/**/*.ts', 'src/**/*.vue'],
    ignores: hostClientCallers,
    rules: {
      'no-restricted-imports': ['error', { patterns: [{ regex: '(^|/)host/client$', message: hostClientMessage }] }],
    },
  },
  {
    files: ['src/**/*.ts', 'src/**/*.vue'],
    plugins: { tessoly: { rules: { 'import-direction': import_direction } } },
    rules: { 'tessoly/import-direction': 'error' },
  },
  { files: [sanitisedHtmlComponent], rules: { 'vue/no-v-html': 'off' } },
  {
    files: ['src/domain/**'],
    rules: {
      'no-restricted-globals': [
        'error',
        { name: 'confirm', message: confirmMessage },
        ...impureGlobals.map((name) => ({ name, message: impureMessage })),
      ],
    },
  },
  {
    files: ['src/**/*.ts', 'src/**/*.vue'],
    ignores: lazyLunarFiles,
    rules: {
      '@typescript-eslint/no-restricted-imports': [
        'error',
        {
          paths: [
            { name: 'lunar-javascript', message: lazyLunarMessage, allowTypeImports: true },
            { name: 'marked', message: lazyNotesMessage, allowTypeImports: true },
            { name: 'dompurify', message: lazyNotesMessage, allowTypeImports: true },
          ],
          patterns: [{ regex: '(^|/)(domain/)?lunar$', message: lazyLunarMessage, allowTypeImports: true }],
        },
      ],
    },
  },
);
