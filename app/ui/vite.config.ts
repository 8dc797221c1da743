import { sveltekit } from '@sveltejs/kit/vite';
import { dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';

// SvelteKit reads svelte.config.js from the working directory and writes what it generates there: Vitest started
// from a subfolder (it finds this file by looking upwards) would otherwise leave a project of defaults, with its
// own .svelte-kit/, in that subfolder.
const here = dirname(fileURLToPath(import.meta.url));
if (process.cwd() !== here) process.chdir(here);

// The generated root component gives the route announcer an inline style attribute. The window's content
// security policy drops inline style attributes, which would leave the announcer visible on every
// navigation; its look moves to the global style sheet (#svelte-announcer) instead.
function announcerWithoutInlineStyle(): Plugin {
  return {
    name: 'morvika-announcer-without-inline-style',
    enforce: 'pre',
    transform(code, id) {
      if (!id.replace(/\\/g, '/').endsWith('.svelte-kit/generated/root.svelte')) return null;
      const next = code.replace(/(<div id="svelte-announcer"[^>]*?)\s+style="[^"]*"/, '$1');
      if (next === code && code.includes('style="')) {
        this.error('root.svelte: the announcer markup changed; update this plugin');
      }
      return { code: next, map: null };
    },
  };
}

export default defineConfig({
  plugins: [announcerWithoutInlineStyle(), sveltekit()],
  // The cloud server the interface pairs with, when the build names one (CMake passes its cache variable MORVIKA_UI_CLOUD_URL).
  define: { __MORVIKA_CLOUD_URL__: JSON.stringify(process.env.MORVIKA_UI_CLOUD_URL ?? '') },
  build: {
    // Fonts and images stay separate files: a data: URL would be fine for the policy but bloats the CSS.
    assetsInlineLimit: 0,
    // Small shared modules (a store, a formatter) ride with a chunk that loads with them anyway: the first screen
    // asks for some 30 files instead of 50, each one more request through the window's asset protocol.
    rollupOptions: { output: { experimentalMinChunkSize: 8_000 } },
  },
  test: {
    include: ['src/**/*.test.ts', 'host/**/*.test.ts', 'scripts/**/*.test.ts'],
    environment: 'node',
    setupFiles: ['src/lib/testing/web-crypto.ts'],
    // Another zone than the tenant's (Istanbul by default): whatever a page shows must not depend on it.
    env: { TZ: 'America/Los_Angeles' },
  },
});
