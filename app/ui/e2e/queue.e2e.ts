// The queue screen at "/pos/sira" and its order editor against the real counter commands: the list in steps
// of twelve, the search, the payment method chosen again from a card, the cancel with its reason and manager
// PIN, pay-later orders shown as unpaid, collected by the method the guest pays with (an earlier day's too) or
// moved to a table, the items by business, and a correction saved and printed again.
import { expect, test } from './fixtures';
import { callsOf, MARKUP, openDay, openQueue, queueCard, seedKebab, sell, shot, toast } from './counter-tools';
import { closeDayByCommand, expectTabReachesAll } from './day-tools';
import { stoppedClock } from './frame-tools';
import { wholeInSight } from './layout-tools';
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

test('the payment badge opens the method dialog: a meal card with its provider; Escape closes it unchanged', async ({ page, bridge, host }) => {
  await openDay(host);
  await host.seed.sale({ payment_method: 'nakit', items: [{ name: 'Çay', unit_price: 15 }] });
  await openQueue(page, bridge);
  const card = queueCard(page, 1);
  await expect(card.getByText('Ödenmedi')).toHaveCount(0);
  await card.getByRole('button', { name: 'Nakit', exact: true }).click();
  const dialog = page.getByRole('dialog', { name: 'Ödeme Yöntemi' });
  await expect(dialog.getByRole('radio', { name: 'Nakit' })).toHaveAttribute('aria-checked', 'true');
  await expect(dialog.getByRole('radio', { name: /Cari/ })).toHaveCount(0);
  await page.keyboard.press('Escape');
  await expect(dialog).toHaveCount(0);
  expect(await callsOf(host, 'pos_change_payment_method')).toEqual([]);

  await card.getByRole('button', { name: 'Nakit', exact: true }).click();
  await dialog.getByRole('radio', { name: 'Yemek Kartı' }).click();
  await dialog.getByRole('radio', { name: 'Edenred/Ticket' }).click();
  await expectTouchTargets(dialog);
  await shot(page, 'queue-02-switch-dialog');
  await dialog.getByRole('button', { name: 'Kaydet' }).click();
  await expect(toast(page, 'Ödeme: Yemek Kartı')).toBeVisible();
  await expect(dialog).toHaveCount(0);
  await expect(card.getByRole('button', { name: 'Yemek Kartı', exact: true })).toBeVisible();
  expect((await callsOf(host, 'pos_change_payment_method')).map((c) => c.args)).toEqual([
    { orderId: 1, paymentMethod: 'meal_card', mealCardProvider: 'edenred', cashAmount: null, cardAmount: null, mealCardAmount: null },
  ]);
  const order = await bridge.invoke<{ payment_method: string; meal_card_provider: string; meal_card_amount: number }>('pos_get_order', { orderId: 1 });
  expect(order).toMatchObject({ payment_method: 'meal_card', meal_card_provider: 'edenred', meal_card_amount: 15 });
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
  await shot(page, 'queue-03-cancel');
  await expect(dialog.getByPlaceholder('Yönetici PIN')).toBeFocused();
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

test("pay-later orders are collected by the method the guest pays with, from the card and from the list, an earlier day's too", async ({
  page,
  bridge,
  host,
}) => {
  const now = Date.now();
  const iso = (ms: number) => new Date(ms).toISOString();
  // A late order waiting on the queue would be announced at once: an earlier day's order must never be one.
  await host.seed.settings({ counter_pay_mode: 'pay_later', notify_enabled: true, notify_minutes: 5, notify_sound: false });
  // The day before: a service closed with Mehmet's order still to collect.
  await host.setClock(iso(now - 26 * 3600_000));
  await host.seed.day({ opened_at: iso(now - 27 * 3600_000) });
  await sell(bridge, [{ name: 'Pide', unit_price: 60 }], { customer_name: 'Mehmet' });
  await closeDayByCommand(bridge);
  await host.setClock(iso(now));
  await openDay(host);
  await sell(bridge, [{ name: 'Künefe', unit_price: 105 }], { customer_name: 'Ayşe' });
  await sell(bridge, [{ name: 'Ayran', unit_price: 40 }], { customer_name: 'Ali' });
  await openQueue(page, bridge);

  // Not paid yet: a badge that says so, beside the method the sale intended, never in the paid colours.
  const ayse = queueCard(page, 1);
  await expect(ayse).toContainText('Ayşe');
  await expect(ayse.getByText('Ödenmedi', { exact: true })).toBeVisible();
  const intended = ayse.getByRole('button', { name: 'Nakit', exact: true });
  await expect(intended).toHaveAttribute('title', 'Planlanan ödeme yöntemini değiştir');
  await expect(intended).toHaveCSS('background-color', 'rgb(255, 255, 255)');
  await shot(page, 'queue-05-unpaid-card');

  // From the card: a meal card with its provider.
  await ayse.getByRole('button', { name: 'Ödendi' }).click();
  const collect = page.getByRole('dialog', { name: 'Ödendi Olarak İşaretle' });
  await expect(collect.getByTestId('collect-text')).toHaveText('Sıra #1 · Ayşe — 105,00 ₺ tahsil edildi, "Ödendi" işaretlensin mi?');
  await expect(collect.getByRole('radio', { name: 'Nakit' })).toHaveAttribute('aria-checked', 'true');
  await collect.getByRole('radio', { name: 'Yemek Kartı' }).click();
  await collect.getByRole('radio', { name: 'Sodexo/Pluxee' }).click();
  await expectTouchTargets(collect);
  await shot(page, 'queue-06-collect-dialog');
  await collect.getByRole('button', { name: 'Evet, Ödendi' }).click();
  await expect(toast(page, 'Sıra No: 1 ödendi olarak işaretlendi.')).toBeVisible();
  await expect(collect).toHaveCount(0);
  await expect(ayse.getByText('Ödenmedi', { exact: true })).toHaveCount(0);
  await expect(ayse.getByRole('button', { name: 'Yemek Kartı', exact: true })).toBeVisible();
  await expect(ayse.getByRole('button', { name: 'Ödendi' })).toHaveCount(0);
  expect((await callsOf(host, 'pos_mark_counter_paid')).map((c) => c.args)).toEqual([
    { orderLocalId: 2, paymentMethod: 'meal_card', mealCardProvider: 'pluxee', cashAmount: null, cardAmount: null, mealCardAmount: null },
  ]);

  // From the unpaid list: yesterday's order, by card. It is collected into today, not brought back to be made.
  const box = page.getByRole('region', { name: 'Ödenmemiş tezgah siparişleri' });
  await box.getByRole('button', { name: /2 ödenmemiş tezgah siparişi · toplam 100,00 ₺ göster/ }).click();
  const mehmet = box.getByRole('listitem').filter({ hasText: 'Mehmet' });
  await mehmet.getByRole('button', { name: 'Ödendi' }).click();
  await expect(collect.getByTestId('collect-text')).toContainText('Mehmet — 60,00 ₺ tahsil edildi');
  await collect.getByRole('radio', { name: 'Kart', exact: true }).click();
  await collect.getByRole('button', { name: 'Evet, Ödendi' }).click();
  await expect(toast(page, /POS-\d+ ödendi olarak işaretlendi\./)).toBeVisible();
  await expect(box.getByRole('button', { name: /1 ödenmemiş tezgah siparişi · toplam 40,00 ₺/ })).toBeVisible();
  const reads = (await callsOf(host, 'pos_list_queue')).length;
  await expect.poll(async () => (await callsOf(host, 'pos_list_queue')).filter((c) => c.answer).length).toBeGreaterThan(reads);
  await expect(page.locator('.q-card')).toHaveCount(2);
  await expect(page.locator('.q-card').filter({ hasText: 'Mehmet' })).toHaveCount(0);
  await expect(page.getByRole('radio', { name: 'Beklemede (2)' })).toBeVisible();
  await expect(toast(page, /dk'dır bekliyor/)).toHaveCount(0);
  const paidByCard = await bridge.invoke<{ payment_method: string; payment_status: string }>('pos_get_order', { orderId: 1 });
  expect(paidByCard).toMatchObject({ payment_method: 'kart', payment_status: 'paid' });

  // Collected behind the page's back while its dialog is open: the answer is false, and the page says why.
  const ali = queueCard(page, 2);
  await ali.getByRole('button', { name: 'Ödendi' }).click();
  await expect(collect.getByTestId('collect-text')).toContainText('Sıra #2 · Ali');
  expect(await bridge.invoke('pos_mark_counter_paid', { orderLocalId: 3 })).toBe(true);
  await collect.getByRole('button', { name: 'Evet, Ödendi' }).click();
  await expect(toast(page, 'Sıra #2 · Ali zaten tahsil edilmiş — ikinci kez işaretlenmedi.')).toBeVisible();
  await expect(toast(page, 'Sıra No: 2 ödendi olarak işaretlendi.')).toHaveCount(0);
  await expect(collect).toHaveCount(0);
  await expect(box).toHaveCount(0);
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

test('the editor: an account order cannot be edited; a split by line sends each line’s method; refused once for approval, the PIN takes the keyboard', async ({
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
  // Refused for want of approval (a discount over the cashier's limit), the manager's PIN takes the keyboard in sight.
  await host.failNext('pos_update_order', 'POS_ERR:DISCOUNT_LIMIT_EXCEEDED:İndirim limitiniz %10 — %50 için yönetici onayı gerekli');
  await editor.getByRole('button', { name: 'Kaydet & Fişi Yeniden Bas' }).click();
  const pin = editor.getByLabel("Yönetici PIN'i — bu indirim limitinizi aşıyor");
  await expect(pin).toBeFocused();
  await expect.poll(() => wholeInSight(pin), 'the PIN in sight').toBe(true);
  const printed = printer.jobs().length;
  await editor.getByRole('button', { name: 'Kaydet & Fişi Yeniden Bas' }).click();
  await expect(toast(page, 'Sıra #2 güncellendi, fiş tekrar basıldı.')).toBeVisible();
  await expect(editor).toHaveCount(0);
  const update = (await callsOf(host, 'pos_update_order')).at(-1)!;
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

test('the edit of a paid order shows what was paid, the new total and what is due; the cash aid works on the difference', async ({
  page,
  bridge,
  host,
  printer,
}) => {
  await openDay(host);
  await host.seed.config({ printerPort: printer.port });
  const { items } = await host.seed.menu([
    {
      name: 'Izgaralar',
      station: 'kitchen',
      sort_order: 1,
      items: [
        { name: 'Adana Kebap', price: 180 },
        { name: 'Lahmacun', price: 130 },
        { name: 'Künefe', price: 105 },
      ],
    },
    { name: 'İçecekler', station: 'bar', sort_order: 2, items: [{ name: 'Ayran', price: 40 }] },
  ]);
  const [adana, lahmacun, kunefe, ayran] = items.map((i) => i.id);
  const sold = await sell(bridge, [
    { name: 'Adana Kebap', unit_price: 180, menu_item_id: adana },
    { name: 'Künefe', unit_price: 105, menu_item_id: kunefe },
    { name: 'Ayran', unit_price: 40, menu_item_id: ayran },
  ]);
  await openQueue(page, bridge);

  await queueCard(page, 1).getByRole('button', { name: 'Düzenle' }).click();
  const editor = page.getByRole('dialog', { name: 'Sıra #1 — Düzenle' });
  await expect(editor.getByTestId('editor-paid')).toHaveText('Nakit 325,00 ₺');
  await expect(editor.getByTestId('editor-due')).toHaveText('Yok');
  const ayranLine = editor.getByRole('listitem').filter({ hasText: 'Ayran' });
  await ayranLine.getByRole('button', { name: 'Kaldır' }).click();
  await ayranLine.getByRole('button', { name: 'Onaylamak için tekrar dokunun' }).click();
  await expect(editor.getByTestId('editor-due')).toHaveText('40,00 ₺');
  await expect(editor.getByTestId('editor-settle')).toContainText('Geri Verilecek');
  await editor.getByRole('button', { name: 'Ürün Ekle' }).click();
  const picker = page.getByRole('dialog', { name: 'Ürün Ekle' });
  await picker.locator(`.zv-picker-body [data-product-id="${lahmacun}"]`).click();
  await picker.getByRole('button', { name: 'Kapat' }).first().click();

  await expect(editor.getByTestId('editor-total')).toHaveText('415,00 ₺');
  await expect(editor.getByTestId('editor-paid')).toHaveText('Nakit 325,00 ₺');
  await expect(editor.getByTestId('editor-due')).toHaveText('90,00 ₺');
  await expect(editor.getByTestId('editor-settle')).toContainText('Alınacak');
  await expect(editor.getByRole('button', { name: 'Tam (90,00 ₺)' })).toBeVisible();
  await editor.getByRole('button', { name: '+100' }).click();
  await expect(editor.locator('.zv-cash-change strong')).toHaveText('10,00 ₺');
  await shot(page, 'queue-07-editor-paid');

  await editor.getByRole('button', { name: 'Kaydet & Fişi Yeniden Bas' }).click();
  await expect(toast(page, 'Sıra #1 güncellendi, fiş tekrar basıldı.')).toBeVisible();
  // The till books the order at its new total: what the dialog showed as due is what it takes in.
  const order = await bridge.invoke<{ total: number; payment_method: string }>('pos_get_order', { orderId: sold.local_id });
  expect([order.total, order.payment_method]).toEqual([415, 'nakit']);
});

test('"Ödendi Olarak İşaretle" keeps its size and its buttons in place whichever method is chosen', async ({ page, bridge, host }) => {
  await openDay(host);
  await host.seed.settings({ counter_pay_mode: 'pay_later' });
  await sell(bridge, [{ name: 'Adana Kebap', unit_price: 180 }], { customer_name: 'Ayşe' });
  await openQueue(page, bridge);
  await queueCard(page, 1).getByRole('button', { name: 'Ödendi' }).click();
  const dialog = page.getByRole('dialog', { name: 'Ödendi Olarak İşaretle' });
  const confirm = dialog.getByRole('button', { name: 'Evet, Ödendi' });
  await expect(dialog.getByRole('radio', { name: 'Nakit' })).toHaveAttribute('aria-checked', 'true');
  const where = async () => [await dialog.boundingBox(), await confirm.boundingBox()];
  const first = await where();
  for (const method of ['Kart', 'Yemek Kartı', 'Parçalı', 'Nakit']) {
    await dialog.getByRole('radio', { name: method, exact: true }).click();
    await expect(dialog.getByRole('radio', { name: method, exact: true })).toHaveAttribute('aria-checked', 'true');
    expect(await where(), method).toEqual(first);
    await shot(page, `queue-08-collect-${method}`);
  }
});
