import { defineConfig } from '@playwright/test';
import { filesOfGroup } from './groups.mjs';

// One group of the suite (groups.mjs) when run.mjs names one, else every file.
const group = process.env.MORVIKA_E2E_GROUP;
const escape = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const testMatch = group ? filesOfGroup(group).map((file) => new RegExp(`[\\\\/]${escape(file)}$`)) : '*.e2e.ts';

// Each test starts its own bridge and browser, so tests run side by side without sharing state.
export default defineConfig({
  testDir: '.',
  testMatch,
  globalSetup: './global-setup.ts',
  fullyParallel: true,
  workers: Number(process.env.MORVIKA_E2E_WORKERS) || 3,
  // Tests wait on state; these limits only bound a test that hangs. They leave room for a start or a step that a
  // whole suite running side by side slows to several times its pace (a minute and ten seconds were reached
  // under load by tests that pass in a third of that alone).
  timeout: 180_000,
  expect: { timeout: 20_000 },
  forbidOnly: true,
  retries: 0,
  reporter: [['list']],
  // Playwright empties it at the start of a run: each group that runs side by side has its own.
  outputDir: process.env.MORVIKA_E2E_OUTPUT || './.results',
  use: { trace: 'off', screenshot: 'only-on-failure' },
});
