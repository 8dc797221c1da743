// Builds the harness pages from the interface's own components into a folder of their own:
//
//   node e2e/harness-build.mjs <dir>
//
// CTest builds them once (ui_e2e_harness) for every group of the suite; a run by hand builds them at its start
// (global-setup.ts).
import { svelte, vitePreprocess } from '@sveltejs/vite-plugin-svelte';
import { readdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { syncKit } from '../scripts/kit-sync.mjs';

const here = dirname(fileURLToPath(import.meta.url));
export const HARNESS_SRC = join(here, 'harness');
/** Where the harness pages appear at the bridge's origin; no route of the interface lives there. */
export const HARNESS_BASE = '/e2e-harness/';

/** @param {string} outDir */
export async function buildHarness(outDir) {
  syncKit();
  await build({
    configFile: false,
    root: HARNESS_SRC,
    base: HARNESS_BASE,
    logLevel: 'warn',
    plugins: [svelte({ preprocess: vitePreprocess() })],
    define: { __MORVIKA_CLOUD_URL__: JSON.stringify('') },
    resolve: { alias: { $lib: join(here, '..', 'src', 'lib') } },
    build: {
      outDir,
      emptyOutDir: true,
      assetsInlineLimit: 0,
      modulePreload: { polyfill: false },
      // Every page of harness/ (index.html, sale.html, …), each under its own name.
      rollupOptions: {
        input: Object.fromEntries(
          readdirSync(HARNESS_SRC)
            .filter((file) => file.endsWith('.html'))
            .map((file) => [file.slice(0, -'.html'.length), join(HARNESS_SRC, file)]),
        ),
      },
    },
  });
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  const dir = process.argv[2];
  if (!dir) {
    console.error('usage: harness-build.mjs <dir>');
    process.exit(2);
  }
  await buildHarness(dir);
}
