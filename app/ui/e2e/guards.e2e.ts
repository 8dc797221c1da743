// The pages that send a device elsewhere do so only on the value they judge, never on a guess: with that
// value's read held back by the host the device stays where it is, whatever the value will be; once the answer
// is in, the page follows it. A check page stays in either work mode: it is where a check is finished.
import type { Locator, Page } from '@playwright/test';
import { expect, test } from './fixtures';
import { callsOf, card, openedCheck, seedFloor } from './table-tools';

interface GuardCase {
  name: string;
  mode: 'masa' | 'tezgah';
  /** The page asked for; "{check}" stands for an open check's id. */
  path: string;
  /** What shows once the page is up. */
  shown: (page: Page) => Locator;
  /** Where the device is once the mode is known. */
  after: string;
}

const CASES: GuardCase[] = [
  { name: 'the table map, table service', mode: 'masa', path: '/pos/masalar', shown: (p) => card(p, '1'), after: '/pos/masalar' },
  { name: 'the table map, counter', mode: 'tezgah', path: '/pos/masalar', shown: (p) => card(p, '1'), after: '/pos' },
  {
    name: 'the kitchen board, counter',
    mode: 'tezgah',
    path: '/pos/mutfak',
    shown: (p) => p.getByRole('heading', { name: 'Mutfak', exact: true }),
    after: '/pos',
  },
  {
    name: 'the counter sale, table service',
    mode: 'masa',
    path: '/pos',
    shown: (p) => p.getByText('Lahmacun').first(),
    after: '/pos/masalar',
  },
  { name: 'a check, counter', mode: 'tezgah', path: '/pos/{check}', shown: (p) => p.getByRole('heading', { name: 'Masa 1' }), after: '/pos/{check}' },
  { name: 'a check, table service', mode: 'masa', path: '/pos/{check}', shown: (p) => p.getByRole('heading', { name: 'Masa 1' }), after: '/pos/{check}' },
];

for (const c of CASES) {
  test(`mode guard, ${c.name}: stays while the mode is read, then ${c.after === c.path ? 'stays' : `goes to ${c.after}`}`, async ({
    page,
    bridge,
    host,
  }) => {
    await seedFloor(host);
    await host.seed.settings({ pos_mode: c.mode });
    const check = String(await openedCheck(bridge, 1));
    const at = (path: string) => `${bridge.url}${path.replace('{check}', check)}`;

    await host.holdNext('pos_get_settings');
    await page.goto(at(c.path));
    await expect.poll(async () => (await callsOf(host, 'pos_get_settings')).length).toBe(1);
    // The frame is up to the read and waits on it (drawn only once the cashier state, read after it, is known);
    // nothing has moved the device.
    await expect(page.locator('.zv-frame')).toBeAttached();
    expect((await callsOf(host, 'pos_get_settings'))[0].answer).toBeNull();
    await expect(page).toHaveURL(at(c.path));

    expect(await host.release('pos_get_settings')).toBe(1);
    await expect(page).toHaveURL(at(c.after));
    if (c.after === c.path) {
      // Known and kept: the mode is in the header, and the page is up where it was.
      await expect(page.locator('.zv-frame').getByText(c.mode === 'masa' ? 'Masa' : 'Tezgah', { exact: true })).toBeVisible();
      await expect(c.shown(page)).toBeVisible();
      await expect(page).toHaveURL(at(c.path));
    }
  });
}

test('the root waits for the pairing before it sends the device anywhere', async ({ page, bridge, host }) => {
  await seedFloor(host);
  await host.holdNext('has_config');
  await page.goto(`${bridge.url}/`);
  await expect.poll(async () => (await callsOf(host, 'has_config')).length).toBeGreaterThan(0);
  await expect(page).toHaveURL(`${bridge.url}/`);
  await host.release('has_config');
  await expect(page).toHaveURL(`${bridge.url}/pos/masalar`);
});
