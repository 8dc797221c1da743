// What the checkout tests share: an open day, a table's check with orders sent through the real send
// command, the checkout harness opened on it, and the dialog's parts by their names.
import { randomUUID } from 'node:crypto';
import { expect, type Locator, type Page } from '@playwright/test';
import type { Bridge } from './bridge';
import type { Host, LoggedCall } from './host';

export interface Line {
  name: string;
  unit_price: number;
  qty?: number;
  menu_item_id?: number;
}

/** An open day and, on table `table`, a check with one order of `lines` sent to the kitchen. */
export async function seedCheck(bridge: Bridge, host: Host, lines: Line[], table = 5): Promise<number> {
  await host.seed.day({ opened_at: new Date(Date.now() - 3600_000).toISOString() }).catch(() => undefined);
  const [sessionId] = await host.seed.checks([{ table_id: table, table_no: String(table) }]);
  await bridge.invoke('pos_send_order', {
    input: { session_id: sessionId, items: lines.map((l) => ({ qty: 1, ...l })), customer_note: null, coupon: null },
    clientRequestId: randomUUID(),
  });
  return sessionId;
}

type Harness = { open(page: Page, file?: string): Promise<void> };

/** The checkout harness on the check, the dialog opened with "Hesap / Kapat"; answers the dialog. */
export async function openCheckout(page: Page, harness: Harness, sessionId: number): Promise<Locator> {
  await harness.open(page, `checkout.html?session=${sessionId}`);
  await page.getByRole('button', { name: 'Hesap / Kapat' }).click();
  const dialog = page.getByRole('dialog', { name: 'Adisyonu Kapat' });
  await expect(dialog).toBeVisible();
  return dialog;
}

export const mainButton = (dialog: Locator) => dialog.locator('.zv-co-main');
export const footerError = (dialog: Locator) => dialog.locator('.zv-co-error');
export const preview = (dialog: Locator) => dialog.getByTestId('bill-preview');
export const collectionDialog = (page: Page) => page.getByRole('dialog', { name: 'Kart Ödemesi — İşletme Başına Çekim' });

export async function calls(host: Host, command: string): Promise<LoggedCall[]> {
  return (await host.log()).filter((c) => c.command === command);
}

/** The page's commands in the order it called them, the reads left out. */
export async function writes(host: Host): Promise<string[]> {
  const reads = new Set([
    'pos_get_session',
    'pos_get_settings',
    'pos_get_capabilities',
    'pos_ar_list_accounts',
    'pos_session_payment_status',
    'pos_preview_receipt',
    'pos_business_list',
    'pos_business_is_multi',
    'pos_pin_required',
    'pos_staff_active',
    'pos_payment_intent_active',
  ]);
  return (await host.log()).map((c) => c.command).filter((c) => !reads.has(c));
}

/** Waits until the harness reports the move to the table map. */
export async function expectBackOnMap(page: Page): Promise<void> {
  await expect(page.getByTestId('went')).toHaveText('/pos/masalar');
  await expect(page.getByRole('dialog', { name: 'Adisyonu Kapat' })).toBeHidden();
}

export const DRAWER_KICK = Buffer.from([0x1b, 0x70, 0x00, 0x19, 0xfa]);
