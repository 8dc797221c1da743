import { defineConfig } from '@playwright/test';

// Each test starts its own bridge and browser, so tests run side by side without sharing state.
export default defineConfig({
  testDir: '.',
  testMatch: '*.e2e.ts',
  globalSetup: './global-setup.ts',
  fullyParallel: true,
  workers: 3,
  timeout: 60_000,
  expect: { timeout: 10_000 },
  forbidOnly: true,
  retries: 0,
  reporter: [['list']],
  outputDir: './.results',
  use: { trace: 'off', screenshot: 'only-on-failure' },
});
