// What the benchmarks in Chromium share: their page built with Vite from a folder of its own, the browser,
// and the built files served to the page at the origin the benchmark chooses.
import { svelte, vitePreprocess } from '@sveltejs/vite-plugin-svelte';
import { readFileSync } from 'node:fs';
import { dirname, extname, join, normalize, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { build } from 'vite';
import { syncKit } from '../scripts/kit-sync.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2' };

/** Builds the page of bench/<folder> into `out`, served below `base`. */
export async function buildBenchPage(folder, out, base = '/') {
  syncKit();
  await build({
    configFile: false,
    root: join(here, folder),
    base,
    logLevel: 'warn',
    plugins: [svelte({ preprocess: vitePreprocess() })],
    define: { __MORVIKA_CLOUD_URL__: JSON.stringify('') },
    resolve: { alias: { $lib: join(here, '..', 'src', 'lib') } },
    build: { outDir: out, emptyOutDir: true, assetsInlineLimit: 0, modulePreload: { polyfill: false } },
  });
}

export async function launchChromium(executablePath) {
  const browser = await chromium.launch({
    executablePath,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
  });
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 }, locale: 'tr-TR' });
  return { browser, page };
}

/** Answers the page's requests matching `pattern` from the build in `out`; `base` is cut from their paths. */
export async function serveBuild(page, pattern, out, base = '/') {
  const root = normalize(out + sep);
  await page.route(pattern, async (route) => {
    const path = new URL(route.request().url()).pathname.slice(base.length) || 'index.html';
    const file = normalize(join(out, decodeURIComponent(path)));
    if (!file.startsWith(root)) return route.fulfill({ status: 404, body: '' });
    try {
      await route.fulfill({ status: 200, headers: { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' }, body: readFileSync(file) });
    } catch {
      await route.fulfill({ status: 404, body: '' });
    }
  });
}

/** Waits for the page's `window.__benchResult` and hands it back; a page that failed throws its error. */
export async function benchResult(page) {
  await page.waitForFunction(() => window.__benchResult !== undefined, null, { timeout: 300_000 });
  const r = await page.evaluate(() => window.__benchResult);
  if (r.error) throw new Error(r.error);
  return r;
}
