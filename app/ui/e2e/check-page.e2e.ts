// The table check page against the real order commands: the cart's lines, the duplicate warning of a QR
// order, the campaign quote after quick taps, sending (with a ticket that fails after the order was saved, a
// failure before it, a lost answer and a held one), the stale bill, voiding with a manager's PIN, amending a
// line, the details dialog, the closed day, the page's reach by finger and keyboard, and the product grid kept
// from one check to the next.
import { expectTabReachesAll } from './day-tools';
import { expect, test } from './fixtures';
import { stoppedClock } from './frame-tools';
import { expectTouchTargets } from './page-tools';
import { startLoopbackPrinter } from './printer';
import { seedStaff } from './staff';
import {
  callsOf,
  card,
  closeCheck,
  cart,
  cartLines,
  commandsAmong,
  holdCalls,
  openCheck,
  openedCheck,
  seedFloor,
  sendButton,
  sentOrder,
  tile,
  toast,
} from './table-tools';

const MARKUP = '<img src=x onerror="document.title=1"><b>acı</b>';
const REFRESH = ['pos_sync_now', 'pos_get_session', 'pos_bundle_consumption'];

/** The refresh's calls in the log: the sync first, then the two reads, which go out together. */
async function refreshCalls(host: Parameters<typeof commandsAmong>[0]): Promise<string[]> {
  const calls = await commandsAmong(host, REFRESH);
  return [...calls.slice(0, 1), ...calls.slice(1).sort()];
}
const ONE_REFRESH = ['pos_sync_now', 'pos_bundle_consumption', 'pos_get_session'];

const requestIdOf = (args: unknown) => (args as { clientRequestId: string }).clientRequestId;

test('lines: one line for the same product, a second with another note; quick taps ask one quote; a QR Ayran warns once', async ({
  page,
  bridge,
  host,
}) => {
  await stoppedClock(page, new Date());
  const floor = await seedFloor(host);
  const check = await openedCheck(bridge, 1);
  await host.seed.remoteOrders([
    { server_id: 77, table_id: 1, order_no: 31, source: 'qr', customer_note: MARKUP, items: [{ name_snapshot: 'Ayran', qty: 2, unit_price: 40, line_note: MARKUP }] },
  ]);
  const root = await openCheck(page, bridge, check);
  const remote = root.getByRole('article', { name: '#31' });
  await expect(remote.getByText('QR Müşteri')).toBeVisible();
  await expect(remote).toContainText(`(${MARKUP})`);
  await expect(remote.locator('.cc-note')).toHaveText(MARKUP);
  await expect(root.locator('img, b')).toHaveCount(0);
  await expect(root.getByRole('region', { name: 'Adisyon', exact: true })).toContainText('Toplam 80,00 ₺');

  await host.clearLog();
  await tile(page, floor.items['Lahmacun']).click();
  await tile(page, floor.items['Lahmacun']).click();
  await tile(page, floor.items['Çay']).click();
  await expect(cartLines(page)).toHaveCount(2);
  await expect(cart(page).getByRole('button', { name: 'Adet: 2 — yazmak için dokun' })).toBeVisible();
  await page.clock.runFor(200);
  await expect.poll(async () => (await callsOf(host, 'pos_campaign_quote')).length).toBe(1);
  const [quote] = await callsOf(host, 'pos_campaign_quote');
  expect((quote.args as { items: { name: string; qty: number }[] }).items.map((i) => [i.name, i.qty])).toEqual([
    ['Lahmacun', 2],
    ['Çay', 1],
  ]);

  // A note of its own makes the next Lahmacun a line of its own.
  await cartLines(page).first().locator('.zv-line-text').click();
  await cartLines(page).first().getByRole('button', { name: 'Not' }).click();
  await cart(page).getByRole('textbox', { name: 'Satır notu' }).fill('acısız');
  await tile(page, floor.items['Lahmacun']).click();
  await expect(cartLines(page)).toHaveCount(3);

  await tile(page, floor.items['Ayran']).click();
  await tile(page, floor.items['Ayran']).click();
  await expect(toast(page, '"Ayran" bu masaya QR siparişinde (#31, 2 adet) zaten geldi — çift olabilir.')).toBeVisible();
  expect((await callsOf(host, 'pos_remote_item_dupe_check')).map((c) => c.args)).toEqual([
    { tableId: 1, itemName: 'Lahmacun', withinSecs: null },
    { tableId: 1, itemName: 'Çay', withinSecs: null },
    { tableId: 1, itemName: 'Ayran', withinSecs: null },
  ]);

  // The cart outlives a reload.
  await page.reload();
  await expect(cartLines(page)).toHaveCount(4);
});

test('a ticket that fails after the order is saved: the lines sent leave the cart, a forgotten line goes as a new order', async ({
  page,
  bridge,
  host,
}) => {
  const closed = await startLoopbackPrinter();
  await closed.close();
  await host.seed.config({ printerPort: closed.port });
  await stoppedClock(page, new Date());
  const floor = await seedFloor(host);
  const check = await openedCheck(bridge, 1);
  const root = await openCheck(page, bridge, check);

  await tile(page, floor.items['Lahmacun']).click();
  await sendButton(page).click();
  const failed = toast(page, /Gönderilemedi: /);
  await expect(failed).toBeVisible();
  await expect(cartLines(page)).toHaveCount(0);
  await expect(root.getByRole('article', { name: 'POS-0001' })).toBeVisible();
  // Sticky: still there long after an error toast would have gone.
  await page.clock.runFor(15_000);
  await expect(failed).toBeVisible();

  await tile(page, floor.items['Künefe']).click();
  await sendButton(page).click();
  await expect(root.getByRole('article', { name: 'POS-0002' })).toBeVisible();
  await expect(root.getByRole('article', { name: 'POS-0002' }).getByRole('listitem')).toHaveText([/Künefe/]);
  await expect(root.getByRole('article', { name: 'POS-0001' }).getByRole('listitem')).toHaveText([/Lahmacun/]);
  const sends = await callsOf(host, 'pos_send_order');
  expect(sends).toHaveLength(2);
  expect(requestIdOf(sends[0].args)).not.toBe(requestIdOf(sends[1].args));
  expect(await page.evaluate((k) => localStorage.getItem(k), `dnv.cart.local.${check}`)).toBeNull();
});

test('a failure before the order: the same id while the cart is unchanged; after a change the check is read, then a new id', async ({
  page,
  bridge,
  host,
}) => {
  // The clock stands still: no refresh of the page's own comes between the calls looked at.
  await stoppedClock(page, new Date());
  const floor = await seedFloor(host);
  const check = await openedCheck(bridge, 2);
  const root = await openCheck(page, bridge, check);
  await tile(page, floor.items['Lahmacun']).click();

  await host.failNext('pos_send_order', 'mutfak hattı meşgul', 2);
  await sendButton(page).click();
  await expect(toast(page, 'Gönderilemedi: mutfak hattı meşgul')).toBeVisible();
  await expect(cartLines(page)).toHaveCount(1);
  await sendButton(page).click();
  await expect.poll(async () => (await callsOf(host, 'pos_send_order')).length).toBe(2);
  const [first, second] = await callsOf(host, 'pos_send_order');
  expect(requestIdOf(second.args)).toBe(requestIdOf(first.args));

  await host.clearLog();
  await tile(page, floor.items['Çay']).click();
  await sendButton(page).click();
  await expect(toast(page, 'Sipariş mutfağa gönderildi · POS-0001')).toBeVisible();
  const order = await commandsAmong(host, ['pos_get_session', 'pos_send_order']);
  expect(order.slice(0, 2)).toEqual(['pos_get_session', 'pos_send_order']);
  const [third] = await callsOf(host, 'pos_send_order');
  expect(requestIdOf(third.args)).not.toBe(requestIdOf(first.args));
  await expect(root.getByRole('article', { name: 'POS-0001' }).getByRole('listitem')).toHaveText([/Lahmacun/, /Çay/]);
  await expect(cartLines(page)).toHaveCount(0);
});

test('a lost answer repeated with the same id records one order', async ({ page, bridge, host }) => {
  const floor = await seedFloor(host);
  const check = await openedCheck(bridge, 1);
  const root = await openCheck(page, bridge, check);
  await tile(page, floor.items['Adana Kebap']).click();
  await host.loseAnswer('pos_send_order', 'bağlantı koptu');
  await sendButton(page).click();
  await expect(toast(page, 'Gönderilemedi: bağlantı koptu')).toBeVisible();
  await expect(cartLines(page)).toHaveCount(1);

  await sendButton(page).click();
  await expect(toast(page, 'Sipariş mutfağa gönderildi · POS-0001')).toBeVisible();
  const sends = await callsOf(host, 'pos_send_order');
  expect(sends.map((s) => s.steered)).toEqual(['lose', null]);
  expect(requestIdOf(sends[1].args)).toBe(requestIdOf(sends[0].args));
  await expect(root.locator('article.cc-order:not(.cc-remote)')).toHaveCount(1);
  const fresh = await bridge.invoke<{ orders: unknown[] }>('pos_get_session', { sessionId: check });
  expect(fresh.orders).toHaveLength(1);
});

test('every 7 s the check is synced and read, never while a send waits for its answer', async ({ page, bridge, host }) => {
  await stoppedClock(page, new Date());
  const floor = await seedFloor(host);
  const check = await openedCheck(bridge, 1);
  await openCheck(page, bridge, check);
  await expect.poll(async () => (await callsOf(host, 'pos_bundle_consumption')).length).toBe(1);
  await host.clearLog();
  await page.clock.runFor(7000);
  await expect.poll(() => refreshCalls(host)).toEqual(ONE_REFRESH);

  await tile(page, floor.items['Lahmacun']).click();
  const held = await holdCalls(page, 'pos_send_order');
  await sendButton(page).click();
  await expect.poll(() => held.held()).toBe(1);
  await expect(cart(page).getByRole('button', { name: 'Gönderiliyor…' })).toBeDisabled();
  await host.clearLog();
  await page.clock.runFor(21_000);
  expect(await commandsAmong(host, REFRESH)).toEqual([]);

  await held.release();
  await expect(toast(page, 'Sipariş mutfağa gönderildi · POS-0001')).toBeVisible();
  // The send is over, the read after it included.
  await expect(sendButton(page)).toBeVisible();
  await expect.poll(async () => (await host.log()).every((c) => c.answer !== null)).toBe(true);
  await host.clearLog();
  await page.clock.runFor(7000);
  await expect.poll(() => refreshCalls(host)).toEqual(ONE_REFRESH);
});

test('the bill: printed, then stale with lines in the cart or an order after it', async ({ page, bridge, host }) => {
  const floor = await seedFloor(host);
  const check = await openedCheck(bridge, 1);
  await sentOrder(bridge, check, [{ menu_item_id: floor.items['Künefe'], name: 'Künefe', unit_price: 140 }]);
  const root = await openCheck(page, bridge, check);
  const banner = root.getByText('Hesap fişi basıldıktan sonra sipariş değişti — fiş güncel değil, yeniden basın.');

  await root.getByRole('button', { name: 'Hesap Fişi' }).click();
  await expect(toast(page, 'Masa 1 hesap fişi basıldı.')).toBeVisible();
  await expect(banner).toHaveCount(0);

  await tile(page, floor.items['Çay']).click();
  await expect(banner).toBeVisible();
  await cart(page).getByRole('button', { name: 'Kaldır' }).click();
  await expect(banner).toHaveCount(0);

  await tile(page, floor.items['Çay']).click();
  await sendButton(page).click();
  await expect(toast(page, 'Sipariş mutfağa gönderildi · POS-0002')).toBeVisible();
  await expect(banner).toBeVisible();
  await root.getByRole('button', { name: 'Yeniden Bas' }).click();
  await expect(banner).toHaveCount(0);
  expect(await callsOf(host, 'pos_print_bill_preview')).toHaveLength(2);

  await host.failNext('pos_print_bill_preview', 'yazici baglanamadi: 127.0.0.1:9100');
  await root.getByRole('button', { name: 'Hesap Fişi' }).click();
  await expect(toast(page, 'Hesap fişi basılamadı: Yazıcıya ulaşılamıyor.')).toBeVisible();
});

test('a manager PIN typed wrong until PIN entry locks: the dialog says for how long, the field is emptied and keeps the keyboard', async ({
  page,
  bridge,
  host,
}) => {
  const [, cashier] = await seedStaff(bridge, [
    { name: 'Ayşe Yılmaz', pin: '0420', role: 'yonetici' },
    { name: 'Mehmet Kaya', pin: '1379', role: 'kasiyer' },
  ]);
  await bridge.invoke('pos_staff_login', { staffId: cashier.id, pin: '1379' });
  const floor = await seedFloor(host);
  await host.seed.settings({ void_alert_threshold: 50 });
  const check = await openedCheck(bridge, 1);
  await sentOrder(bridge, check, [{ menu_item_id: floor.items['Adana Kebap'], name: 'Adana Kebap', unit_price: 320 }]);
  const root = await openCheck(page, bridge, check);

  await root.getByRole('article', { name: 'POS-0001' }).getByRole('button', { name: 'Siparişi iptal et' }).click();
  const dialog = page.getByRole('dialog', { name: 'Siparişi İptal Et' });
  await dialog.getByRole('combobox', { name: 'Gerekçe' }).selectOption('yanlis_giris');
  const confirm = dialog.getByRole('button', { name: 'Evet, İptal Et' });
  await confirm.click();
  const pin = dialog.getByLabel("Yönetici PIN'i — bu tutar onay eşiğini aşıyor");
  await expect(pin).toBeFocused();
  for (const wrong of ['1111', '2222', '3333', '4444']) {
    await page.keyboard.type(wrong);
    await confirm.click();
    await expect(pin).toHaveValue('');
    await expect(pin).toBeFocused();
  }
  await page.keyboard.type('5555');
  await confirm.click();
  await expect(
    toast(page, 'İptal edilemedi: Çok fazla hatalı deneme — PIN girişi 30 sn kilitlendi. Süre dolunca tekrar deneyin.'),
  ).toBeVisible();
  await expect(pin).toHaveValue('');
  await expect(pin).toBeFocused();
  await dialog.screenshot({ path: test.info().outputPath('pin-locked.png') });

  // Once the lock has run out, the manager's digits go into a clean field and the void goes through.
  await host.setClock(new Date(Date.now() + 120_000).toISOString());
  await page.keyboard.type('0420');
  await confirm.click();
  await expect(toast(page, 'Sipariş iptal edildi')).toBeVisible();
  const sent = (await callsOf(host, 'pos_void_order')).map((v) => (v.args as { approverPin: string | null }).approverPin);
  expect(sent).toEqual([null, '1111', '2222', '3333', '4444', '5555', '0420']);
});

test('voiding above the threshold asks for a manager PIN and sends it; amending 3 to 2, the first try refused', async ({ page, bridge, host }) => {
  const [manager, cashier] = await seedStaff(bridge, [
    { name: 'Ayşe Yılmaz', pin: '0420', role: 'yonetici' },
    { name: 'Mehmet Kaya', pin: '1379', role: 'kasiyer' },
  ]);
  void manager;
  await bridge.invoke('pos_staff_login', { staffId: cashier.id, pin: '1379' });
  const floor = await seedFloor(host);
  await host.seed.settings({ void_alert_threshold: 50 });
  const check = await openedCheck(bridge, 1);
  await sentOrder(bridge, check, [{ menu_item_id: floor.items['Adana Kebap'], name: 'Adana Kebap', unit_price: 320 }]);
  await sentOrder(bridge, check, [{ menu_item_id: floor.items['Lahmacun'], name: 'Lahmacun', unit_price: 90, qty: 3 }]);
  const root = await openCheck(page, bridge, check);

  const first = root.getByRole('article', { name: 'POS-0001' });
  await first.getByRole('button', { name: 'Siparişi iptal et' }).click();
  const dialog = page.getByRole('dialog', { name: 'Siparişi İptal Et' });
  await expect(dialog.getByText('Bu siparişi iptal etmek istediğinize emin misiniz?')).toBeVisible();
  await expect(dialog.getByText('Sipariş stoğa geri eklenir. İptaller denetim raporunda kişi bazında görünür.')).toBeVisible();
  await dialog.getByRole('combobox', { name: 'Gerekçe' }).selectOption('hazirlandi_zayi');
  await expect(dialog.getByText('Ürün hazırlandığı için stoğa geri eklenmez (zayi).')).toBeVisible();
  await dialog.getByRole('button', { name: 'Evet, İptal Et' }).click();
  await expect(toast(page, 'İptal edilemedi: bu işlem için yönetici onayı gerekli')).toBeVisible();
  const pin = dialog.getByLabel("Yönetici PIN'i — bu tutar onay eşiğini aşıyor");
  await expect(pin).toHaveAttribute('placeholder', 'Yönetici PIN');
  await expect(dialog.getByText('Onaylayan yönetici kayda geçer.')).toBeVisible();
  // The refusal asks: the field takes the keyboard, and once more at a second press with it still empty.
  await expect(pin).toBeFocused();
  await dialog.getByRole('button', { name: 'Evet, İptal Et' }).click();
  await expect.poll(async () => (await callsOf(host, 'pos_void_order')).length).toBe(2);
  await expect(pin).toBeFocused();
  // A wrong PIN asks again the same way: the field, disabled while the call ran, is emptied and takes the keyboard.
  await page.keyboard.type('9999');
  await dialog.getByRole('button', { name: 'Evet, İptal Et' }).click();
  await expect(toast(page, 'İptal edilemedi: PIN hatalı. Tekrar deneyin.')).toBeVisible();
  await expect(pin).toHaveValue('');
  await expect(pin).toBeFocused();
  await page.keyboard.type('0420');
  await dialog.getByRole('button', { name: 'Evet, İptal Et' }).click();
  await expect(toast(page, 'Sipariş iptal edildi')).toBeVisible();
  await expect(dialog).toHaveCount(0);
  await expect(first.locator('.cc-order-head').getByText('İptal')).toBeVisible();
  const voids = await callsOf(host, 'pos_void_order');
  expect(voids.map((v) => v.args)).toEqual([
    { orderId: expect.any(Number), reason: 'hazirlandi_zayi', approverPin: null },
    { orderId: expect.any(Number), reason: 'hazirlandi_zayi', approverPin: null },
    { orderId: expect.any(Number), reason: 'hazirlandi_zayi', approverPin: '9999' },
    { orderId: expect.any(Number), reason: 'hazirlandi_zayi', approverPin: '0420' },
  ]);

  const second = root.getByRole('article', { name: 'POS-0002' });
  await second.getByRole('button', { name: 'Kalemi düzelt / iptal et / taşı: Lahmacun' }).click();
  const amend = page.getByRole('dialog', { name: 'Kalem düzelt' });
  await expect(amend.getByRole('radio')).toHaveText(['İptal', '1', '2']);
  await expect(amend.getByRole('radio', { name: '2' })).toHaveAttribute('aria-checked', 'true');
  await expect(amend.getByText('Mutfağa DEĞİŞİKLİK fişi basılacak.')).toBeVisible();
  // A refused amendment is named, the dialog stays with its choice and the line as it was, and the press works again.
  await host.failNext('pos_amend_order_item', 'database is locked');
  await amend.getByRole('button', { name: 'Adedi 2 yap' }).click();
  await expect(toast(page, 'Düzeltilemedi: ')).toBeVisible();
  await expect(amend.getByRole('radio', { name: '2' })).toHaveAttribute('aria-checked', 'true');
  await expect(second.getByRole('listitem')).toHaveText([/3×\s*Lahmacun/]);
  await amend.getByRole('button', { name: 'Adedi 2 yap' }).click();
  await expect(toast(page, 'Adet 2 yapıldı')).toBeVisible();
  await expect(second.getByRole('listitem')).toHaveText([/2×\s*Lahmacun\s*180,00 ₺/]);
  const amended = await callsOf(host, 'pos_amend_order_item');
  expect(amended.map((c) => c.args)).toEqual([amended[0].args, amended[0].args]);
  expect(amended[1].args).toMatchObject({ newQty: 2, reason: 'musteri_vazgecti' });
});

test('details: only the waiter sends one call; a failing guest step is named and the dialog stays', async ({ page, bridge, host }) => {
  const [manager] = await seedStaff(bridge, [{ name: 'Ayşe Yılmaz', pin: '0420', role: 'yonetici' }]);
  await bridge.invoke('pos_staff_login', { staffId: manager.id, pin: '0420' });
  await seedFloor(host);
  const check = await openedCheck(bridge, 1, 4);
  const root = await openCheck(page, bridge, check);
  await expect(root.getByText('4 kişi')).toBeVisible();

  await host.clearLog();
  await root.getByRole('button', { name: 'Detay' }).click();
  const dialog = page.getByRole('dialog', { name: 'Masa 1 — Detay' });
  await dialog.getByRole('combobox', { name: 'Sorumlu garson' }).selectOption({ label: 'Ayşe Yılmaz' });
  await dialog.getByRole('button', { name: 'Kaydet' }).click();
  await expect(toast(page, 'Masa detayı güncellendi.')).toBeVisible();
  await expect(dialog).toHaveCount(0);
  expect(await commandsAmong(host, ['pos_set_session_note', 'pos_update_session_guests', 'pos_assign_session_waiter'])).toEqual([
    'pos_assign_session_waiter',
  ]);
  await expect(root.locator('.cp-sub')).toContainText('4 kişi · Ayşe Yılmaz');

  await root.getByRole('button', { name: 'Detay' }).click();
  await dialog.getByRole('textbox', { name: 'Not (alerji, doğum günü, "hesap ayrı"…)' }).fill(`  ${MARKUP}  `);
  await dialog.getByLabel('Hatırlatma (isteğe bağlı) — gün').fill('01.05.2030');
  await dialog.getByLabel('Hatırlatma (isteğe bağlı) — saat').selectOption('20');
  await dialog.getByLabel('Hatırlatma (isteğe bağlı) — dakika').selectOption('15');
  await dialog.getByRole('spinbutton', { name: 'Misafir sayısı' }).fill('6');
  await host.failNext('pos_update_session_guests', 'misafir sayısı kaydedilemedi');
  await dialog.getByRole('button', { name: 'Kaydet' }).click();
  await expect(toast(page, 'Kısmen güncellendi — kaydedilemeyenler: kişi sayısı: misafir sayısı kaydedilemedi')).toBeVisible();
  await expect(dialog).toBeVisible();
  const [note] = await callsOf(host, 'pos_set_session_note');
  expect(note.args).toEqual({ sessionId: check, note: MARKUP, remindAt: '2030-05-01T17:15:00+00:00' });
  await dialog.getByRole('button', { name: 'Vazgeç' }).click();
  const banner = root.getByRole('button', { name: new RegExp('Hatırlatma') });
  await expect(banner).toContainText(MARKUP);
  await expect(banner).toContainText('Hatırlatma · 01.05.2030 20:15');
  await expect(root.locator('.cp-note img, .cp-note b')).toHaveCount(0);
});

test('with the day closed sending and closing are refused here, a reprint still prints', async ({ page, bridge, host }) => {
  const floor = await seedFloor(host);
  const check = await openedCheck(bridge, 1);
  await sentOrder(bridge, check, [{ menu_item_id: floor.items['Lahmacun'], name: 'Lahmacun', unit_price: 90 }]);
  // The day ends with the check carried over, still open.
  await bridge.invoke('pos_day_close_carry', { countedCash: 0, note: null, approverPin: null });
  const root = await openCheck(page, bridge, check);
  await expect(root.getByText('Gün kapalı — sipariş ve tahsilat için önce günü açın.')).toBeVisible();

  await cart(page).getByRole('button', { name: 'Hesap / Kapat' }).click();
  await expect(toast(page, 'Gün kapalı — hesabı kapatmak için önce günü açın.')).toBeVisible();
  await tile(page, floor.items['Çay']).click();
  await host.clearLog();
  await sendButton(page).click();
  await expect(toast(page, 'Gün kapalı — sipariş göndermek için önce günü açın.')).toBeVisible();
  expect(await callsOf(host, 'pos_send_order')).toEqual([]);

  await root.getByRole('article', { name: 'POS-0001' }).getByRole('button', { name: 'Fişi tekrar bas (SURET)' }).click();
  await expect(toast(page, 'Fiş tekrar basıldı (SURET).')).toBeVisible();
});

test('leaving with unsent lines asks first; the page is reachable by finger and keyboard; a bad address', async ({ page, bridge, host }) => {
  const floor = await seedFloor(host);
  const check = await openedCheck(bridge, 1);
  await sentOrder(bridge, check, [{ menu_item_id: floor.items['Lahmacun'], name: 'Lahmacun', unit_price: 90 }]);
  const root = await openCheck(page, bridge, check);
  await expectTouchTargets(root.locator('.cp-head'));
  await expectTouchTargets(root.getByRole('region', { name: 'Adisyon', exact: true }));
  await expectTouchTargets(cart(page));
  await expectTabReachesAll(page, root.locator('.cp-head'));

  await tile(page, floor.items['Çay']).click();
  await tile(page, floor.items['Çay']).click();
  await root.getByRole('button', { name: 'Masalara dön', exact: true }).click();
  const leave = page.getByRole('dialog', { name: 'Gönderilmemiş Kalemler' });
  await expect(leave.getByText('Sepette mutfağa gönderilmemiş 2 kalem var.')).toBeVisible();
  await leave.getByRole('button', { name: 'Kal', exact: true }).click();
  await expect(page).toHaveURL(`${bridge.url}/pos/${check}`);
  await root.getByRole('button', { name: 'Masalara dön', exact: true }).click();
  await leave.getByRole('button', { name: 'Çık (kalemleri sil)' }).click();
  await expect(page).toHaveURL(`${bridge.url}/pos/masalar`);
  expect(await page.evaluate((k) => localStorage.getItem(k), `dnv.cart.local.${check}`)).toBeNull();

  await page.goto(`${bridge.url}/pos/abc`);
  await expect(page.getByText('Adisyon bulunamadı')).toBeVisible();
  await expect(page.getByText('Geçersiz adisyon numarası')).toBeVisible();
  await page.getByRole('button', { name: 'Masalara Dön', exact: true }).click();
  await expect(page).toHaveURL(`${bridge.url}/pos/masalar`);
});

test('"Hesap / Kapat" closes the check in cash with a tip: the drawer opens, back on the map', async ({
  page,
  bridge,
  host,
  printer,
}) => {
  const floor = await seedFloor(host);
  await host.seed.settings({ cash_rounding: 0.5 });
  await host.seed.config({ printerPort: printer.port });
  const check = await openedCheck(bridge, 5);
  await sentOrder(bridge, check, [
    { menu_item_id: floor.items['Adana Kebap'], name: 'Adana Kebap', unit_price: 320 },
    { menu_item_id: floor.items['Ayran'], name: 'Ayran', unit_price: 40 },
  ]);
  await openCheck(page, bridge, check);

  await host.clearLog();
  await cart(page).getByRole('button', { name: 'Hesap / Kapat' }).click();
  const dialog = page.getByRole('dialog', { name: 'Adisyonu Kapat' });
  await expect(dialog.getByText('Masa 5 · 1 sipariş')).toBeVisible();
  await dialog.getByRole('radiogroup', { name: 'Bahşiş' }).getByRole('radio', { name: '%10' }).click();
  await dialog.getByRole('button', { name: 'Tam (396,00 ₺)' }).click();
  await dialog.locator('.zv-co-main').click();

  await expect(toast(page, 'Masa 5 adisyonu kapatıldı, fiş basıldı')).toBeVisible();
  await expect(page).toHaveURL(/\/pos\/masalar$/);
  const writes = await commandsAmong(host, ['pos_set_session_tip', 'pos_close_session', 'pos_open_drawer']);
  expect(writes).toEqual(['pos_set_session_tip', 'pos_close_session', 'pos_open_drawer']);
  const [tip] = await callsOf(host, 'pos_set_session_tip');
  expect(tip.args).toEqual({ sessionId: check, tip: 36 });
  const [close] = await callsOf(host, 'pos_close_session');
  expect(close.args).toMatchObject({ sessionId: check, paymentMethod: 'nakit' });
  // The kitchen ticket of the order went to the same printer first.
  const [, bill, drawer] = await printer.waitForJobs(3);
  expect(bill.toString('latin1')).toContain('Adana Kebap');
  expect(drawer.includes(Buffer.from([0x1b, 0x70, 0x00, 0x19, 0xfa]))).toBe(true);
});

test('a closed check offers the refund of its orders; the refund goes through and the check is read again', async ({ page, bridge, host }) => {
  const floor = await seedFloor(host);
  const check = await openedCheck(bridge, 2);
  await sentOrder(bridge, check, [{ menu_item_id: floor.items['Künefe'], name: 'Künefe', unit_price: 140 }]);
  await closeCheck(bridge, check);
  await page.goto(`${bridge.url}/pos/${check}`);
  await page.getByRole('article', { name: 'POS-0001' }).getByRole('button', { name: 'İade (para iadesi)' }).click();
  const dialog = page.getByRole('dialog', { name: 'POS-0001 — İade' });
  await dialog.getByPlaceholder('örn. müşteri şikayeti, yanlış ürün').fill('soğuk geldi');
  await host.clearLog();
  await dialog.getByRole('button', { name: 'İadeyi Onayla' }).click();
  await expect(toast(page, 'İade işlendi: 140,00 ₺. Kalan: 0,00 ₺')).toBeVisible();
  await expect(dialog).toBeHidden();
  const [refund] = await callsOf(host, 'pos_refund_order');
  expect(refund.args).toMatchObject({ input: { full: true, method: 'nakit', reason: 'soğuk geldi' } });
  await expect.poll(async () => (await callsOf(host, 'pos_get_session')).length).toBeGreaterThan(0);
});

test('one product grid for every check: kept from table to table, it follows a changed menu, starts without the last search and adds to the check on screen', async ({
  page,
  bridge,
  host,
}) => {
  const floor = await seedFloor(host);
  const first = await openedCheck(bridge, 1);
  const root = await openCheck(page, bridge, first);
  const search = root.getByRole('searchbox', { name: 'Ürün ara' });
  // Marked on this page, to be found again on the next one.
  await tile(page, floor.items['Lahmacun']).evaluate((el) => el.setAttribute('data-seen-before', ''));
  await tile(page, floor.items['Lahmacun']).click();
  await sendButton(page).click();
  await expect(root.getByRole('region', { name: 'Adisyon', exact: true })).toContainText('Lahmacun');

  // A product added to the menu meanwhile.
  const { items } = await host.seed.menu([{ name: 'Tatlılar', station: 'kitchen', sort_order: 3, items: [{ name: 'Baklava', price: 120 }] }]);
  const baklava = items[0].id;

  /** Back to the map, and a tap that opens the table's check: its id. */
  async function openFromMap(tableNo: string): Promise<number> {
    // Within the page, as a waiter goes: a load of the page would build everything afresh.
    await root.getByRole('button', { name: 'Masalara dön', exact: true }).click();
    await expect(page.getByRole('heading', { name: 'Masalar', exact: true })).toBeVisible();
    await card(page, tableNo).click();
    await page.getByRole('dialog', { name: `Masa ${tableNo}` }).getByRole('button', { name: 'Masayı Aç' }).click();
    await expect(page.getByRole('heading', { name: `Masa ${tableNo}` })).toBeVisible();
    await expect(page).toHaveURL(/\/pos\/\d+$/);
    return Number(new URL(page.url()).pathname.split('/').pop());
  }

  // The same tiles, not built again, and the new product once the menu is read.
  const second = await openFromMap('2');
  await expect(tile(page, floor.items['Lahmacun'])).toHaveAttribute('data-seen-before', '');
  await expect(tile(page, baklava)).toContainText('Baklava');
  await search.fill('bak');
  await expect(root.locator('.zv-picker-body [data-product-id]')).toHaveCount(1);
  await tile(page, baklava).click();
  await sendButton(page).click();
  await expect(root.getByRole('region', { name: 'Adisyon', exact: true })).toContainText('Baklava');
  await search.fill('ayr');

  // The next table starts on the whole menu.
  const third = await openFromMap('3');
  await expect(search).toHaveValue('');
  await expect(tile(page, floor.items['Çay'])).toBeVisible();
  await tile(page, floor.items['Çay']).click();
  await sendButton(page).click();

  type Check = { orders: { items: { name_snapshot: string }[] }[] };
  const names = async (id: number) =>
    (await bridge.invoke<Check>('pos_get_session', { sessionId: id })).orders.flatMap((o) => o.items.map((i) => i.name_snapshot));
  await expect.poll(() => names(third)).toEqual(['Çay']);
  await expect.poll(() => names(first)).toEqual(['Lahmacun']);
  await expect.poll(() => names(second)).toEqual(['Baklava']);
});
