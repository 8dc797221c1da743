// What a screen loads: the first screen of a paired counter device loads the frame and what its page shows, not the
// sale behind a closed day, nor a checkout, a product's options or another page; each of those loads when it
// first shows. Told apart by the style sheets the bundle names after their components and by the page modules
// (nodes 0 and 1: the frame and the error page; 2: "/"; 4: "/pos"; 5: a check). The browser reports its requests
// a little after the page shows what they brought: what must have loaded is waited for.
import type { Page } from '@playwright/test';
import { expect, test } from './fixtures';
import { openDay, openSale, openSheet, seedKebab, tile } from './counter-tools';
import { cart as checkCart, openCheck, openedCheck, seedFloor, sentOrder } from './table-tools';

/** Every style sheet and page module the page asks for from now on, by name ("SaleWorkspace", "node 4"). */
function loads(page: Page): Set<string> {
  const names = new Set<string>();
  page.on('request', (request) => {
    const path = new URL(request.url()).pathname;
    const style = /^\/_app\/immutable\/assets\/([A-Za-z][\w-]*)\.[^/]+\.css$/.exec(path);
    if (style) names.add(style[1]);
    const node = /^\/_app\/immutable\/nodes\/(\d+)\.[^/]+\.js$/.exec(path);
    if (node) names.add(`node ${node[1]}`);
  });
  return names;
}

const SALE = ['SaleWorkspace', 'MenuPicker', 'CartPanel'];
const ON_DEMAND = ['QuickProductDialog', 'ItemOptionsDialog', 'PaymentMethodPicker', 'CashReceived', 'SplitEditor', 'DiscountEditor', 'CouponEntry', 'DeliveryBox', 'CardCollectionDialog', 'CheckoutDialog', 'QrCode'];

test('a paired counter device: the day gate loads no sale; the sale comes with the open day, its sheet with "FİŞ BAS"', async ({ page, bridge, host }) => {
  await seedKebab(host);
  const loaded = loads(page);

  await page.goto(`${bridge.url}/`);
  await expect(page.getByRole('heading', { name: 'Gün Kapalı' })).toBeVisible();
  await expect(page).toHaveURL(/\/pos$/);
  await expect.poll(() => [...loaded].filter((n) => n.startsWith('node ')).sort()).toEqual(['node 0', 'node 1', 'node 2', 'node 4']);
  for (const name of [...SALE, ...ON_DEMAND]) expect(loaded, `${name} loaded behind a closed day`).not.toContain(name);

  await page.getByLabel('Açılış Kasası (TL)').fill('500');
  await page.getByRole('button', { name: 'GÜNÜ AÇ' }).click();
  await expect(page.getByPlaceholder('Ürün ara... ( / )')).toBeVisible();
  await expect.poll(() => SALE.filter((name) => loaded.has(name))).toEqual(SALE);
  for (const name of ON_DEMAND) expect(loaded, `${name} loaded before it was opened`).not.toContain(name);
});

test('the sale’s dialogs and its checkout sheet load as they open, and work', async ({ page, bridge, host }) => {
  const ids = await seedKebab(host);
  await openDay(host);
  const loaded = loads(page);
  await openSale(page, bridge);
  expect(loaded).not.toContain('PaymentMethodPicker');

  await tile(page, ids.adana).click();
  await expect(page.getByRole('region', { name: 'Adisyon' }).getByText('Adana Kebap')).toBeVisible();
  const sheet = await openSheet(page);
  await expect(sheet.getByRole('radiogroup', { name: 'Ödeme yöntemi' })).toBeVisible();
  await expect(sheet.getByLabel('Alınan Nakit')).toBeVisible();
  const sheetParts = ['PaymentMethodPicker', 'CashReceived', 'DeliveryBox', 'CouponEntry'];
  await expect.poll(() => sheetParts.filter((name) => loaded.has(name))).toEqual(sheetParts);
  expect(loaded).not.toContain('SplitEditor');
  expect(loaded).not.toContain('CardCollectionDialog');
});

test('a check loads its checkout with "Hesap / Kapat"', async ({ page, bridge, host }) => {
  const floor = await seedFloor(host);
  const check = await openedCheck(bridge, 2);
  await sentOrder(bridge, check, [{ menu_item_id: floor.items['Ayran'], name: 'Ayran', unit_price: 40 }]);
  const loaded = loads(page);
  await openCheck(page, bridge, check);
  await expect.poll(() => loaded.has('node 5')).toBe(true);
  expect(loaded).not.toContain('CheckoutDialog');

  await checkCart(page).getByRole('button', { name: 'Hesap / Kapat' }).click();
  await expect(page.getByRole('dialog', { name: 'Adisyonu Kapat' }).getByText('Masa 2 · 1 sipariş')).toBeVisible();
  await expect.poll(() => loaded.has('CheckoutDialog')).toBe(true);
});
