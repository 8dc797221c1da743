// What the settings page's tests share: opening a section, the calls of one command in the request log, a
// toast, a manager logged in on the device, and a printer card edited to a network address.
import { expect, type Locator, type Page } from '@playwright/test';
import type { Bridge } from './bridge';
import type { CashierSeed, Host } from './host';
import { gotoFramePage } from './page-tools';

export async function openSettings(page: Page, url: string, section?: string): Promise<Locator> {
  await gotoFramePage(page, `${url}/pos/ayarlar`);
  const nav = page.getByRole('navigation', { name: 'Ayar bölümleri' });
  if (section) await nav.getByRole('button', { name: section, exact: true }).click();
  return page.locator('.zv-settings-body');
}

export { callsOf } from './day-tools';

export const toastOf = (page: Page, kind: 'status' | 'alert', text: string | RegExp) =>
  page.getByRole(kind).filter({ hasText: text });

/** Cashiers seeded on the device with the first of them, a manager, logged in; answers their ids. */
export async function managerLoggedIn(
  host: Host,
  bridge: Bridge,
  others: CashierSeed[] = [],
  manager: CashierSeed = { name: 'Ayşe Yılmaz', pin: '2580', role: 'yonetici' },
): Promise<number[]> {
  const seeded = await host.seed.cashiers([manager, ...others]);
  await bridge.invoke('pos_staff_login', { staffId: seeded[0].id, pin: manager.pin });
  return seeded.map((s) => s.id);
}

/** Edits the printer of `card` to the network printer at 127.0.0.1:`port` ("Güncelle", not saved yet). */
export async function editToLoopbackPrinter(page: Page, card: Locator, port: number): Promise<void> {
  await card.getByRole('button', { name: 'Düzenle' }).click();
  const form = page.getByRole('dialog', { name: 'Yazıcıyı Düzenle' });
  await form.getByLabel('Tip').selectOption('network');
  await form.getByLabel('IP / Host').fill('127.0.0.1');
  await form.getByLabel('Port').fill(String(port));
  await form.getByRole('button', { name: 'Güncelle' }).click();
  await expect(card).toContainText(`Network 127.0.0.1:${port}`);
}
