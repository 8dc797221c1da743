// What the counter sale, queue and kitchen tests share: a menu of a small kebab house, the pages opened with
// the frame around them, the tiles and carts, toasts, and a check's order sent the way the check page sends it.
import { expect, type Locator, type Page } from '@playwright/test';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Bridge } from './bridge';
import type { Host, MenuCategorySeed } from './host';
import { gotoFramePage } from './page-tools';

export const MARKUP = '<b>Kalın</b> & <i>Pide</i>';

export function kebabMenu(extra: { secondBusiness?: number } = {}): MenuCategorySeed[] {
  return [
    {
      name: 'Izgaralar',
      station: 'kitchen',
      sort_order: 1,
      items: [
        { name: 'Adana Kebap', price: 180 },
        { name: 'Lahmacun', price: 47.3 },
        { name: MARKUP, price: 120 },
      ],
    },
    {
      name: 'İçecekler',
      station: 'bar',
      sort_order: 2,
      items: [
        { name: 'Ayran', price: 25 },
        { name: 'Künefe', price: 90, ...(extra.secondBusiness ? { business_id: extra.secondBusiness } : {}) },
      ],
    },
  ];
}

export interface KebabIds {
  adana: number;
  lahmacun: number;
  pide: number;
  ayran: number;
  kunefe: number;
}

export async function seedKebab(host: Host, extra: { secondBusiness?: number } = {}): Promise<KebabIds> {
  const { items } = await host.seed.menu(kebabMenu(extra));
  const [adana, lahmacun, pide, ayran, kunefe] = items.map((i) => i.id);
  return { adana, lahmacun, pide, ayran, kunefe };
}

/** An open day that began an hour ago. */
export async function openDay(host: Host): Promise<void> {
  await host.seed.day({ opened_at: new Date(Date.now() - 3600_000).toISOString(), opening_float: 500 });
}

export function toast(page: Page, text: string | RegExp): Locator {
  return page.locator('.zv-toast').filter({ hasText: text });
}

export { callsOf } from './host';

export const tile = (page: Page, id: number) => page.locator(`.zv-picker-body [data-product-id="${id}"]`);
export const cart = (page: Page) => page.getByRole('region', { name: 'Adisyon' });

/** The counter sale with its menu on screen. */
export async function openSale(page: Page, bridge: Bridge, query = ''): Promise<void> {
  await gotoFramePage(page, `${bridge.url}/pos${query}`);
  await expect(page.getByRole('heading', { name: 'Yeni Sipariş' })).toBeVisible();
  await expect(page.getByPlaceholder('Ürün ara... ( / )')).toBeVisible();
}

/** The checkout sheet, opened from the cart's main action. */
export async function openSheet(page: Page): Promise<Locator> {
  await cart(page).getByRole('button', { name: 'FİŞ BAS & SIRAYA AL' }).click();
  const sheet = page.getByRole('dialog', { name: 'Fişi Bas' });
  await expect(sheet).toBeVisible();
  return sheet;
}

export async function openQueue(page: Page, bridge: Bridge): Promise<void> {
  await gotoFramePage(page, `${bridge.url}/pos/sira`);
  await expect(page.getByRole('heading', { name: 'Sıra', exact: true })).toBeVisible();
}

export const queueCard = (page: Page, queueNo: number) => page.locator(`.q-card[data-queue-no="${queueNo}"]`);

/** A table check with one order sent to the kitchen, as the check page opens and sends it. */
export async function sendTableOrder(
  bridge: Bridge,
  sessionId: number,
  items: { name: string; unit_price: number; qty?: number; station?: string; menu_item_id?: number; line_note?: string }[],
  note: string | null = null,
): Promise<{ local_id: number }> {
  return bridge.invoke('pos_send_order', {
    input: { session_id: sessionId, items, customer_note: note },
    clientRequestId: crypto.randomUUID(),
  });
}

export async function shot(page: Page, name: string): Promise<void> {
  const dir = process.env.MORVIKA_SHOTS;
  if (!dir) return;
  mkdirSync(dir, { recursive: true });
  await page.locator('#zv-boot-splash').waitFor({ state: 'detached' });
  await page.screenshot({ path: join(dir, `${name}.png`) });
}

export interface SaleLineInput {
  name: string;
  unit_price: number;
  qty?: number;
  menu_item_id?: number;
  business_id?: number;
  station?: string;
  pay_method?: 'nakit' | 'kart';
}

/** A counter sale made through the sale command itself (its tickets go to the configured printer). */
export async function sell(
  bridge: Bridge,
  items: SaleLineInput[],
  input: { customer_name?: string; payment_method?: string; account_id?: number; cash_amount?: number; card_amount?: number } = {},
): Promise<{ local_id: number; queue_no: number }> {
  return bridge.invoke('pos_create_order_counter', {
    input: { customer_name: '', payment_method: 'nakit', ...input, items, client_request_id: crypto.randomUUID() },
  });
}

/**
 * The cloud's id of a table order, once a sync cycle has pushed it. A cycle already running when the order was
 * written may leave it for the next one, so each look asks for a cycle first.
 */
export async function syncedServerId(bridge: Bridge, sessionId: number, orderId: number): Promise<number> {
  let id: number | null = null;
  await expect
    .poll(async () => {
      await bridge.invoke('pos_sync_now');
      const session = await bridge.invoke<{ orders: { local_id: number; server_id: number | null }[] }>('pos_get_session', { sessionId });
      id = session.orders.find((o) => o.local_id === orderId)?.server_id ?? null;
      return id;
    })
    .not.toBeNull();
  return id as unknown as number;
}
