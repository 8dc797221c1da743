// Builds the harness pages from the interface's own components before any test runs.
import { svelte, vitePreprocess } from '@sveltejs/vite-plugin-svelte';
import { join } from 'node:path';
import { build } from 'vite';
import { HARNESS_BASE, HARNESS_DIR, HARNESS_SRC } from './harness-paths';

export default async function globalSetup(): Promise<void> {
  await build({
    configFile: false,
    root: HARNESS_SRC,
    base: HARNESS_BASE,
    logLevel: 'warn',
    plugins: [svelte({ preprocess: vitePreprocess() })],
    define: { __MORVIKA_CLOUD_URL__: JSON.stringify('') },
    resolve: { alias: { $lib: join(HARNESS_SRC, '..', '..', 'src', 'lib') } },
    build: {
      outDir: HARNESS_DIR,
      emptyOutDir: true,
      assetsInlineLimit: 0,
      modulePreload: { polyfill: false },
      rollupOptions: {
        input: {
          index: join(HARNESS_SRC, 'index.html'),
          timer: join(HARNESS_SRC, 'timer.html'),
          sale: join(HARNESS_SRC, 'sale.html'),
          checkout: join(HARNESS_SRC, 'checkout.html'),
          refund: join(HARNESS_SRC, 'refund.html'),
        },
      },
    },
  });
}
