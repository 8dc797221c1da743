// The menu picker's search over a generated menu of 2,000 products in 40 categories, in Chromium: per
// keystroke of typed words, the picker's filtering (names folded once per menu, the query once per
// keystroke) against a plain Array.filter with toLowerCase().includes over the same names; and the time from
// a keystroke in the real picker to its next painted frame. Prints "ratio picker_filter/plain_filter <x>".
//
//   node bench/picker-filter.mjs        (from app/ui; MORVIKA_CHROMIUM names the browser, default /usr/bin/chromium)
import { svelte, vitePreprocess } from '@sveltejs/vite-plugin-svelte';
import { accessSync, constants, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, extname, join, normalize, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { build } from 'vite';

const here = dirname(fileURLToPath(import.meta.url));
const browserPath = process.env.MORVIKA_CHROMIUM || '/usr/bin/chromium';
try {
  accessSync(browserPath, constants.X_OK);
} catch {
  console.log(`picker filter benchmark skipped: no Chromium at ${browserPath}`);
  process.exit(0);
}

const out = mkdtempSync(join(tmpdir(), 'morvika-picker-bench-'));
const ORIGIN = 'http://127.0.0.1.picker-bench.invalid';
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2' };

try {
  await build({
    configFile: false,
    root: join(here, 'picker'),
    base: '/',
    logLevel: 'warn',
    plugins: [svelte({ preprocess: vitePreprocess() })],
    define: { __MORVIKA_CLOUD_URL__: JSON.stringify('') },
    resolve: { alias: { $lib: join(here, '..', 'src', 'lib') } },
    build: { outDir: out, emptyOutDir: true, assetsInlineLimit: 0, modulePreload: { polyfill: false } },
  });

  const browser = await chromium.launch({
    executablePath: browserPath,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
  });
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 }, locale: 'tr-TR' });
  const root = normalize(out + sep);
  // Everything the page asks for comes from the build; nothing leaves the machine.
  await page.route('**/*', async (route) => {
    const url = new URL(route.request().url());
    const file = normalize(join(out, url.pathname === '/' ? 'index.html' : decodeURIComponent(url.pathname)));
    if (url.origin !== ORIGIN || !file.startsWith(root)) return route.fulfill({ status: 404, body: '' });
    try {
      await route.fulfill({ status: 200, headers: { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' }, body: readFileSync(file) });
    } catch {
      await route.fulfill({ status: 404, body: '' });
    }
  });
  await page.goto(`${ORIGIN}/`);
  await page.waitForFunction(() => window.__benchResult !== undefined, null, { timeout: 120_000 });
  const r = await page.evaluate(() => window.__benchResult);
  await browser.close();
  if (r.error) throw new Error(r.error);

  const ms = (x) => `${x.toFixed(3)} ms`;
  console.log(`picker filter: ${r.items} products in ${r.categories} categories, ${r.keystrokes} keystrokes, ${r.matches} matches in all`);
  console.log(`  names folded once per menu: ${ms(r.indexMs)}`);
  console.log(`  picker_filter: mean ${ms(r.pickerMean)} per keystroke, slowest ${ms(r.pickerMax)}`);
  console.log(`  plain_filter:  mean ${ms(r.plainMean)} per keystroke, slowest ${ms(r.plainMax)}`);
  console.log(`  keystroke to painted grid: median ${ms(r.paintMedian)}, slowest ${ms(r.paintMax)}`);
  console.log(`  slowest keystroke's filtering ${r.pickerMax <= 16 ? 'within' : 'ABOVE'} 16 ms`);
  console.log(`ratio picker_filter/plain_filter ${r.ratio.toFixed(3)}`);
} finally {
  rmSync(out, { recursive: true, force: true });
}
