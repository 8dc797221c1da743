// The checkout dialog on the checkout harness (the table check page's "Hesap / Kapat" around it) over checks
// sent through the real commands: a close in each method, the cash rounding and the drawer on a loopback
// printer, QR payments and the QR lock, accounts and their credit limit, split payment, the card terminals
// of two businesses, the stamp card through the cloud stand-in, failures, and reach by finger and keyboard.
import { expect, test } from './fixtures';
import {
  calls,
  collectionDialog,
  DRAWER_KICK,
  expectBackOnMap,
  footerError,
  mainButton,
  openCheckout,
  preview,
  seedCheck,
  writes,
} from './checkout-tools';
import { expectTouchTargets } from './page-tools';

test('main road: cash at a 0.50 step with 10 % service and tip, the exact amount and the change; the bill and the drawer on the printer', async ({
  page,
  bridge,
  host,
  harness,
  printer,
}) => {
  await host.seed.settings({ cash_rounding: 0.5 });
  const sessionId = await seedCheck(bridge, host, [
    { name: 'Adana Kebap', unit_price: 320, qty: 1 },
    { name: 'Ayran', unit_price: 40, qty: 1 },
  ]);
  await host.seed.config({ printerPort: printer.port });
  const dialog = await openCheckout(page, harness, sessionId);
  await expect(dialog.getByText('Masa 5 · 1 sipariş')).toBeVisible();
  await expect(preview(dialog)).toContainText('Adana Kebap');
  await expect(dialog.getByText('48 sütun')).toBeVisible();

  await dialog.getByRole('button', { name: '%10', exact: true }).click();
  await expect(dialog.getByText('Servis Ücreti (%10)')).toBeVisible();
  await dialog.getByRole('radiogroup', { name: 'Bahşiş' }).getByRole('radio', { name: '%10' }).click();
  // 360 + 36 service = 396; the tip is 10 % of the total, 39.60; cash due 396.00 (on the step) + 39.60.
  await expect(dialog.locator('.zv-co-totals')).toContainText('TOPLAM396,00 ₺');
  await expect(dialog.getByText('+39,60 ₺')).toBeVisible();
  await expect(dialog.getByText('Bahşiş ciroya ve KDV matrahına GİRMEZ; tahsilat olarak kaydedilir (kasadan alınacak toplam: 435,60 ₺).')).toBeVisible();

  await dialog.getByRole('button', { name: 'Tam (435,60 ₺)' }).click();
  await expect(dialog.getByLabel('Alınan Nakit')).toHaveValue('435,60');
  await expect(dialog.locator('.zv-co-change')).toContainText('Para Üstü 0,00 ₺');
  await dialog.getByRole('button', { name: '+50', exact: true }).click();
  await expect(dialog.locator('.zv-co-change')).toContainText('Para Üstü 50,00 ₺');

  await host.clearLog();
  await mainButton(dialog).click();
  await expect(page.getByText('Masa 5 adisyonu kapatıldı, fiş basıldı')).toBeVisible();
  await expectBackOnMap(page);

  expect(await writes(host)).toEqual(['pos_set_session_tip', 'pos_close_session', 'pos_open_drawer']);
  const [tip] = await calls(host, 'pos_set_session_tip');
  expect(tip.args).toEqual({ sessionId, tip: 39.6 });
  const [close] = await calls(host, 'pos_close_session');
  expect(close.args).toEqual({
    sessionId,
    serviceCharge: 36,
    paymentMethod: 'nakit',
    mealCardProvider: null,
    accountId: null,
    force: false,
    approverPin: null,
  });
  const [bill, drawer] = await printer.waitForJobs(2);
  expect(bill.toString('latin1')).toContain('Adana Kebap');
  expect(drawer.includes(DRAWER_KICK)).toBe(true);
  const closed = await bridge.invoke<{ status: string; total: number }>('pos_get_session', { sessionId });
  expect(closed).toMatchObject({ status: 'closed', total: 396 });
});

test('a remaining amount off the cash step: rounded for cash with the recorded amount noted, unrounded for card', async ({
  page,
  bridge,
  host,
  harness,
}) => {
  await host.seed.settings({ cash_rounding: 0.5 });
  const sessionId = await seedCheck(bridge, host, [{ name: 'Mercimek Çorbası', unit_price: 47.3 }]);
  const dialog = await openCheckout(page, harness, sessionId);
  await expect(dialog.getByRole('button', { name: 'Tam (47,50 ₺)' })).toBeVisible();
  await expect(dialog.getByText('Nakit yuvarlama (0,50 ₺) uygulandı — kayıtlı tutar 47,30 ₺.')).toBeVisible();
  await dialog.getByLabel('Alınan Nakit').fill('40');
  await expect(dialog.getByText('Eksik 7,50 ₺')).toBeVisible();
  await expect(dialog.getByText('Alınan tutar yetersiz.')).toBeVisible();

  await dialog.getByRole('radio', { name: 'Kart', exact: true }).click();
  await expect(dialog.getByText(/Nakit yuvarlama/)).toHaveCount(0);
  await dialog.getByRole('radio', { name: 'Nakit', exact: true }).click();
  await expect(dialog.getByLabel('Alınan Nakit'), 'the amount received resets when the method leaves cash').toHaveValue('');
});

test('"Havale/QR" closes as card takings with two businesses: no drawer, no terminal collection', async ({ page, bridge, host, harness }) => {
  await host.seed.businesses([{ name: 'Tatlı Köşesi', short_code: 'TK', color: '#b45309' }]);
  const sessionId = await seedCheck(bridge, host, [{ name: 'Lahmacun', unit_price: 120 }]);
  const dialog = await openCheckout(page, harness, sessionId);
  await dialog.getByRole('radio', { name: 'Havale/QR' }).click();
  await expect(mainButton(dialog)).toHaveText('Adisyonu Kapat ve Bas');
  await host.clearLog();
  await mainButton(dialog).click();
  await expectBackOnMap(page);
  expect(await writes(host)).toEqual(['pos_set_session_tip', 'pos_close_session']);
  const [close] = await calls(host, 'pos_close_session');
  expect(close.args).toMatchObject({ paymentMethod: 'kart', mealCardProvider: null, accountId: null });
});

test('a check paid by QR: the web orders, what QR and interim payments covered, the note, and a close with nothing left', async ({
  page,
  bridge,
  host,
  harness,
}) => {
  const sessionId = await seedCheck(bridge, host, [{ name: 'İskender', unit_price: 100 }]);
  await bridge.invoke('pos_add_session_payment', {
    sessionId,
    method: 'nakit',
    amount: 30,
    mealCardProvider: null,
    txnRef: null,
    slipNo: null,
    last4: null,
    idemUid: 'ara-1',
  });
  await host.seed.qrTable({
    table_id: 5,
    online_paid: 50,
    remote_orders: [{ order_no: 7, source: 'qr', items: [{ name_snapshot: 'Künefe', unit_price: 50 }] }],
  });
  let dialog = await openCheckout(page, harness, sessionId);
  const totals = dialog.locator('.zv-co-totals');
  await expect(totals).toContainText('Web/Garson Siparişleri50,00 ₺');
  await expect(totals).toContainText('TOPLAM150,00 ₺');
  await expect(totals).toContainText('QR / Online ödendi− 50,00 ₺');
  await expect(totals).toContainText('Ara tahsilat (önceden alındı)− 30,00 ₺');
  await expect(totals).toContainText('KALAN (kasadan)70,00 ₺');
  // 10 % service on the local orders only; the remote orders carry none.
  await dialog.getByRole('button', { name: '%10', exact: true }).click();
  await expect(totals).toContainText('Servis Ücreti (%10)10,00 ₺');
  await expect(totals).toContainText('TOPLAM160,00 ₺');
  await dialog.getByRole('button', { name: 'Vazgeç', exact: true }).click();
  await expect(dialog).toBeHidden();

  const paidByQr = await seedCheck(bridge, host, [{ name: 'Pide', unit_price: 90 }], 6);
  await host.seed.qrTable({ table_id: 6, online_paid: 90 });
  dialog = await openCheckout(page, harness, paidByQr);
  await expect(dialog.locator('.zv-co-totals')).toContainText('KALAN (kasadan)0,00 ₺');
  await expect(dialog.getByText("Hesabın tamamı QR'dan ödendi — kasadan tahsilat yapmayın.")).toBeVisible();
  await dialog.getByRole('radio', { name: 'Kart', exact: true }).click();
  await mainButton(dialog).click();
  await expectBackOnMap(page);
  const [close] = await calls(host, 'pos_close_session');
  expect(close.args).toMatchObject({ paymentMethod: 'kart', serviceCharge: 0 });
});

test('an account: "Ekle" makes and chooses one; over the limit the credit box comes before any close; a refused PIN brings it back empty', async ({
  page,
  bridge,
  host,
  harness,
}) => {
  const [manager, cashier] = await host.seed.cashiers([
    { name: 'Müdür Ayşe', pin: '4321', role: 'yonetici' },
    { name: 'Kasa Mehmet', pin: '1111', role: 'kasiyer' },
  ]);
  await bridge.invoke('pos_staff_login', { staffId: manager.id, pin: '4321' });
  const ahmet = await bridge.invoke<{ local_id: number }>('pos_ar_create_account', { input: { name: '<i>Ahmet</i> Usta' } });
  await bridge.invoke('pos_ar_set_credit_limit', { accountId: ahmet.local_id, limit: 150 });
  await bridge.invoke('pos_ar_record_debit', { accountId: ahmet.local_id, amount: 80, note: 'devir' });
  await bridge.invoke('pos_staff_login', { staffId: cashier.id, pin: '1111' });
  const sessionId = await seedCheck(bridge, host, [{ name: 'Kuzu Tandır', unit_price: 100 }]);

  const dialog = await openCheckout(page, harness, sessionId);
  await dialog.getByRole('radio', { name: 'Cari (Veresiye)' }).click();
  await expect(dialog.getByText('Borç bu cari karta yazılır —')).toBeVisible();
  const chip = dialog.getByRole('radio', { name: '<i>Ahmet</i> Usta (80,00 ₺)' });
  await expect(chip, 'the only account is taken').toBeChecked();
  await expect(chip).toHaveAttribute('title', 'Bakiye: 80,00 ₺ borç');

  await dialog.getByPlaceholder('Yeni cari (örn. Ahmet Usta)').fill('  Yeni Cari Ltd ');
  await dialog.getByRole('button', { name: 'Ekle' }).click();
  await expect(dialog.getByRole('radio', { name: 'Yeni Cari Ltd' })).toBeChecked();
  await expect(dialog.getByRole('radio', { name: 'Yeni Cari Ltd' })).toHaveAttribute('title', 'Bakiye yok');
  expect((await calls(host, 'pos_ar_create_account')).at(-1)!.args).toEqual({ input: { name: 'Yeni Cari Ltd' } });

  await chip.click();
  await host.clearLog();
  await mainButton(dialog).click();
  const box = dialog.getByRole('group', { name: 'Kredi limiti onayı' });
  await expect(box).toContainText("Bu tutar cariye yazılırsa kredi limiti aşılıyor. Devam için yönetici PIN'i gerekli.");
  expect(await writes(host)).toEqual(['pos_ar_would_exceed_limit']);
  const approve = box.getByRole('button', { name: 'Yönetici Onayıyla Yaz' });
  await expect(approve).toBeDisabled();
  await expect(box.getByPlaceholder('Yönetici PIN')).toBeFocused();

  await box.getByPlaceholder('Yönetici PIN').fill('9999');
  await approve.click();
  // A wrong PIN is told as everywhere else, and the box asks again.
  await expect(page.getByText('Kapatma hatası: PIN hatalı. Tekrar deneyin.')).toBeVisible();
  await expect(box.getByPlaceholder('Yönetici PIN')).toHaveValue('');
  await expect(box.getByPlaceholder('Yönetici PIN')).toBeFocused();
  const [refused] = await calls(host, 'pos_close_session');
  expect(refused.args).toMatchObject({ paymentMethod: 'account', accountId: ahmet.local_id, approverPin: '9999' });

  await box.getByPlaceholder('Yönetici PIN').fill('4321');
  await box.getByRole('button', { name: 'Yönetici Onayıyla Yaz' }).click();
  await expectBackOnMap(page);
  const closes = await calls(host, 'pos_close_session');
  expect(closes.at(-1)!.args).toMatchObject({ paymentMethod: 'account', accountId: ahmet.local_id, approverPin: '4321' });
  expect(await calls(host, 'pos_open_drawer')).toEqual([]);
  const [account] = (await bridge.invoke<{ local_id: number; balance: number }[]>('pos_ar_list_accounts')).filter((a) => a.local_id === ahmet.local_id);
  expect(account.balance).toBe(180);
});

test('a check a guest is paying by QR: refused locally until ticked, then sent with force; a late preview never replaces a newer one', async ({
  page,
  bridge,
  host,
  harness,
}) => {
  const sessionId = await seedCheck(bridge, host, [{ name: 'Beyti', unit_price: 200 }]);
  await host.seed.qrTable({ table_id: 5, payment_lock: true });
  // The first preview (no service) is held until the second (10 % service) has answered.
  let release: () => void = () => {};
  const held = new Promise<void>((resolve) => (release = resolve));
  let previews = 0;
  await page.route('**/invoke/pos_preview_receipt', async (route) => {
    previews += 1;
    if (previews === 1) {
      await held;
      await route.fulfill({ contentType: 'application/json', body: JSON.stringify({ ok: true, value: { kind: 'bill', text: 'ESKİ ÖNİZLEME' } }) });
    } else {
      await route.continue();
    }
  });
  const dialog = await openCheckout(page, harness, sessionId);
  await expect(dialog.getByText('Önizleme hazırlanıyor…')).toBeVisible();
  await dialog.getByRole('button', { name: '%10', exact: true }).click();
  await expect(preview(dialog)).toContainText('Beyti');
  const late = page.waitForResponse((r) => r.url().endsWith('/invoke/pos_preview_receipt') && previews === 2);
  release();
  await late;
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  await expect(preview(dialog)).toContainText('Beyti');
  await expect(preview(dialog)).not.toContainText('ESKİ ÖNİZLEME');

  await mainButton(dialog).click();
  await expect(footerError(dialog)).toHaveText(
    "Müşteri şu anda QR'dan ödeme yapıyor. Birkaç saniye bekleyip yenileyin — yine de kapatacaksanız aşağıdaki kutuyu işaretleyin.",
  );
  expect(await calls(host, 'pos_close_session')).toEqual([]);
  await dialog.getByRole('checkbox').check();
  await mainButton(dialog).click();
  // The system still holds a fresh lock; what matters here is that the close asked with force.
  await expect(footerError(dialog)).toContainText('QR ödeme kilidi kapanışı engelledi');
  const [close] = await calls(host, 'pos_close_session');
  expect(close.args).toMatchObject({ force: true, serviceCharge: 20 });
});

test('split: an account part and a meal-card part close together without the drawer', async ({ page, bridge, host, harness }) => {
  const account = await bridge.invoke<{ local_id: number }>('pos_ar_create_account', { input: { name: 'Ofis' } });
  const sessionId = await seedCheck(bridge, host, [{ name: 'Karışık Izgara', unit_price: 100 }]);
  const dialog = await openCheckout(page, harness, sessionId);
  await dialog.getByRole('radio', { name: 'Hesabı Böl' }).click();
  const parts = dialog.locator('.zv-split-part');
  await expect(parts).toHaveCount(2);
  await expect(dialog.getByRole('status').filter({ hasText: 'Dengeli' })).toBeVisible();
  await parts.nth(0).getByRole('radio', { name: 'Cari (Veresiye)' }).click();
  await expect(parts.nth(0).getByRole('radio', { name: 'Ofis' }), 'the only account is taken').toBeChecked();
  await parts.nth(1).getByRole('radio', { name: 'Yemek Kartı' }).click();
  await expect(parts.nth(1).getByRole('radio', { name: 'Multinet' })).toBeChecked();
  await parts.nth(1).getByRole('radio', { name: 'Edenred/Ticket' }).click();

  // By hand: 60 + 50 is 10 too much, and the close refuses it.
  await parts.nth(0).getByRole('button', { name: 'Parça 1 tutarı 50,00 ₺' }).click();
  const pad = page.getByRole('dialog', { name: 'Parça Tutarı' });
  await pad.getByRole('button', { name: '6', exact: true }).click();
  await pad.getByRole('button', { name: '0', exact: true }).click();
  await pad.getByRole('button', { name: 'Onayla' }).click();
  await expect(dialog.getByText('Fazla: 10,00 ₺')).toBeVisible();
  await expect(mainButton(dialog)).toBeDisabled();
  await parts.nth(0).getByRole('button', { name: 'Parça 1 tutarı 60,00 ₺' }).click();
  await pad.getByRole('button', { name: '5', exact: true }).click();
  await pad.getByRole('button', { name: '0', exact: true }).click();
  await pad.getByRole('button', { name: 'Onayla' }).click();

  await host.clearLog();
  await mainButton(dialog).click();
  await expectBackOnMap(page);
  expect(await writes(host)).toEqual(['pos_ar_would_exceed_limit', 'pos_set_session_tip', 'pos_close_session_split']);
  const [close] = await calls(host, 'pos_close_session_split');
  expect(close.args).toEqual({
    sessionId,
    serviceCharge: 0,
    splits: [
      { method: 'account', amount: 50, meal_card_provider: null, items: [], account_id: account.local_id },
      { method: 'meal_card', amount: 50, meal_card_provider: 'edenred', items: [], account_id: null },
    ],
    force: false,
    approverPin: null,
  });
});

test('split by items with a 10 % service: the first press scales the parts, the second closes; a cash part opens the drawer', async ({
  page,
  bridge,
  host,
  harness,
}) => {
  const sessionId = await seedCheck(bridge, host, [
    { name: 'Adana Dürüm', unit_price: 30, qty: 2 },
    { name: 'Şalgam', unit_price: 30, qty: 1 },
  ]);
  const dialog = await openCheckout(page, harness, sessionId);
  await dialog.getByRole('button', { name: '%10', exact: true }).click();
  await dialog.getByRole('radio', { name: 'Hesabı Böl' }).click();
  await dialog.getByRole('button', { name: 'Kalem seç' }).click();
  const adana = dialog.locator('.zv-split-item').filter({ hasText: 'Adana Dürüm' });
  const salgam = dialog.locator('.zv-split-item').filter({ hasText: 'Şalgam' });
  await adana.click();
  await expect(adana).toContainText('(1/2)');
  await adana.click();
  await expect(adana).toContainText('(2/2)');
  await expect(adana).toContainText('60,00 ₺');
  await dialog.getByRole('radiogroup', { name: 'Kalemleri şu parçaya yaz:' }).getByRole('radio', { name: '2' }).click();
  await adana.click();
  await expect(adana, 'part 1 holds both').toContainText('(2/2)');
  await salgam.click();
  await expect(dialog.getByText('Kalan: 9,00 ₺')).toBeVisible();

  await mainButton(dialog).click();
  await expect(footerError(dialog)).toHaveText("Tutarlar kalan hesaba (99,00 ₺) göre güncellendi — kontrol edip tekrar Kapat'a basın.");
  await expect(dialog.getByText('Dengeli')).toBeVisible();
  await expect(dialog.getByRole('button', { name: 'Parça 1 tutarı 64,50 ₺' })).toBeDisabled();
  expect(await calls(host, 'pos_close_session_split')).toEqual([]);
  await mainButton(dialog).click();
  await expectBackOnMap(page);
  const [close] = await calls(host, 'pos_close_session_split');
  const items = (await bridge.invoke<{ orders: { items: { local_id: number; name_snapshot: string }[] }[] }>('pos_get_session', { sessionId })).orders[0]
    .items;
  const id = (name: string) => items.find((i) => i.name_snapshot === name)!.local_id;
  expect(close.args).toMatchObject({
    serviceCharge: 9,
    splits: [
      { method: 'nakit', amount: 64.5, items: [{ item_local_id: id('Adana Dürüm'), qty: 2 }] },
      { method: 'kart', amount: 34.5, items: [{ item_local_id: id('Şalgam'), qty: 1 }] },
    ],
  });
  await expect.poll(async () => (await calls(host, 'pos_open_drawer')).length).toBe(1);
});

/** A check with a kebab of the main business and a dessert of a second one, both sent from the menu. */
async function twoBusinessCheck(bridge: Parameters<typeof seedCheck>[0], host: Parameters<typeof seedCheck>[1], second: { name: string; short_code: string }) {
  const [other] = await host.seed.businesses([{ ...second, color: '#1d4ed8' }]);
  const { items } = await host.seed.menu([
    { name: 'Izgaralar', station: 'kitchen', sort_order: 1, items: [{ name: 'Kebap', price: 60 }] },
    { name: 'Tatlılar', station: 'kitchen', sort_order: 2, items: [{ name: 'Baklava', price: 30, business_id: other.id }] },
  ]);
  const sessionId = await seedCheck(bridge, host, [
    { name: 'Kebap', unit_price: 60, menu_item_id: items[0].id },
    { name: 'Baklava', unit_price: 30, menu_item_id: items[1].id },
  ]);
  return { sessionId, other };
}

const uidOf = (call: { answer: unknown }) => (call.answer as { ok: true; value: { uid: string } }).value.uid;

test('card over two businesses: one leg at a time; put off, closed and reopened it keeps its confirmation; the last confirmation closes at once', async ({
  page,
  bridge,
  host,
  harness,
}) => {
  const { sessionId, other } = await twoBusinessCheck(bridge, host, { name: 'Tatlı Köşesi', short_code: 'TK' });
  const dialog = await openCheckout(page, harness, sessionId);
  await dialog.getByRole('radio', { name: 'Kart', exact: true }).click();
  await expect(mainButton(dialog)).toHaveText('Kart Çekimine Geç');

  await mainButton(dialog).click();
  const cards = collectionDialog(page);
  await expect(cards).toContainText('0 / 2 çekim tamam');
  await expect(cards).toContainText('Toplam 90,00 ₺');
  await expect(cards).toContainText('Bu siparişte İşletme 1 ve Tatlı Köşesi ürünleri bulunuyor.');
  await expect(cards).toContainText('İşletme 1 ürünleri için İşletme 1 POS cihazından ödeme alınmalıdır.');
  const [open] = await calls(host, 'pos_payment_intent_open_session');
  expect(open.args).toEqual({ sessionLocalId: sessionId, cardTotal: 90 });
  const uid = uidOf(open);
  expect(await calls(host, 'pos_close_session')).toEqual([]);

  await cards.getByRole('button', { name: 'Çektim (İşletme 1)' }).click();
  await expect(cards).toContainText('1 / 2 çekim tamam');
  await expect(cards.getByText('Çekildi')).toBeVisible();
  await cards.getByRole('button', { name: 'Sonra' }).click();
  await expect(cards).toBeHidden();
  await expect(dialog.getByRole('button', { name: /1 işletmenin POS çekimi onaylanmadı/ })).toBeVisible();
  await expect(mainButton(dialog)).toHaveText('POS Çekimlerini Tamamla');

  await dialog.getByRole('button', { name: 'Vazgeç', exact: true }).click();
  await expect(dialog).toBeHidden();
  expect(await calls(host, 'pos_payment_intent_cancel'), 'a confirmed charge is never cancelled').toEqual([]);

  await page.getByRole('button', { name: 'Hesap / Kapat' }).click();
  await expect(cards).toContainText('1 / 2 çekim tamam');
  const [active] = await calls(host, 'pos_payment_intent_active');
  expect(active.args).toEqual({ scope: 'session', sessionLocalId: sessionId });

  await cards.getByRole('button', { name: 'Çektim (Tatlı Köşesi)' }).click();
  await expectBackOnMap(page);
  const [, confirmB] = await calls(host, 'pos_payment_intent_confirm');
  expect(confirmB.args).toEqual({ uid, businessId: other.id });
  const [complete] = await calls(host, 'pos_payment_intent_complete');
  expect(complete.args).toEqual({ uid, orderLocalId: sessionId });
  const [close] = await calls(host, 'pos_close_session');
  expect(close.args).toMatchObject({ paymentMethod: 'kart' });
  expect(await calls(host, 'pos_open_drawer')).toEqual([]);
  expect(await bridge.invoke('pos_payment_intent_active', { scope: 'session', sessionLocalId: sessionId })).toBeNull();
});

test('a close pressed while the businesses are still being read waits for them: two businesses still go to the terminals', async ({
  page,
  bridge,
  host,
  harness,
}) => {
  const { sessionId } = await twoBusinessCheck(bridge, host, { name: 'Tatlı Köşesi', short_code: 'TK' });
  await host.holdNext('pos_business_is_multi');
  const dialog = await openCheckout(page, harness, sessionId);
  await dialog.getByRole('radio', { name: 'Kart', exact: true }).click();
  await mainButton(dialog).click();
  await expect(mainButton(dialog)).toHaveText('Kapatılıyor…');
  expect(await calls(host, 'pos_close_session')).toEqual([]);

  expect(await host.release('pos_business_is_multi')).toBe(1);
  await expect(collectionDialog(page)).toContainText('0 / 2 çekim tamam');
  expect((await calls(host, 'pos_payment_intent_open_session')).map((c) => c.args)).toEqual([{ sessionLocalId: sessionId, cardTotal: 90 }]);
  expect(await calls(host, 'pos_close_session')).toEqual([]);
});

test('card over two businesses: an untouched collection is cancelled when the checkout closes; "Ödemeyi İptal Et" reminds to refund', async ({
  page,
  bridge,
  host,
  harness,
}) => {
  const { sessionId } = await twoBusinessCheck(bridge, host, { name: '<b>Tatlı</b>', short_code: 'T' });
  const dialog = await openCheckout(page, harness, sessionId);
  await dialog.getByRole('radio', { name: 'Kart', exact: true }).click();
  await mainButton(dialog).click();
  const cards = collectionDialog(page);
  await expect(cards).toContainText('Bu siparişte İşletme 1 ve <b>Tatlı</b> ürünleri bulunuyor.');
  await expect(cards.locator('b')).toHaveCount(0);
  await page.keyboard.press('Escape');
  await expect(cards, 'Escape puts the collection off').toBeHidden();
  await expect(dialog).toBeVisible();
  await page.keyboard.press('Escape');
  await expect(dialog).toBeHidden();
  const [first] = await calls(host, 'pos_payment_intent_open_session');
  await expect.poll(async () => (await calls(host, 'pos_payment_intent_cancel')).map((c) => c.args)).toEqual([{ uid: uidOf(first) }]);

  await page.getByRole('button', { name: 'Hesap / Kapat' }).click();
  await expect(dialog.getByRole('radio', { name: 'Kart', exact: true }), 'the method stays').toBeChecked();
  await mainButton(dialog).click();
  await cards.getByRole('button', { name: 'Ödemeyi İptal Et' }).click();
  await expect(page.getByText('Kart çekim akışı iptal edildi. Çekilmiş bir POS işlemi varsa iade edin.')).toBeVisible();
  await expect(cards).toBeHidden();
  await expect(mainButton(dialog)).toHaveText('Kart Çekimine Geç');
  expect(await calls(host, 'pos_close_session')).toEqual([]);
  expect(await bridge.invoke('pos_payment_intent_active', { scope: 'session', sessionLocalId: sessionId })).toBeNull();
});

test.describe('the stamp card through the cloud stand-in', () => {
  test('stamped twice: the throttle and "Yine de bas"; a reward refused, retried with the same id, then added at 0', async ({
    page,
    bridge,
    host,
    harness,
    cloud,
  }) => {
    await host.seed.config({ apiBase: cloud.url });
    await host.seed.capabilities({ cap_discount: false });
    await cloud.loyaltyCard({ phone: '05551112233', stamp_count: 3, target_stamps: 10, available_rewards: 1, reward: '<b>Bedava</b> Künefe' });
    const sessionId = await seedCheck(bridge, host, [{ name: 'Çay', unit_price: 20 }]);
    let dialog = await openCheckout(page, harness, sessionId);
    const box = dialog.getByRole('region', { name: 'Sadakat (opsiyonel)' });
    const phone = box.getByPlaceholder('Müşteri telefonu');
    await phone.fill('555-111-22-3');
    await expect(box.getByRole('button', { name: 'Sorgula' })).toBeDisabled();
    await expect(box.getByRole('button', { name: 'Damga Bas' })).toBeDisabled();
    await phone.fill('0555 111 22 33');
    await box.getByRole('button', { name: 'Sorgula' }).click();
    await expect(box).toContainText('Kart durumu (damga BASILMADI): 3 / 10 damga');
    await expect(box).toContainText('1 kullanılabilir ödül · <b>Bedava</b> Künefe');
    await expect(box.locator('b')).toHaveCount(0);
    await expect(box.getByText('Yetkiniz kapalı')).toHaveAttribute('title', 'İndirim yetkisi (cap_discount) kapalı — yöneticinizden isteyin');
    await expect(box.getByRole('button', { name: 'Ödülü Kullan' })).toHaveCount(0);

    await host.seed.capabilities({ cap_discount: true });
    await dialog.getByRole('button', { name: 'Vazgeç', exact: true }).click();
    dialog = await openCheckout(page, harness, sessionId);
    await expect(phone, 'the box starts empty at each opening').toHaveValue('');
    await phone.fill('0555 111 22 33');
    await box.getByRole('button', { name: 'Damga Bas' }).click();
    await expect(box).toContainText('4 / 10 damga');
    await box.getByRole('button', { name: 'Damga Bas' }).click();
    await expect(box).toContainText('Az önce damga basıldı.');
    await box.getByRole('button', { name: 'Yine de bas' }).click();
    await expect(box).toContainText('5 / 10 damga');
    const stamps = await calls(host, 'pos_loyalty_stamp');
    expect(stamps.map((c) => (c.args as { force: boolean }).force)).toEqual([false, false, true]);
    expect(stamps[0].args).toEqual({ phone: '0555 111 22 33', force: false, posStaffName: null });

    await cloud.refuseRedemptions('<i>Kart</i> askıda.', 2);
    const use = box.getByRole('button', { name: 'Ödülü Kullan' });
    await use.click();
    await expect(box.getByRole('alert')).toHaveText('<i>Kart</i> askıda.');
    // A corrected phone is another redemption; going back to the first phone is the first one again.
    await phone.fill('0555 111 22 34');
    await use.click();
    await expect(box.getByRole('alert')).toHaveText('<i>Kart</i> askıda.');
    await phone.fill('0555 111 22 33');
    await use.click();
    await expect(page.getByText('Sadakat ödülü adisyona eklendi (0 ₺).')).toBeVisible();
    const ids = (await calls(host, 'pos_loyalty_redeem')).map((c) => (c.args as { clientRedemptionId: string }).clientRedemptionId);
    expect(ids).toHaveLength(3);
    expect(ids[1]).not.toBe(ids[0]);
    expect(ids[2]).toBe(ids[0]);
    const [added] = await calls(host, 'pos_quick_item_add');
    expect(added.args).toEqual({
      sessionId,
      name: 'Sadakat Ödülü — <b>Bedava</b> Künefe',
      unitPrice: 0,
      qty: 1,
      menuItemId: null,
      approverPin: null,
    });
    await expect(box.getByRole('button', { name: 'Ödülü Kullan' }), 'no reward left').toHaveCount(0);
    await expect(preview(dialog)).toContainText('Sadakat');
  });

  test('offline: the stamp is queued and said so; "Tamam" clears the box', async ({ page, bridge, host, harness }) => {
    const sessionId = await seedCheck(bridge, host, [{ name: 'Çay', unit_price: 20 }]);
    const dialog = await openCheckout(page, harness, sessionId);
    const box = dialog.getByRole('region', { name: 'Sadakat (opsiyonel)' });
    await box.getByPlaceholder('Müşteri telefonu').fill('0555 111 22 33');
    await box.getByRole('button', { name: 'Damga Bas' }).click();
    await expect(box).toContainText('Çevrimdışı — damga kaydedildi, bağlantı gelince gönderilmeye çalışılacak.');
    await expect(box).toContainText('Gönderilemezse senkron rozetinde "gönderilemedi" uyarısı çıkar.');
    await box.getByRole('button', { name: 'Tamam' }).click();
    await expect(box.getByPlaceholder('Müşteri telefonu')).toHaveValue('');
    await expect(box.getByText(/Çevrimdışı/)).toHaveCount(0);
  });
});

test('failures: a refused tip stops before the close; the drawer and the card completion failing leave the check closed; a failed preview stays in its card', async ({
  page,
  bridge,
  host,
  harness,
}) => {
  const sessionId = await seedCheck(bridge, host, [{ name: 'Lahmacun', unit_price: 120 }]);
  await host.failNext('pos_preview_receipt', 'yazici sablonu okunamadi');
  const dialog = await openCheckout(page, harness, sessionId);
  await expect(dialog.locator('.zv-bill [role="alert"]')).toHaveText('yazici sablonu okunamadi');
  await expect(footerError(dialog)).toHaveCount(0);

  await host.failNext('pos_set_session_tip', 'bahşiş negatif/geçersiz olamaz');
  await mainButton(dialog).click();
  await expect(footerError(dialog)).toHaveText('bahşiş negatif/geçersiz olamaz');
  await expect(page.getByText('Kapatma hatası: bahşiş negatif/geçersiz olamaz')).toBeVisible();
  expect(await calls(host, 'pos_close_session')).toEqual([]);

  await host.failNext('pos_open_drawer', 'yazici baglanamadi: 127.0.0.1:9100');
  await mainButton(dialog).click();
  await expectBackOnMap(page);
  await expect(page.getByText('Masa 5 adisyonu kapatıldı, fiş basıldı')).toBeVisible();
  expect((await calls(host, 'pos_open_drawer'))[0].answer).toEqual({ ok: false, error: 'yazici baglanamadi: 127.0.0.1:9100' });

  // Two businesses and a card: the completion failing after the close changes nothing for the cashier.
  await host.seed.businesses([{ name: 'Tatlı Köşesi', short_code: 'TK' }]);
  const second = await seedCheck(bridge, host, [{ name: 'Künefe', unit_price: 80 }], 6);
  await host.failNext('pos_payment_intent_complete', 'ödeme kaydı bulunamadı');
  const card = await openCheckout(page, harness, second);
  await card.getByRole('radio', { name: 'Kart', exact: true }).click();
  await mainButton(card).click();
  await expectBackOnMap(page);
  await expect(collectionDialog(page), 'one leg: no collection dialog').toHaveCount(0);
  expect((await bridge.invoke<{ status: string }>('pos_get_session', { sessionId: second })).status).toBe('closed');
  const [open] = await calls(host, 'pos_payment_intent_open_session');
  expect((await calls(host, 'pos_payment_intent_complete'))[0].args).toEqual({ uid: uidOf(open), orderLocalId: second });
});

test('reach: focus starts inside and stays inside, Escape goes to the topmost dialog only, every control is finger-sized', async ({
  page,
  bridge,
  host,
  harness,
}) => {
  await bridge.invoke('pos_ar_create_account', { input: { name: 'Ofis' } });
  const sessionId = await seedCheck(bridge, host, [{ name: 'Pide', unit_price: 90 }]);
  const dialog = await openCheckout(page, harness, sessionId);
  await expect(dialog.getByRole('radio', { name: 'Tek Ödeme' })).toBeFocused();
  for (let i = 0; i < 80; i++) {
    await page.keyboard.press('Tab');
    expect(await dialog.evaluate((el) => el.contains(document.activeElement))).toBe(true);
  }
  await page.keyboard.press('Shift+Tab');
  expect(await dialog.evaluate((el) => el.contains(document.activeElement))).toBe(true);

  await dialog.getByRole('button', { name: /Elle gir/ }).click();
  const pad = page.getByRole('dialog', { name: 'Servis Ücreti' });
  await pad.getByRole('button', { name: '7', exact: true }).click();
  await page.keyboard.press('Escape');
  await expect(pad).toBeHidden();
  await expect(dialog, 'the pad took the Escape').toBeVisible();

  await expectTouchTargets(dialog);
  await dialog.getByRole('radio', { name: 'Cari (Veresiye)' }).click();
  await expectTouchTargets(dialog);
  await dialog.getByRole('radio', { name: 'Hesabı Böl' }).click();
  await dialog.getByRole('button', { name: 'Kalem seç' }).click();
  await expectTouchTargets(dialog);
  await page.keyboard.press('Escape');
  await expect(dialog).toBeHidden();
});
