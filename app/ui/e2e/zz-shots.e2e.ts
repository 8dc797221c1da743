import { expect, test } from './fixtures';
import { card, openCheck, openMap, openedCheck, seedFloor, sentOrder, tile, cart } from './table-tools';

const dir = '/tmp/i53/shots';
const shot = async (page: import('@playwright/test').Page, name: string) => {
  await page.locator('#zv-boot-splash').waitFor({ state: 'detached' });
  await page.screenshot({ path: `${dir}/${name}.png` });
};

test('map shots', async ({ page, bridge, host, cloud }) => {
  await host.seed.config({ apiBase: cloud.url });
  await host.seed.settings({ pos_mode: 'masa' });
  await host.seed.day({ opened_at: new Date().toISOString() });
  await cloud.reservations([{ tableId: 3, startsAt: '2030-06-01T20:30:00+03:00', customerName: 'Elif Kaya', partySize: 4 }]);
  await openMap(page, bridge);
  await expect(card(page, '6')).toBeVisible();
  const now = Date.now();
  const [a, b] = await host.seed.checks([
    { table_id: 1, opened_at: new Date(now - 75 * 60000).toISOString() },
    { table_id: 2, opened_at: new Date(now - 130 * 60000).toISOString() },
    { table_id: 5, opened_at: new Date(now - 8 * 60000).toISOString() },
  ]);
  await sentOrder(bridge, a, [{ menu_item_id: 1, name: 'Adana Kebap', unit_price: 320, qty: 2 }]);
  await sentOrder(bridge, b, [{ menu_item_id: 2, name: 'Lahmacun', unit_price: 120, qty: 3 }]);
  await bridge.invoke('pos_add_session_payment', { sessionId: b, method: 'nakit', amount: 100, mealCardProvider: null, txnRef: null, slipNo: null, last4: null, idemUid: 'x1' });
  await host.seed.remoteOrders([{ server_id: 5, table_id: 4, items: [{ name_snapshot: 'Ayran', qty: 2, unit_price: 40 }] }]);
  await page.reload();
  await expect(card(page, '1').locator('.map-dur')).toBeVisible();
  await page.waitForTimeout(500);
  await shot(page, 'map');
  await card(page, '3').click();
  await page.waitForTimeout(300);
  await shot(page, 'map-open-dialog');
});

test('map day closed and empty', async ({ page, bridge, host }) => {
  await host.seed.settings({ pos_mode: 'masa' });
  await openMap(page, bridge);
  await page.waitForTimeout(500);
  await shot(page, 'map-empty');
});

test('check shots', async ({ page, bridge, host }) => {
  const floor = await seedFloor(host);
  const check = await openedCheck(bridge, 1);
  const other = await openedCheck(bridge, 2);
  await sentOrder(bridge, other, [{ menu_item_id: floor.items['Künefe'], name: 'Künefe', unit_price: 140 }]);
  await sentOrder(bridge, check, [
    { menu_item_id: floor.items['Lahmacun'], name: 'Lahmacun', unit_price: 90, qty: 2 },
    { menu_item_id: floor.items['Ayran'], name: 'Ayran', unit_price: 40 },
  ]);
  await bridge.invoke('pos_print_bill_preview', { sessionId: check });
  await sentOrder(bridge, check, [{ menu_item_id: floor.items['Adana Kebap'], name: 'Adana Kebap', unit_price: 320 }]);
  await bridge.invoke('pos_set_session_note', { sessionId: check, note: 'Doğum günü — pasta 21:00', remindAt: '2020-01-01T18:00:00+00:00' });
  await host.seed.remoteOrders([{ server_id: 77, table_id: 1, order_no: 31, source: 'qr', customer_note: 'Acele lütfen', items: [{ name_snapshot: 'Çay', qty: 2, unit_price: 15, line_note: 'açık' }] }]);
  const root = await openCheck(page, bridge, check);
  await tile(page, floor.items['Künefe']).click();
  await tile(page, floor.items['Çay']).click();
  await page.waitForTimeout(500);
  await shot(page, 'check');
  await root.getByRole('article', { name: 'POS-0002' }).getByRole('button', { name: 'Siparişi iptal et' }).click();
  await page.waitForTimeout(300);
  await shot(page, 'check-void');
  await page.keyboard.press('Escape');
  await root.getByRole('button', { name: 'Kalemi düzelt / iptal et / taşı: Lahmacun' }).click();
  await page.waitForTimeout(300);
  await shot(page, 'check-amend');
  await page.getByRole('tab', { name: 'Başka masaya taşı' }).click();
  await page.waitForTimeout(300);
  await shot(page, 'check-amend-move');
  await page.getByRole('button', { name: 'Vazgeç' }).click();
  await root.getByRole('button', { name: 'Detay' }).click();
  await page.waitForTimeout(300);
  await shot(page, 'check-details');
  await page.keyboard.press('Escape');
  await root.getByRole('button', { name: 'Taşı', exact: true }).click();
  await page.waitForTimeout(300);
  await shot(page, 'check-transfer');
  await page.keyboard.press('Escape');
  await root.getByRole('button', { name: 'Birleştir' }).click();
  await page.waitForTimeout(300);
  await shot(page, 'check-merge');
  await page.getByRole('dialog', { name: 'Masaları Birleştir' }).getByRole('button', { name: /Masa 2/ }).click();
  await page.waitForTimeout(300);
  await shot(page, 'check-merge-confirm');
  await page.keyboard.press('Escape');
  await page.keyboard.press('Escape');
  await root.getByRole('button', { name: 'Ara Tahsilat' }).click();
  const interim = page.getByRole('dialog', { name: 'Ara Tahsilat' });
  await interim.getByRole('radio', { name: 'Kart', exact: true }).click();
  await interim.getByRole('textbox', { name: 'Tahsil Edilecek Tutar' }).fill('50');
  await interim.getByRole('button', { name: 'Tahsil Et' }).click();
  await page.waitForTimeout(800);
  await interim.getByRole('textbox', { name: 'Tahsil Edilecek Tutar' }).fill('50');
  await interim.getByRole('button', { name: 'Tahsil Et' }).click();
  await page.waitForTimeout(500);
  await shot(page, 'check-interim');
  await interim.getByRole('radio', { name: 'Cari' }).click();
  await page.waitForTimeout(200);
  await shot(page, 'check-interim-account');
  await interim.getByRole('button', { name: 'Kapat' }).click();
  await root.getByRole('button', { name: 'Kayba Yaz' }).click();
  await page.getByRole('radio', { name: 'Diğer' }).click();
  await page.waitForTimeout(300);
  await shot(page, 'check-writeoff');
  await page.keyboard.press('Escape');
  await root.getByRole('button', { name: 'Masalara dön', exact: true }).click();
  await page.waitForTimeout(300);
  await shot(page, 'check-leave');
  await page.keyboard.press('Escape');
  await page.setViewportSize({ width: 1024, height: 768 });
  await page.waitForTimeout(300);
  await shot(page, 'check-1024');
});

test('closed check shots', async ({ page, bridge, host }) => {
  const floor = await seedFloor(host);
  const check = await openedCheck(bridge, 1);
  await sentOrder(bridge, check, [{ menu_item_id: floor.items['Lahmacun'], name: 'Lahmacun', unit_price: 90, qty: 2 }]);
  await bridge.invoke('pos_close_session', { sessionId: check, serviceCharge: 0, paymentMethod: 'nakit', mealCardProvider: null, accountId: null, force: false, approverPin: null });
  const root = await openCheck(page, bridge, check);
  await page.waitForTimeout(400);
  await shot(page, 'check-closed');
  await root.getByRole('button', { name: 'Yemek Kartı' }).click();
  await page.waitForTimeout(300);
  await shot(page, 'check-fix');
  await page.goto(`${bridge.url}/pos/abc`);
  await page.waitForTimeout(500);
  await shot(page, 'check-notfound');
  void cart;
});
