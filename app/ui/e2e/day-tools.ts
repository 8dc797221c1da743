// What the day page's tests share: opening the page, typing on its number pads, toasts, the request log of
// one command and screenshots kept for a look when MORVIKA_SHOTS names a folder.
import { expect, type Locator, type Page } from '@playwright/test';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Bridge } from './bridge';
import type { Host } from './host';
import { gotoFramePage, tabThroughMarks } from './page-tools';

export async function openDayPage(page: Page, bridge: Bridge): Promise<Locator> {
  await gotoFramePage(page, `${bridge.url}/pos/gun`);
  const root = page.locator('.day-page');
  await expect(root.getByRole('heading', { name: 'Gün', exact: true })).toBeVisible();
  return root;
}

/** Opens the keypad field named `field`, types `digits` on the keyboard and confirms. */
export async function typeOnPad(page: Page, scope: Locator, field: string, padTitle: string, digits: string): Promise<void> {
  await scope.getByRole('button', { name: field, exact: true }).click();
  const pad = page.getByRole('dialog', { name: padTitle });
  await expect(pad).toBeVisible();
  await page.keyboard.type(digits);
  await pad.getByRole('button', { name: 'Onayla' }).click();
  await expect(pad).toHaveCount(0);
}

export function toast(page: Page, text: string | RegExp): Locator {
  return page.locator('.zv-toast').filter({ hasText: text });
}

export { callsOf } from './host';

export async function shot(page: Page, name: string): Promise<void> {
  const dir = process.env.MORVIKA_SHOTS;
  if (!dir) return;
  mkdirSync(dir, { recursive: true });
  // The boot splash fades out over the first half second after a load.
  await page.locator('#zv-boot-splash').waitFor({ state: 'detached' });
  await page.screenshot({ path: join(dir, `${name}.png`), fullPage: true });
}

/** The open day closed as the day page closes it, with the drawer counted at `countedCash` and nothing else said. */
export async function closeDayByCommand(bridge: Bridge, countedCash = 0): Promise<void> {
  await bridge.invoke('pos_day_close', {
    countedCash,
    note: null,
    denominations: null,
    varianceReason: null,
    approverPin: null,
    countedCard: null,
    countedMealCard: null,
  });
}

/** "2026-03-14T12:30" in Istanbul as the UTC text a seed takes. */
export function istanbul(local: string): string {
  return new Date(`${local}:00+03:00`).toISOString();
}

/**
 * Every enabled control of `root` takes the focus on the way round with Tab. Controls are marked first, then
 * Tab is pressed until the marks have all been seen or the count runs out.
 */
export async function expectTabReachesAll(page: Page, root: Locator): Promise<void> {
  const total = await root.evaluate((el) => {
    const controls = Array.from(
      el.querySelectorAll<HTMLElement>('button:not([disabled]), a[href], input:not([disabled]), textarea, select'),
    ).filter((c) => c.getClientRects().length > 0);
    controls.forEach((c, i) => c.setAttribute('data-tab-mark', String(i)));
    return controls.length;
  });
  await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
  expect(await tabThroughMarks(page, total, total * 2 + 10), 'controls reached by Tab').toBe(total);
}

/**
 * An open day whose drawer holds 90,00 of a second business's cash (a sale of 200 + 90 in cash), and whose
 * business verification answers once that the split is off by 1,00: the close confirmation then shows the
 * share to settle with its "seen" tick and the verification's warning.
 */
export async function seedSettlementDay(host: Host): Promise<void> {
  await host.seed.businesses([{ name: 'Tatlı Köşesi', short_code: 'TK', color: '#b45309' }]);
  const menu = await host.seed.menu([
    { name: 'Yemek', items: [{ name: 'Pide', price: 200 }] },
    { name: 'Tatlı', items: [{ name: 'Baklava', price: 90, business_id: 2 }] },
  ]);
  await host.seed.day({ opened_at: new Date(Date.now() - 60_000).toISOString(), opening_float: 0 });
  await host.seed.sale({
    payment_method: 'nakit',
    items: [
      { name: 'Pide', unit_price: 200, menu_item_id: menu.items[0].id },
      { name: 'Baklava', unit_price: 90, menu_item_id: menu.items[1].id, business_id: 2 },
    ],
  });
  await host.answerNext('pos_business_verify', {
    ok: false,
    message: 'İŞLETME DAĞITIMI DOĞRULANAMADI: brüt fark 1,00 TL',
    expected_gross_cents: 29000,
    allocated_gross_cents: 28900,
    expected_discount_cents: 0,
    allocated_discount_cents: 0,
  });
}
