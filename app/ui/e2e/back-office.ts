// What the back-office page tests share: a manager at the till, stock items made by the real commands, CSV files
// where the imports may read them, the request log by command, and the number pad and toasts as staff use them.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect, type Locator, type Page } from '@playwright/test';
import type { Bridge } from './bridge';
import type { Host } from './host';
import { tabThroughMarks } from './page-tools';

export interface StockRow {
  local_id: number;
  name: string;
  unit: string;
  qty_on_hand: number;
  low_threshold: number | null;
  unit_cost_cents: number;
}

/** A manager logged in, as every stock change needs. */
export async function loginManager(bridge: Bridge, host: Host): Promise<void> {
  const [manager] = await host.seed.cashiers([{ name: 'Ayşe Yılmaz', pin: '4821', role: 'yonetici' }]);
  await bridge.invoke('pos_staff_login', { staffId: manager.id, pin: '4821' });
}

export async function createStock(
  bridge: Bridge,
  items: { name: string; unit?: string; qty_on_hand?: number; low_threshold?: number | null; unit_cost_cents?: number; sku?: string }[],
): Promise<StockRow[]> {
  const created: StockRow[] = [];
  for (const input of items) created.push(await bridge.invoke<StockRow>('pos_stock_create', { input }));
  return created;
}

/** The application's data directory (its configuration folder) in the bridge's home: where the imports may read. */
export function dataDir(bridge: Bridge): string {
  const dir = join(bridge.home, '.config', 'morvika');
  mkdirSync(dir, { recursive: true });
  return dir;
}

export function writeFile(dir: string, name: string, text: string): string {
  mkdirSync(dir, { recursive: true });
  const path = join(dir, name);
  writeFileSync(path, text);
  return path;
}

export { callsOf } from './host';

/** Types a value on the number pad titled `title` with its keys, then confirms with `confirm`. */
export async function usePad(page: Page, title: string, keys: string, confirm: string): Promise<void> {
  const pad = page.getByRole('dialog', { name: title });
  await expect(pad).toBeVisible();
  for (const key of keys) {
    const name = key === ',' ? 'Virgül' : key;
    await pad.getByRole('button', { name, exact: true }).click();
  }
  await pad.getByRole('button', { name: confirm, exact: true }).click();
  await expect(pad).toHaveCount(0);
}

export function toast(page: Page, text: string): Locator {
  return page.locator('.zv-toast').filter({ hasText: text });
}

/** The names of the controls that Tab reaches, in order, for up to `presses` presses. */
export async function tabOrder(page: Page, presses: number): Promise<string[]> {
  // From the start of the page's own region: the frame's rail and header come first in the document.
  await page.locator('main').evaluate((main) => {
    main.tabIndex = -1;
    main.focus();
  });
  const names: string[] = [];
  for (let i = 0; i < presses; i++) {
    await page.keyboard.press('Tab');
    names.push(
      await page.evaluate(() => {
        const el = document.activeElement as HTMLElement | null;
        return (el?.getAttribute('aria-label') || el?.textContent || '').replace(/\s+/g, ' ').trim();
      }),
    );
  }
  return names;
}

/** Every enabled control of `root`, in document order, takes the focus with Tab from the first of them. */
export async function expectTabThroughPage(page: Page, root: Locator): Promise<void> {
  const total = await root.evaluate((el) => {
    const controls = Array.from(
      el.querySelectorAll<HTMLElement>('button:not([disabled]), a[href], input:not([disabled]), textarea, select:not([disabled])'),
    ).filter((c) => c.getClientRects().length > 0);
    controls.forEach((c, i) => c.setAttribute('data-tab-mark', String(i)));
    controls[0]?.focus();
    return controls.length;
  });
  // The first control focused, then one look after each press: as many looks as before.
  expect(await tabThroughMarks(page, total, total * 2 + 3), 'controls reached by Tab').toBe(total);
}
