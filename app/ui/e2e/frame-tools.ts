// What the frame's and the indicators' tests share: a clock standing still, the frame's first reads, and the
// rail and the header.
import { expect, type Locator, type Page } from '@playwright/test';
import type { Host } from './host';
import { istanbulTime, pauseClock } from './page-tools';

/** Playwright's clock at an Istanbul wall-clock time (or a given instant), standing still until the test moves it. */
export async function stoppedClock(page: Page, at: Date | string, host?: Pick<Host, 'setClock'>): Promise<void> {
  const time = typeof at === 'string' ? istanbulTime(at) : at;
  // The pages take today's date from the system: with the test host the bridge's clock stands there too.
  if (host) await host.setClock(time.toISOString());
  // Installed clocks tick on their own until paused, from the moment they are installed.
  await page.clock.install({ time });
  await pauseClock(page, time);
}

/** The frame has asked for its first reads (the cashier state comes last of them). */
export async function frameStarted(host: Host): Promise<void> {
  await expect.poll(async () => (await host.log()).some((c) => c.command === 'pos_pin_required')).toBe(true);
}

export function rail(page: Page): Locator {
  return page.getByRole('navigation', { name: 'Ana menü' });
}

export function header(page: Page): Locator {
  return page.locator('header.zv-header');
}
