// The queue screen at "/pos/sira" and its order editor against the real counter commands: the list in steps
// of twelve, the search, the payment badge that needs a second press, the cancel with its reason and manager
// PIN, pay-later orders collected or moved to a table, the items by business, and a correction saved and
// printed again.
import { expect, test } from './fixtures';
import { callsOf, MARKUP, openDay, openQueue, queueCard, seedKebab, sell, shot, toast } from './counter-tools';
import { expectTabReachesAll } from './day-tools';
import { stoppedClock } from './frame-tools';
import { expectTouchTargets } from './page-tools';

const cards = (page: import('@playwright/test').Page) => page.locator('.q-card');

test('forty orders: twelve at first, twelve more by the button and by scrolling, twelve again after a filter; the search', async ({
  page,
  bridge,
  host,
}) => {
  await openDay(host);
  for (let n = 1; n <= 40; n++) {
    await host.seed.sale({ payment_method: 'nakit', items: [{ name: 'Çay', unit_price: 15 }], ...(n === 5 ? { customer_name: 'Oda 3 Şükrü' } : {}) });
  }
  await openQueue(page, bridge);
  await expect(cards(page)).toHaveCount(12);
  await expect(page.getByRole('radio', { name: 'Tümü (40)' })).toBeVisible();
  await expect(page.getByRole('radio', { name: 'Beklemede (40)' })).toBeVisible();
  // Pressed where it stands: a click that scrolled the end of the list into view would add the next step too.
  await page.getByRole('button', { name: 'Daha fazla göster (28 sipariş daha)' }).dispatchEvent('click');
  await expect(cards(page)).toHaveCount(24);
  await page.getByRole('button', { name: 'Daha fazla göster (16 sipariş daha)' }).scrollIntoViewIfNeeded();
  await expect(cards(page)).toHaveCount(36);
  await page.getByRole('radio', { name: 'Beklemede (40)' }).click();
  await expect(cards(page)).toHaveCount(12);

  const search = page.getByRole('textbox', { name: 'Sıra numarası veya müşteri adı ile ara' });
  await search.fill('3');
  await expect(cards(page).first()).toHaveAttribute('data-queue-no', '3');
  const numbers = () => cards(page).evaluateAll((els) => els.map((e) => Number(e.getAttribute('data-queue-no'))));
  await expect.poll(numbers).toEqual([3, 5, 13, 23, 30, 31, 32, 33, 34, 35, 36, 37]);
  await search.fill('sukru');
  await expect(cards(page)).toHaveCount(1);
  await expect(cards(page).first()).toContainText('Oda 3 Şükrü');
  await search.fill('xyz');
  await expect(page.getByText('"xyz" ile eşleşen sipariş yok.')).toBeVisible();
  await page.getByRole('button', { name: 'Aramayı temizle' }).first().click();
  await expect(search).toBeFocused();
  await expect(cards(page)).toHaveCount(12);
  await shot(page, 'queue-01-list');
});

test('the payment badge: a second press within 3 s switches it, a press after 3 s only arms it again', async ({ page, bridge, host }) => {
  await page.clock.install();
  await openDay(host);
  await host.seed.sale({ payment_method: 'nakit', items: [{ name: 'Çay', unit_price: 15 }] });
  await openQueue(page, bridge);
  const card = queueCard(page, 1);
  await card.getByRole('button', { name: 'Nakit', exact: true }).click();
  const armed = card.getByRole('button', { name: 'Onayla: Kart?' });
  await expect(armed).toHaveAttribute('title', 'Onaylamak için tekrar dokunun');
  await page.clock.fastForward(3100);
  await expect(card.getByRole('button', { name: 'Nakit', exact: true })).toHaveAttribute('title', 'Ödeme yöntemini değiştir');
  await card.getByRole('button', { name: 'Nakit', exact: true }).click();
  await expect(armed).toBeVisible();
  expect(await callsOf(host, 'pos_change_payment_method')).toEqual([]);
  await armed.click();
  await expect(toast(page, 'Ödeme: Kart')).toBeVisible();
  await expect(card.getByRole('button', { name: 'Kart', exact: true })).toBeVisible();
  expect((await callsOf(host, 'pos_change_payment_method')).map((c) => c.args)).toEqual([{ orderId: 1, paymentMethod: 'kart' }]);
});

test('cancel: a reason first, then above the threshold a manager PIN', async ({ page, bridge, host }) => {
  await openDay(host);
  await host.seed.settings({ void_alert_threshold: 10 });
  const [, cashier] = await host.seed.cashiers([
    { name: 'Müdür Hasan', pin: '1111', role: 'yonetici' },
    { name: 'Kasiyer Elif', pin: '2222' },
  ]);
  await bridge.invoke('pos_staff_login', { staffId: cashier.id, pin: '2222' });
  await host.seed.sale({ payment_method: 'nakit', items: [{ name: 'Adana Kebap', unit_price: 180 }] });
  await openQueue(page, bridge);
  await queueCard(page, 1).getByRole('button', { name: 'İptal Et' }).click();
  const dialog = page.getByRole('dialog', { name: 'Siparişi İptal Et' });
  await expect(dialog.getByText('Sıra No #1 (İsimsiz) siparişi iptal edilecek.')).toBeVisible();
  await expect(dialog.getByText(/^Bu sipariş ödenmiş \(nakit · 180,00 ₺\)\./)).toBeVisible();
  const confirm = dialog.getByRole('button', { name: 'Evet, İptal Et' });
  await expect(confirm).toHaveAttribute('title', 'Önce iptal gerekçesi seçin');
  await confirm.click();
  await expect(toast(page, 'Önce bir iptal gerekçesi seçin.')).toBeVisible();
  expect(await callsOf(host, 'pos_cancel_counter_order')).toEqual([]);

  await dialog.getByRole('radio', { name: /Hazırlandı, zayi oldu/ }).click();
  await expect(dialog.getByText('stok geri gelmez')).toBeVisible();
  await expect(dialog.getByText(/^Ürün hazırlandı ve çöpe gitti/)).toBeVisible();
  await confirm.click();
  await expect(toast(page, 'İptal edilemedi:')).toBeVisible();
  await shot(page, 'queue-02-cancel');
  await dialog.getByPlaceholder('Yönetici PIN').fill('1111');
  await confirm.click();
  await expect(toast(page, 'Sıra No: 1 iptal edildi')).toBeVisible();
  await expect(dialog).toHaveCount(0);
  expect((await callsOf(host, 'pos_cancel_counter_order')).map((c) => c.args)).toEqual([
    { orderId: 1, reason: 'hazirlandi_zayi', approverPin: null },
    { orderId: 1, reason: 'hazirlandi_zayi', approverPin: '1111' },
  ]);
  await expect(page.getByText('Sırada bekleyen sipariş yok.')).toBeVisible();
});

test.describe('with the cloud stand-in', () => {
  test('pay-later orders: one marked paid, the other moved to a free table, which opens its check', async ({ page, bridge, host, cloud }) => {
    await openDay(host);
    await host.seed.config({ apiBase: cloud.url });
    await host.seed.settings({ counter_pay_mode: 'pay_later' });
    await bridge.invoke('pos_sync_now');
    await host.seed.sale({ payment_method: 'nakit', items: [{ name: 'Lahmacun', unit_price: 47.3 }] });
    await sell(bridge, [{ name: 'Adana Kebap', unit_price: 180 }], { customer_name: 'Ayşe' });
    await openQueue(page, bridge);

    const box = page.getByRole('region', { name: 'Ödenmemiş tezgah siparişleri' });
    const head = box.getByRole('button', { name: /2 ödenmemiş tezgah siparişi · toplam 227,30 ₺ göster/ });
    await expect(head).toHaveAttribute('aria-expanded', 'false');
    await head.click();
    await expect(box.getByText('Gün kapanışından önce bu siparişlerin tahsilatını yapın.')).toBeVisible();
    await box.getByRole('listitem').first().getByRole('button', { name: 'Ödendi' }).click();
    const paid = page.getByRole('dialog', { name: 'Ödendi Olarak İşaretle' });
    await expect(paid).toContainText('47,30 ₺ tahsil edildi, "Ödendi" işaretlensin mi?');
    await paid.getByRole('button', { name: 'Evet, Ödendi' }).click();
    await expect(toast(page, 'ödendi olarak işaretlendi.')).toBeVisible();
    await expect(box.getByRole('button', { name: /1 ödenmemiş tezgah siparişi/ })).toBeVisible();
    await expect(queueCard(page, 1).getByRole('button', { name: 'Masaya Al' })).toHaveCount(0);

    await queueCard(page, 2).getByRole('button', { name: 'Masaya Al' }).click();
    const move = page.getByRole('dialog', { name: 'Masaya Al' });
    await expect(move.getByText('Sıra No: 2 · Ayşe — 180,00 ₺ tutarındaki sipariş hangi masaya taşınsın?')).toBeVisible();
    await move.getByLabel('Kişi sayısı').fill('3');
    await shot(page, 'queue-03-move');
    await move.getByRole('button', { name: 'Salon 2' }).click();
    await expect.poll(async () => (await callsOf(host, 'pos_convert_counter_to_session'))[0]?.answer?.ok).toBe(true);
    const [convert] = await callsOf(host, 'pos_convert_counter_to_session');
    expect(convert.args).toEqual({ orderId: 2, tableId: 2, guestCount: 3 });
    const session = (convert.answer as { ok: true; value: { local_id: number } }).value;
    await expect(page).toHaveURL(new RegExp(`/pos/${session.local_id}$`));
    // The counter device stays on the new check: it is where the order is served and paid from now on.
    await expect(page.getByRole('region', { name: 'Adisyon', exact: true })).toContainText('Adana Kebap');
    await expect(page).toHaveURL(new RegExp(`/pos/${session.local_id}$`));
  });
});

test('items by business, names and notes as text; a failed refresh keeps the cards; a first failed load offers a retry', async ({
  page,
  bridge,
  host,
}) => {
  await openDay(host);
  await host.seed.businesses([{ name: 'Tatlıcı', short_code: 'TT', color: '#be185d' }]);
  await sell(bridge, [
    { name: MARKUP, unit_price: 120, business_id: 1 },
    { name: 'Künefe', unit_price: 90, business_id: 2 },
  ], { customer_name: '<i>Ali</i>' });
  await host.failNext('pos_list_queue', 'database is locked');
  // The queue reads itself again every 4 s (and the frame's alarm every 15 s): with the clock standing still
  // the failed first read stays on screen until "Tekrar Dene", however slowly the page comes up.
  await stoppedClock(page, new Date());
  await openQueue(page, bridge);
  await expect(page.getByText('Sıra yüklenemedi.')).toBeVisible();
  await page.getByRole('button', { name: 'Tekrar Dene' }).click();
  const card = queueCard(page, 1);
  await expect(card).toContainText('<i>Ali</i>');
  await page.clock.resume();
  await expect(card.locator('i')).toHaveCount(0);
  await expect(card.getByTitle('Tatlıcı')).toContainText('TT');

  await card.getByRole('button', { name: 'Ürünleri göster' }).click();
  const items = page.getByRole('dialog', { name: 'Sıra #1 — Ürünler' });
  await expect(items.locator('.q-group')).toHaveText([/120,00 ₺/, /Tatlıcı.*90,00 ₺/]);
  await expect(items).toContainText(`1× ${MARKUP}`);
  await expect(items.locator('b, i')).toHaveCount(0);
  await expect(items.getByText('Toplam')).toBeVisible();
  await items.getByRole('button', { name: 'Kapat' }).first().click();

  await host.failNext('pos_list_queue', 'database is locked');
  await page.getByRole('button', { name: 'Yenile' }).click();
  await expect.poll(async () => (await callsOf(host, 'pos_list_queue')).filter((c) => c.steered === 'fail').length).toBe(2);
  await expect(card).toBeVisible();
  await expectTouchTargets(page.locator('.queue'));
  await expectTabReachesAll(page, page.locator('.queue'));
});

test('the editor: an account order cannot be edited; a split by line sends each line’s method, saves and prints again', async ({
  page,
  bridge,
  host,
  printer,
}) => {
  await openDay(host);
  await host.seed.config({ printerPort: printer.port });
  await host.seed.settings({ cash_rounding: 0.25 });
  const ids = await seedKebab(host);
  const account = await bridge.invoke<{ local_id: number }>('pos_ar_create_account', { input: { name: 'Kuruyemişçi Hasan' } });
  await sell(bridge, [{ name: 'Ayran', unit_price: 25, menu_item_id: ids.ayran }], { payment_method: 'account', account_id: account.local_id });
  await sell(bridge, [
    { name: 'Lahmacun', unit_price: 47.3, menu_item_id: ids.lahmacun },
    { name: 'Adana Kebap', unit_price: 53.8, menu_item_id: ids.adana },
  ]);
  await openQueue(page, bridge);

  const edit = queueCard(page, 1).getByRole('button', { name: 'Düzenle' });
  await expect(edit).toBeDisabled();
  await expect(edit).toHaveAttribute('title', 'Cari siparişler bu ekrandan düzenlenemez');

  await queueCard(page, 2).getByRole('button', { name: 'Düzenle' }).click();
  const editor = page.getByRole('dialog', { name: 'Sıra #2 — Düzenle' });
  await expect(editor.getByTestId('editor-total')).toHaveText('101,10 ₺');
  await expect(editor.getByText('Nakit yuvarlama uygulanır — kayıtlı tutar 101,00 ₺.')).toBeVisible();
  await expect(editor.getByText('Ürünler (2 adet)')).toBeVisible();

  // A line taken out needs two presses; the second line stays.
  const remove = editor.getByRole('button', { name: 'Kaldır' });
  await remove.last().click();
  await expect(editor.getByRole('button', { name: 'Onaylamak için tekrar dokunun' })).toBeVisible();
  await editor.getByRole('button', { name: 'Onaylamak için tekrar dokunun' }).click();
  await expect(editor.getByText('Ürünler (1 adet)')).toBeVisible();
  await editor.getByRole('button', { name: 'Ürün Ekle' }).click();
  const picker = page.getByRole('dialog', { name: 'Ürün Ekle' });
  await picker.locator(`.zv-picker-body [data-product-id="${ids.ayran}"]`).click();
  await picker.getByRole('button', { name: 'Kapat' }).first().click();
  await expect(editor.getByText('Ürünler (2 adet)')).toBeVisible();

  await editor.getByRole('radio', { name: 'Parçalı' }).click();
  await editor.getByRole('radio', { name: 'Kalem Bazlı' }).click();
  await editor.getByRole('button', { name: 'Nakit/Kart değiştir' }).last().click();
  await shot(page, 'queue-04-editor');
  const printed = printer.jobs().length;
  await editor.getByRole('button', { name: 'Kaydet & Fişi Yeniden Bas' }).click();
  await expect(toast(page, 'Sıra #2 güncellendi, fiş tekrar basıldı.')).toBeVisible();
  await expect(editor).toHaveCount(0);
  const [update] = await callsOf(host, 'pos_update_order');
  expect(update.args).toMatchObject({
    orderId: 2,
    reprint: true,
    input: {
      payment_method: 'parcali',
      cash_amount: 47.3,
      card_amount: 25,
      items: [
        { name: 'Lahmacun', pay_method: 'nakit' },
        { name: 'Ayran', pay_method: 'kart' },
      ],
    },
  });
  const ticket = (await printer.waitForJobs(printed + 1))[printed].toString('latin1');
  expect(ticket).toContain('Lahmacun');
  expect(ticket).toContain('Ayran');
  expect(ticket).not.toContain('Adana');
});

test('"İade" on a paid order opens the refund dialog; the full refund is recorded and the queue read again', async ({ page, bridge, host }) => {
  await openDay(host);
  await host.seed.sale({ payment_method: 'nakit', items: [{ name: 'Çay', unit_price: 15 }] });
  await openQueue(page, bridge);
  await queueCard(page, 1).getByRole('button', { name: 'İade', exact: true }).click();
  const dialog = page.getByRole('dialog', { name: /— İade$/ });
  await dialog.getByPlaceholder('örn. müşteri şikayeti, yanlış ürün').fill('yanlış ürün');
  await host.clearLog();
  await dialog.getByRole('button', { name: 'İadeyi Onayla' }).click();
  await expect(toast(page, 'İade işlendi: 15,00 ₺. Kalan: 0,00 ₺')).toBeVisible();
  await expect(dialog).toBeHidden();
  const [refund] = await callsOf(host, 'pos_refund_order');
  expect(refund.args).toMatchObject({ input: { full: true, lines: [], method: 'nakit', reason: 'yanlış ürün' } });
  await expect.poll(async () => (await callsOf(host, 'pos_list_queue')).length).toBeGreaterThan(0);
});
