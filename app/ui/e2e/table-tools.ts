// What the table-service tests share: a restaurant in mode "masa" with its tables and menu, the table map and
// the check page opened, products picked, and the calls of one command.
import { expect, type Locator, type Page, type Route } from '@playwright/test';
import type { Bridge } from './bridge';
import type { Host, TableSeed } from './host';
import { gotoFramePage } from './page-tools';

export interface Floor {
  /** Menu item ids by name. */
  items: Record<string, number>;
}

export const FLOOR_TABLES: TableSeed[] = [
  { id: 1, table_no: '1', label: 'Pencere', capacity: 4, zone: 'Salon', sort_order: 1 },
  { id: 2, table_no: '2', capacity: 2, zone: 'Salon', sort_order: 2 },
  { id: 3, table_no: '3', capacity: 6, zone: 'Bahçe', sort_order: 3 },
  { id: 4, table_no: '4', capacity: 0, zone: 'Bahçe', sort_order: 4 },
  { id: 5, table_no: '5', capacity: 4, zone: null, sort_order: 5 },
];

/** Mode "masa", an open day unless told otherwise, the five tables and a small menu. */
export async function seedFloor(host: Host, options: { day?: boolean; tables?: TableSeed[] } = {}): Promise<Floor> {
  await host.seed.settings({ pos_mode: 'masa' });
  if (options.day !== false) await host.seed.day({ opened_at: new Date(Date.now() - 3_600_000).toISOString() });
  await host.seed.tables(options.tables ?? FLOOR_TABLES);
  const { items } = await host.seed.menu([
    {
      name: 'Izgaralar',
      station: 'kitchen',
      sort_order: 1,
      items: [
        { name: 'Lahmacun', price: 90 },
        { name: 'Adana Kebap', price: 320 },
        { name: 'Künefe', price: 140 },
      ],
    },
    { name: 'İçecekler', station: 'bar', sort_order: 2, items: [{ name: 'Ayran', price: 40 }, { name: 'Çay', price: 15 }] },
  ]);
  const names = ['Lahmacun', 'Adana Kebap', 'Künefe', 'Ayran', 'Çay'];
  return { items: Object.fromEntries(names.map((n, i) => [n, items[i].id])) };
}

export async function openMap(page: Page, bridge: Bridge): Promise<Locator> {
  await gotoFramePage(page, `${bridge.url}/pos/masalar`);
  const root = page.locator('.map-page');
  await expect(root.getByRole('heading', { name: 'Masalar', exact: true })).toBeVisible();
  return root;
}

export function card(page: Page, tableNo: string): Locator {
  return page.getByRole('button', { name: new RegExp(`^Masa ${tableNo} — `) });
}

/** The check page of `id`, loaded. */
export async function openCheck(page: Page, bridge: Bridge, id: number): Promise<Locator> {
  await gotoFramePage(page, `${bridge.url}/pos/${id}`);
  const root = page.locator('.cp');
  await expect(root.getByRole('region', { name: 'Adisyon', exact: true })).toBeVisible();
  return root;
}

export function tile(page: Page, id: number): Locator {
  return page.locator(`.zv-picker-body [data-product-id="${id}"]`);
}

export function cart(page: Page): Locator {
  return page.getByRole('region', { name: 'Yeni Sipariş' });
}

export function cartLines(page: Page): Locator {
  return cart(page).locator('.zv-cart-lines').getByRole('listitem');
}

export function sendButton(page: Page): Locator {
  return cart(page).getByRole('button', { name: /^Mutfağa Gönder/ });
}

export { callsOf, toast } from './day-tools';

/** The commands of the log among `commands`, in order. */
export async function commandsAmong(host: Host, commands: readonly string[]): Promise<string[]> {
  return (await host.log()).map((c) => c.command).filter((c) => commands.includes(c));
}

/**
 * Holds back the page's calls of `command` until `release` is called: the call has not even reached the
 * system while it is held.
 */
export async function holdCalls(page: Page, command: string): Promise<{ held: () => number; release: () => Promise<void> }> {
  const waiting: Route[] = [];
  await page.route(`**/invoke/${command}`, (route) => {
    waiting.push(route);
  });
  return {
    held: () => waiting.length,
    async release() {
      for (const route of waiting.splice(0)) await route.continue();
      await page.unroute(`**/invoke/${command}`);
    },
  };
}

/** A check opened as the page opens one, on a seeded table. */
export async function openedCheck(bridge: Bridge, tableId: number, guestCount = 2): Promise<number> {
  const check = await bridge.invoke<{ local_id: number }>('pos_open_session', { tableId, guestCount });
  return check.local_id;
}

/** An order sent as the page sends one. */
export async function sentOrder(bridge: Bridge, sessionId: number, items: { menu_item_id: number; name: string; unit_price: number; qty?: number }[]) {
  return bridge.invoke<{ local_id: number; local_order_ref: string }>('pos_send_order', {
    input: {
      session_id: sessionId,
      items: items.map((i) => ({ ...i, qty: i.qty ?? 1, modifiers: [], station: 'kitchen' })),
      customer_note: null,
      coupon: null,
    },
    clientRequestId: `seed-${sessionId}-${items.map((i) => i.name).join('-')}-${Math.random()}`,
  });
}

/** Closes a check as the checkout closes one: no service charge, paid in `paymentMethod`. */
export async function closeCheck(bridge: Bridge, sessionId: number, paymentMethod = 'nakit'): Promise<void> {
  await bridge.invoke('pos_close_session', {
    sessionId,
    serviceCharge: 0,
    paymentMethod,
    mealCardProvider: null,
    accountId: null,
    force: false,
    approverPin: null,
  });
}
