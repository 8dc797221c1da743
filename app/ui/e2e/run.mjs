// CTest's entry to the browser suite. Exit 77 (skipped) only when no Chromium is installed at all, or when the
// group named has no file; any other trouble, a browser that does not start included, is a failure.
//
//   node e2e/run.mjs [--group <name>] [Playwright arguments, e.g. a file name]
import { spawnSync } from 'node:child_process';
import { accessSync, constants } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { filesOfGroup } from './groups.mjs';

const SKIPPED = 77;
const uiDir = join(dirname(fileURLToPath(import.meta.url)), '..');
const chromium = process.env.MORVIKA_CHROMIUM ?? '/usr/bin/chromium';

const args = process.argv.slice(2);
const env = { ...process.env, MORVIKA_CHROMIUM: chromium };
const label = args[0] === '--group' ? `ui_e2e_${args[1]}` : 'ui_e2e';
if (args[0] === '--group') {
  const group = args[1] ?? '';
  args.splice(0, 2);
  let files;
  try {
    files = filesOfGroup(group);
  } catch (err) {
    console.error(`${label}: ${err.message}`);
    process.exit(1);
  }
  if (files.length === 0) {
    console.log(`${label} skipped: no file of the suite is in the group "${group}"`);
    process.exit(SKIPPED);
  }
  console.log(`${label}: ${files.join(' ')}`);
  env.MORVIKA_E2E_GROUP = group;
}

try {
  if (!chromium) throw new Error('not found on PATH');
  accessSync(chromium, constants.X_OK);
} catch (err) {
  console.log(`${label} skipped: no Chromium (${chromium || 'chromium'}: ${err.message})`);
  process.exit(SKIPPED);
}
if (!process.env.MORVIKA_BRIDGE) {
  console.error(`${label}: MORVIKA_BRIDGE must name the built morvika-bridge`);
  process.exit(1);
}

const cli = createRequire(import.meta.url).resolve('@playwright/test/cli');
const run = spawnSync(process.execPath, [cli, 'test', '-c', 'e2e/playwright.config.ts', ...args], {
  cwd: uiDir,
  stdio: 'inherit',
  env,
});
process.exit(run.status ?? 1);
