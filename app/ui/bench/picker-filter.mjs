// The menu picker's search over a generated menu of 2,000 products in 40 categories, in Chromium: per
// keystroke of typed words, the picker's filtering (names folded once per menu, the query once per
// keystroke) against a plain Array.filter with toLowerCase().includes over the same names; and the time from
// a keystroke in the real picker to its next painted frame. Prints "ratio picker_filter/plain_filter <x>".
//
//   node bench/picker-filter.mjs        (from app/ui; MORVIKA_CHROMIUM names the browser, default /usr/bin/chromium)
import { accessSync, constants, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { benchResult, buildBenchPage, launchChromium, serveBuild } from './page.mjs';

const browserPath = process.env.MORVIKA_CHROMIUM || '/usr/bin/chromium';
try {
  accessSync(browserPath, constants.X_OK);
} catch {
  console.log(`picker filter benchmark skipped: no Chromium at ${browserPath}`);
  process.exit(0);
}

const out = mkdtempSync(join(tmpdir(), 'morvika-picker-bench-'));
const ORIGIN = 'http://127.0.0.1.picker-bench.invalid';

try {
  await buildBenchPage('picker', out);
  const { browser, page } = await launchChromium(browserPath);
  // Everything the page asks for comes from the build; nothing leaves the machine.
  await page.route('**/*', (route) => route.fulfill({ status: 404, body: '' }));
  await serveBuild(page, `${ORIGIN}/**`, out);
  await page.goto(`${ORIGIN}/`);
  const r = await benchResult(page);
  await browser.close();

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
