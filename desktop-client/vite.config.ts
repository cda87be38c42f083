import { defineConfig } from 'vitest/config';
import vue from '@vitejs/plugin-vue';

import { content_policy_plugin } from './content_policy';

export default defineConfig({
  plugins: [vue(), content_policy_plugin()],
  // The host serves dist from its asset store under "/", so asset URLs stay rooted there.
  base: '/',
  server: { host: '127.0.0.1', port: 5180, strictPort: true },
  build: { outDir: 'dist', emptyOutDir: true },
  test: {
    environment: 'jsdom',
    include: ['tests/unit/**/*.test.ts'],
  },
});
