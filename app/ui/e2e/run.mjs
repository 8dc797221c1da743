// CTest's entry to the browser suite. Exit 77 (skipped) only when no Chromium is installed at all; any other
// trouble, a browser that does not start included, is a failure.
import { spawnSync } from 'node:child_process';
import { accessSync, constants } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const SKIPPED = 77;
const uiDir = join(dirname(fileURLToPath(import.meta.url)), '..');
const chromium = process.env.MORVIKA_CHROMIUM ?? '/usr/bin/chromium';

try {
  if (!chromium) throw new Error('not found on PATH');
  accessSync(chromium, constants.X_OK);
} catch (err) {
  console.log(`ui_e2e skipped: no Chromium (${chromium || 'chromium'}: ${err.message})`);
  process.exit(SKIPPED);
}
if (!process.env.MORVIKA_BRIDGE) {
  console.error('ui_e2e: MORVIKA_BRIDGE must name the built morvika-bridge');
  process.exit(1);
}

const cli = createRequire(import.meta.url).resolve('@playwright/test/cli');
const run = spawnSync(process.execPath, [cli, 'test', '-c', 'e2e/playwright.config.ts', ...process.argv.slice(2)], {
  cwd: uiDir,
  stdio: 'inherit',
  env: { ...process.env, MORVIKA_CHROMIUM: chromium },
});
process.exit(run.status ?? 1);
