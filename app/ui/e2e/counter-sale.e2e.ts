// The counter sale at "/pos" against the real sale commands: the day gate, a cash sale that prints and
// lands on the queue, the cart kept over a reload, the checkout sheet's rules, the retry of a sale whose
// answer was lost, a printer that is down, the manager PIN of a discount, the delivery customer's card
// from the cloud stand-in, and the work-mode guard.
import type { Page } from '@playwright/test';
import { createServer, type AddressInfo } from 'node:net';
import { expect, test } from './fixtures';
import {
  callsOf,
  cart,
  MARKUP,
  openDay,
  openQueue,
  openSale,
  openSheet,
  queueCard,
  seedKebab,
  shot,
  tile,
  toast,
} from './counter-tools';
import { expectTabReachesAll } from './day-tools';
import { stoppedClock } from './frame-tools';
import { expectTouchTargets, installRecorders, pageRecords } from './page-tools';

/** A loopback port that nothing listens on: a printer that is switched off. */
async function closedPort(): Promise<number> {
  const server = createServer();
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  await new Promise<void>((resolve) => server.close(() => resolve()));
  return port;
}

const mainButton = (page: Page) => page.getByRole('dialog', { name: 'Fişi Bas' }).getByRole('button', { name: /FİŞ BAS & SIRAYA AL|KART ÇEKİMİNE GEÇ/ });

test('end to end in "tezgah": the day opened here, a cash sale printed and queued, then ready, handed over and its time stopped', async ({
  page,
  bridge,
  host,
  printer,
  context,
}) => {
  await installRecorders(context);
  await page.clock.install();
  await host.seed.config({ printerPort: printer.port });
  await host.seed.settings({ tts_order_enabled: true });
  const ids = await seedKebab(host);

  await page.goto(`${bridge.url}/pos`);
  await expect(page.getByRole('heading', { name: 'Gün Kapalı' })).toBeVisible();
  await expect(page.getByText('yalnızca yeni satışlar günün açılmasını bekler')).toBeVisible();
  const open = page.getByRole('button', { name: 'GÜNÜ AÇ' });
  await expect(open).toBeDisabled();
  await page.getByLabel('Açılış Kasası (TL)').fill('-5');
  await expect(open).toBeDisabled();
  await page.getByLabel('Açılış Kasası (TL)').fill('500');
  await shot(page, 'sale-01-day-gate');
  await open.click();
  await expect(toast(page, 'Gün açıldı — satış başlayabilir.')).toBeVisible();
  expect((await callsOf(host, 'pos_day_open'))[0].args).toEqual({ openingFloat: 500, note: null });
  await expect(page.getByPlaceholder('Ürün ara... ( / )')).toBeVisible();

  await tile(page, ids.adana).click();
  await tile(page, ids.ayran).click();
  await tile(page, ids.ayran).click();
  await expect(page.getByRole('button', { name: 'HIZLI NAKİT SATIŞ' })).toHaveAttribute(
    'title',
    'Varsayılanlarla (nakit, isim yok) doğrudan fiş bas — modal açmadan',
  );
  const sheet = await openSheet(page);
  await expect(sheet.getByText('3 adet · Nakit')).toBeVisible();
  await expect(sheet.getByTestId('sale-payable')).toHaveText('230,00 ₺');
  await sheet.getByRole('button', { name: '+200' }).click();
  await sheet.getByRole('button', { name: '+50' }).click();
  await expect(sheet.getByText('Para Üstü')).toBeVisible();
  await expect(sheet.locator('.zv-cash-change strong')).toHaveText('20,00 ₺');
  await shot(page, 'sale-02-sheet');
  await mainButton(page).click();

  await expect(toast(page, 'Sıra No: 1 — fiş basıldı, sıraya alındı.')).toBeVisible();
  const [ticket] = await printer.waitForJobs(1);
  expect(ticket.toString('latin1')).toContain('Adana Kebap');
  const created = await callsOf(host, 'pos_create_order_counter');
  expect(created).toHaveLength(1);
  expect(created[0].args).toMatchObject({
    input: { customer_name: '', payment_method: 'nakit', discount_value: null, delivery: null, coupon: null, approver_pin: null },
  });
  expect((created[0].args as { input: { client_request_id: string } }).input.client_request_id).toMatch(/^[0-9a-f-]{36}$/);
  await expect(cart(page).getByText('Adisyon boş')).toBeVisible();
  expect(await page.evaluate(() => localStorage.getItem('dnv.counter.local'))).toBeNull();
  expect((await pageRecords(page)).oscillators.map((o) => o.frequency)).toEqual([523, 659, 784]);
  // Speech waits a moment for the voices to be known.
  await expect
    .poll(async () => (await pageRecords(page)).utterances)
    .toEqual([{ text: 'Yeni sipariş. 1 numara. Adana Kebap, 2 Ayran.', lang: 'tr-TR', rate: expect.closeTo(0.95, 5) }]);

  await page.getByRole('navigation', { name: 'Ana menü' }).getByRole('link', { name: 'Sıra' }).click();
  await expect(page.getByRole('heading', { name: 'Sıra', exact: true })).toBeVisible();
  const card = queueCard(page, 1);
  await expect(card.getByText('#1')).toBeVisible();
  await expect(card.getByText('Geçen Süre')).toBeVisible();
  await card.getByRole('button', { name: 'Hazır', exact: true }).click();
  await expect(toast(page, 'Sıra No: 1 → Hazır')).toBeVisible();
  await card.getByRole('button', { name: 'Teslim Et' }).click();
  await expect(toast(page, 'Sıra No: 1 → Teslim')).toBeVisible();
  await expect(card.getByRole('button', { name: 'Teslim Edildi · Geri Al' })).toBeVisible();
  await expect(card.getByText('Toplam Süre')).toBeVisible();
  const stopped = await card.getByTestId('elapsed').textContent();
  await page.clock.fastForward(65_000);
  await page.clock.runFor(2000);
  await expect(card.getByTestId('elapsed')).toHaveText(stopped ?? '');
});

test('pay later: the sheet says the order is recorded unpaid and asks for no cash nor a way of paying; the till books it unpaid', async ({
  page,
  bridge,
  host,
}) => {
  await openDay(host);
  await host.seed.settings({ counter_pay_mode: 'pay_later' });
  const ids = await seedKebab(host);
  await openSale(page, bridge);
  await tile(page, ids.adana).click();
  await tile(page, ids.ayran).click();
  const sheet = await openSheet(page);

  await expect(sheet.getByTestId('pay-later-note')).toHaveText('Ödenmedi olarak kaydedilecek — tahsilat sonra');
  await expect(sheet.getByRole('radiogroup', { name: 'Ödeme yöntemi' }).getByRole('radio')).toHaveText(['Sonra Öde', 'Cari (Veresiye)']);
  await expect(sheet.getByText('Alınan Nakit')).toHaveCount(0);
  await expect(sheet.getByRole('button', { name: /^Tam \(/ })).toHaveCount(0);
  await expect(sheet.getByText('2 adet · Ödenmedi')).toBeVisible();
  await expect(sheet.getByTestId('sale-payable')).toHaveText('205,00 ₺');
  await shot(page, 'sale-03-pay-later-sheet');
  // On account the sale is charged to the account at once: nothing is left to collect, and the sheet says nothing of it.
  await sheet.getByRole('radio', { name: 'Cari (Veresiye)' }).click();
  await expect(sheet.getByTestId('pay-later-note')).toHaveCount(0);
  await sheet.getByRole('radio', { name: 'Sonra Öde' }).click();
  await mainButton(page).click();

  await expect(toast(page, 'Sıra No: 1 — fiş basıldı, sıraya alındı.')).toBeVisible();
  const [created] = await callsOf(host, 'pos_create_order_counter');
  expect(created.args).toMatchObject({ input: { payment_method: 'nakit', cash_amount: null, card_amount: null } });
  const { local_id } = (created.answer as { ok: true; value: { local_id: number } }).value;
  expect(await bridge.invoke('pos_get_order', { orderId: local_id })).toMatchObject({ payment_status: 'unpaid', total: 205 });
});

test('the cart survives a reload; leaving with lines asks first and then empties it', async ({ page, bridge, host }) => {
  await openDay(host);
  const ids = await seedKebab(host);
  await openSale(page, bridge);
  await tile(page, ids.lahmacun).click();
  await tile(page, ids.lahmacun).click();
  await page.reload();
  await expect(cart(page).getByRole('button', { name: 'Adet: 2 — yazmak için dokun' })).toBeVisible();

  await page.getByRole('navigation', { name: 'Ana menü' }).getByRole('link', { name: 'Sıra' }).click();
  const ask = page.getByRole('dialog', { name: 'Gönderilmemiş Kalemler' });
  await expect(ask.getByText('Sepette fiş basılmamış 2 kalem var.')).toBeVisible();
  await expect(ask.getByText('Çıkarsanız bu kalemler sepetten silinir.')).toBeVisible();
  await ask.getByRole('button', { name: 'Kal', exact: true }).click();
  await expect(page).toHaveURL(/\/pos$/);
  await page.getByRole('navigation', { name: 'Ana menü' }).getByRole('link', { name: 'Sıra' }).click();
  await ask.getByRole('button', { name: 'Çık (kalemleri sil)' }).click();
  await expect(page).toHaveURL(/\/pos\/sira$/);
  expect(await page.evaluate(() => localStorage.getItem('dnv.counter.local'))).toBeNull();
});

test.describe('with the cloud', () => {
  test.use({ pairWithStandin: true });

  test('the sheet: rounding, a delivery without a name, an unbalanced split, a coupon over a manual discount, Enter completes', async ({
    page,
    bridge,
    host,
    cloud,
  }) => {
    await host.seed.config({ apiBase: cloud.url });
    await cloud.coupon({ code: 'HOSGELDIN', campaign_id: 4, campaign_name: 'Hoş Geldin', discount_cents: 1000 });
    await openDay(host);
    await host.seed.settings({ cash_rounding: 0.5 });
    await host.seed.capabilities({ cap_discount: true });
    const ids = await seedKebab(host);
    await openSale(page, bridge);
    await tile(page, ids.lahmacun).click();
    const sheet = await openSheet(page);

    await expect(sheet.getByTestId('cash-rounding')).toHaveText('Nakit yuvarlama (47,30 ₺ →) 47,50 ₺ (+0,20 ₺)');
    await expect(sheet.getByRole('button', { name: 'Tam (47,50 ₺)' })).toBeVisible();

    await sheet.getByRole('switch', { name: 'Paket servis' }).click();
    await expect(sheet.getByText('Müşteri Adı (zorunlu)')).toBeVisible();
    await expect(sheet.getByText('Paket servis için müşteri ya da alıcı adı zorunlu.')).toBeVisible();
    await expect(mainButton(page)).toBeDisabled();
    await sheet.getByPlaceholder('örn. Ayşe Yılmaz').fill('Kapıdaki Ali');
    await expect(mainButton(page)).toBeEnabled();
    await sheet.getByRole('switch', { name: 'Paket servis' }).click();

    await sheet.getByRole('radio', { name: 'Parçalı' }).click();
    await sheet.getByRole('button', { name: /^Nakit/ }).first().click();
    await page.keyboard.type('20');
    await page.getByRole('dialog', { name: 'Nakit Tutar' }).getByRole('button', { name: 'Onayla' }).click();
    await expect(sheet.getByText('Tutarlar denk')).toBeVisible();
    // A discount brings the total under the shares: the split no longer adds up.
    await sheet.getByRole('button', { name: '₺ Tutar' }).click();
    await sheet.getByPlaceholder('0,00 TL').fill('7,30');
    await expect(sheet.getByText('Nakit + Kart toplamı 40,00 ₺ olmalı.')).toBeVisible();
    await expect(mainButton(page)).toBeDisabled();
    await sheet.getByRole('radio', { name: 'Nakit', exact: true }).click();
    await expect(sheet.getByTestId('sale-payable')).toHaveText('40,00 ₺');

    // A coupon, as the cloud grants it, replaces the manual discount.
    await sheet.getByPlaceholder('Kupon kodu').fill('HOSGELDIN');
    await sheet.getByRole('button', { name: 'Uygula' }).click();
    await expect(sheet.getByText('Kupon: Hoş Geldin')).toBeVisible();
    await expect(sheet.getByText('Bu kupon yalnız bir kez kullanılabilir.', { exact: false })).toBeVisible();
    await expect(sheet.getByRole('button', { name: '₺ Tutar' })).toHaveCount(0);
    await expect(sheet.getByTestId('sale-payable')).toHaveText('37,30 ₺');
    await shot(page, 'sale-03-coupon');

    await sheet.getByPlaceholder('boş bırakılırsa sıra no kullanılır').fill('  Ayşe ');
    await sheet.getByPlaceholder('boş bırakılırsa sıra no kullanılır').press('Enter');
    await expect(toast(page, 'Sıra No: 1 — fiş basıldı, sıraya alındı.')).toBeVisible();
    const [sale] = await callsOf(host, 'pos_create_order_counter');
    expect(sale.args).toMatchObject({
      input: {
        customer_name: 'Ayşe',
        payment_method: 'nakit',
        coupon: { campaign_id: 4, campaign_name: 'Hoş Geldin', discount_cents: 1000 },
        items: [{ menu_item_id: ids.lahmacun, name: 'Lahmacun', qty: 1, unit_price: 47.3, pay_method: null, service_type: 'dinein', station: 'kitchen' }],
      },
    });
    expect(((await bridge.invoke('pos_list_queue', {})) as { total: number }[])[0].total).toBe(37.5);
    const [asked] = (await cloud.requests()).filter((r) => r.path === '/api/v1/pos/coupon/validate');
    expect(asked.body).toMatchObject({ code: 'HOSGELDIN' });
  });
});

test('a sale whose answer was lost: the unchanged retry is answered with the first order, a switch to card is a sale of its own', async ({
  page,
  bridge,
  host,
}) => {
  await openDay(host);
  const ids = await seedKebab(host);
  await openSale(page, bridge);
  await tile(page, ids.adana).click();
  const sheet = await openSheet(page);

  await host.loseAnswer('pos_create_order_counter', 'bağlantı koptu (connection refused)');
  await mainButton(page).click();
  await expect(toast(page, 'Sipariş oluşturulamadı: Sunucuya ulaşılamadı')).toBeVisible();
  await expect(sheet).toBeVisible();
  const idOf = async (n: number) => ((await callsOf(host, 'pos_create_order_counter'))[n].args as { input: { client_request_id: string } }).input.client_request_id;

  await host.loseAnswer('pos_create_order_counter', 'bağlantı koptu (connection refused)');
  await mainButton(page).click();
  await expect.poll(async () => (await callsOf(host, 'pos_create_order_counter')).length).toBe(2);
  expect(await idOf(1)).toBe(await idOf(0));
  expect(await bridge.invoke('pos_list_queue', {})).toHaveLength(1);

  await sheet.getByRole('radio', { name: 'Kart', exact: true }).click();
  await mainButton(page).click();
  await expect(toast(page, 'Sıra No: 2 — fiş basıldı, sıraya alındı.')).toBeVisible();
  expect(await idOf(2)).not.toBe(await idOf(0));
  const queue = (await bridge.invoke('pos_list_queue', {})) as { queue_no: number; payment_method: string }[];
  expect(queue.map((q) => [q.queue_no, q.payment_method])).toEqual([
    [1, 'nakit'],
    [2, 'kart'],
  ]);
});

test('on account: "Ekle" makes the account and chooses it, a refused one is named and nothing is sold meanwhile', async ({
  page,
  bridge,
  host,
}) => {
  await openDay(host);
  const ids = await seedKebab(host);
  await openSale(page, bridge);
  await tile(page, ids.adana).click();
  const sheet = await openSheet(page);
  await sheet.getByRole('radio', { name: 'Cari (Veresiye)' }).click();
  await expect(sheet.getByText('Henüz cari kart yok — yeni ekleyin.')).toBeVisible();

  const name = sheet.getByRole('textbox', { name: 'Yeni cari adı' });
  await name.fill('Kuruyemişçi Hasan');
  await host.failNext('pos_ar_create_account', 'database is locked');
  await sheet.getByRole('button', { name: 'Ekle', exact: true }).click();
  await expect(sheet.getByRole('alert')).toBeVisible();
  await expect(name).toHaveValue('Kuruyemişçi Hasan');
  expect(await bridge.invoke('pos_ar_list_accounts', {})).toEqual([]);

  await sheet.getByRole('button', { name: 'Ekle', exact: true }).click();
  await expect(sheet.getByRole('radio', { name: 'Kuruyemişçi Hasan' })).toHaveAttribute('aria-checked', 'true');
  await expect(sheet.getByRole('alert')).toHaveCount(0);
  await expect(name).toHaveValue('');
  expect(await callsOf(host, 'pos_create_order_counter')).toEqual([]);

  await mainButton(page).click();
  await expect(toast(page, 'Sıra No: 1 — fiş basıldı, sıraya alındı.')).toBeVisible();
  const [sale] = await callsOf(host, 'pos_create_order_counter');
  const [account] = (await bridge.invoke('pos_ar_list_accounts', {})) as { local_id: number; name: string; balance: number }[];
  expect(sale.args).toMatchObject({ input: { payment_method: 'account', account_id: account.local_id } });
  // The Adana of the menu is 180,00 ₺: the whole sale is the account's debt.
  expect(account).toMatchObject({ name: 'Kuruyemişçi Hasan', balance: 180 });
});

test('a printer that is down: the order is kept, the warning stays, the screen starts over', async ({ page, bridge, host }) => {
  await page.clock.install();
  await openDay(host);
  const ids = await seedKebab(host);
  await host.seed.config({ printerPort: await closedPort() });
  await openSale(page, bridge);
  await tile(page, ids.adana).click();
  await page.getByRole('button', { name: 'HIZLI NAKİT SATIŞ' }).click();
  const warning = toast(page, 'Sipariş kaydedildi ancak fiş basılamadı. Siparişi TEKRAR GÖNDERMEYİN');
  await expect(warning).toBeVisible();
  await expect(warning).toContainText('elle kapatın');
  await expect(cart(page).getByText('Adisyon boş')).toBeVisible();
  await page.clock.fastForward(20_000);
  await expect(warning).toBeVisible();
  expect(await bridge.invoke('pos_list_queue', {})).toHaveLength(1);
  expect(await page.evaluate(() => localStorage.getItem('dnv.counter.local'))).toBeNull();
});

test('a discount above the cashier’s limit asks for a manager PIN, and the retry carries it', async ({ page, bridge, host }) => {
  await openDay(host);
  await host.seed.capabilities({ cap_discount: true });
  const [manager, cashier] = await host.seed.cashiers([
    { name: 'Müdür Hasan', pin: '1111', role: 'yonetici' },
    { name: 'Kasiyer Elif', pin: '2222' },
  ]);
  await bridge.invoke('pos_staff_login', { staffId: manager.id, pin: '1111' });
  await bridge.invoke('pos_staff_set_limits', { id: cashier.id, compLimitCents: null, discountMaxPct: 10 });
  await bridge.invoke('pos_staff_login', { staffId: cashier.id, pin: '2222' });
  const ids = await seedKebab(host);
  await openSale(page, bridge);
  await tile(page, ids.adana).click();
  const sheet = await openSheet(page);
  await sheet.getByRole('button', { name: 'Yüzde' }).click();
  await sheet.getByPlaceholder('0 – 100 %').fill('50');
  await mainButton(page).click();
  await expect(toast(page, 'Sipariş oluşturulamadı: İndirim limitiniz %10 — %50 için yönetici onayı gerekli')).toBeVisible();
  const pin = sheet.getByPlaceholder('Yönetici PIN');
  await expect(sheet.getByText("Yönetici PIN'i — bu indirim kişisel limitinizi aşıyor")).toBeVisible();
  await expect(pin).toBeFocused();
  await pin.fill(' 1111 ');
  await mainButton(page).click();
  await expect(toast(page, 'Sıra No: 1 — fiş basıldı, sıraya alındı.')).toBeVisible();
  const calls = await callsOf(host, 'pos_create_order_counter');
  const input = (n: number) => (calls[n].args as { input: { approver_pin: string | null; client_request_id: string } }).input;
  expect([input(0).approver_pin, input(1).approver_pin]).toEqual([null, '1111']);
  expect(input(1).client_request_id).toBe(input(0).client_request_id);
});

test('a card payment over two businesses: each terminal charge confirmed, then the order is made and the collection bound to it', async ({
  page,
  bridge,
  host,
}) => {
  await openDay(host);
  const [tatlici] = await host.seed.businesses([{ name: 'Tatlıcı', short_code: 'T', color: '#be185d' }]);
  // A dessert of its own business: a drink would follow the food's business and need no second terminal.
  const { items } = await host.seed.menu([
    { name: 'Izgaralar', station: 'kitchen', sort_order: 1, items: [{ name: 'Adana Kebap', price: 180 }] },
    { name: 'Tatlılar', station: 'kitchen', sort_order: 2, items: [{ name: 'Künefe', price: 90, business_id: tatlici.id }] },
  ]);
  await openSale(page, bridge);
  await tile(page, items[0].id).click();
  await tile(page, items[1].id).click();
  const sheet = await openSheet(page);
  await sheet.getByRole('radio', { name: 'Kart', exact: true }).click();
  await expect(mainButton(page)).toHaveText('KART ÇEKİMİNE GEÇ');
  await mainButton(page).click();

  const cards = page.getByRole('dialog', { name: 'Kart Ödemesi — İşletme Başına Çekim' });
  await expect(cards).toContainText('0 / 2 çekim tamam');
  await expect(cards).toContainText('Toplam 270,00 ₺');
  const [opened] = await callsOf(host, 'pos_payment_intent_open_counter');
  expect(opened.args).toMatchObject({ cardTotal: 270, items: [{ name: 'Adana Kebap' }, { name: 'Künefe' }] });
  expect(await callsOf(host, 'pos_create_order_counter')).toEqual([]);

  await cards.getByRole('button', { name: /^Çektim \(/ }).click();
  await expect(cards).toContainText('1 / 2 çekim tamam');
  expect(await callsOf(host, 'pos_create_order_counter'), 'no order while a charge is unconfirmed').toEqual([]);
  await cards.getByRole('button', { name: 'Çektim (Tatlıcı)' }).click();

  await expect(toast(page, 'Sıra No: 1')).toBeVisible();
  await expect(cards).toBeHidden();
  const sales = await callsOf(host, 'pos_create_order_counter');
  expect(sales).toHaveLength(1);
  expect(sales[0].args).toMatchObject({ input: { payment_method: 'kart' } });
  const order = sales[0].answer as { ok: true; value: { local_id: number } };
  const intent = (opened.answer as { ok: true; value: { uid: string } }).value;
  const [completed] = await callsOf(host, 'pos_payment_intent_complete');
  expect(completed.args).toEqual({ uid: intent.uid, orderLocalId: order.value.local_id });
  const active = await bridge.invoke('pos_payment_intent_active', { scope: 'counter', sessionLocalId: null });
  expect(active).toBeNull();
});

test.describe('with the cloud stand-in', () => {
  test('the delivery customer’s card: warnings, past orders, "Tekrarla" skips what left the menu', async ({ page, bridge, host, cloud }) => {
    await openDay(host);
    await host.seed.config({ apiBase: cloud.url });
    const ids = await seedKebab(host);
    await cloud.customer('0555 111 22 33', {
      name: 'Ayşe <b>Kaya</b>',
      orderCount: 4,
      flags: { requirePrepaid: true, failedDeliveries: 2 },
      lastOrders: [
        { orderId: 81, orderNo: 12, total: 205, createdAt: '2026-03-01T18:30:00Z', items: [{ menuItemId: ids.adana, qty: 1 }, { menuItemId: 9999, qty: 2 }] },
        { orderId: 82, orderNo: 13, total: 0, createdAt: '2026-03-02T18:30:00Z', items: [] },
      ],
    });
    await openSale(page, bridge);
    await tile(page, ids.ayran).click();
    const sheet = await openSheet(page);
    await sheet.getByRole('switch', { name: 'Paket servis' }).click();
    await sheet.getByPlaceholder('0555 111 22 33').fill('0555 111 22 33');
    await sheet.getByPlaceholder('Mahalle, sokak, no, daire').click();
    await expect(sheet.getByText('Bu müşteriden peşin ödeme istenmeli (2 geçmiş teslim sorunu)')).toBeVisible();
    await expect(sheet.getByPlaceholder('örn. Ayşe Yılmaz')).toHaveValue('Ayşe <b>Kaya</b>');
    await expect(sheet.getByText('Geçmiş siparişler (4)')).toBeVisible();
    const rows = sheet.locator('.dlv-history li');
    await expect(rows.nth(1).getByRole('button', { name: 'Tekrarla' })).toBeDisabled();
    await rows.first().getByRole('button', { name: 'Tekrarla' }).click();
    await expect(toast(page, 'Sepete 1 kalem eklendi, 1 kalem güncel menüde yok (atlandı).')).toBeVisible();
    await expect(sheet.getByTestId('sale-payable')).toHaveText('205,00 ₺');
    await shot(page, 'sale-04-delivery');
    await mainButton(page).click();
    await expect(toast(page, 'Sıra No: 1')).toBeVisible();
    const [sale] = await callsOf(host, 'pos_create_order_counter');
    expect(sale.args).toMatchObject({
      input: {
        delivery: { name: 'Ayşe <b>Kaya</b>', phone: '0555 111 22 33', address: null, note: null },
        items: [{ name: 'Ayran', service_type: 'dinein' }, { name: 'Adana Kebap', service_type: 'paket' }],
      },
    });
    expect((await callsOf(host, 'pos_customer_lookup')).map((c) => c.args)).toEqual([{ phone: '0555 111 22 33' }]);
  });
});

test('in "masa" the counter sale sends to the table map, but a quick sale stays', async ({ page, bridge, host }) => {
  await host.seed.settings({ pos_mode: 'masa' });
  await openDay(host);
  await seedKebab(host);
  await page.goto(`${bridge.url}/pos`);
  await expect(page).toHaveURL(/\/pos\/masalar$/);
  await openSale(page, bridge, '?hizli=1');
  await expect(page.locator('.zv-ws-head').getByRole('link', { name: 'Masalar' })).toHaveAttribute('href', '/pos/masalar');
  await expect(page).toHaveURL(/\/pos\?hizli=1$/);
});

test('names from the cloud stay text; every control is finger-sized and reached by Tab', async ({ page, bridge, host }) => {
  await openDay(host);
  const ids = await seedKebab(host);
  await openSale(page, bridge);
  await tile(page, ids.pide).click();
  await expect(cart(page)).toContainText(MARKUP);
  await expect(cart(page).locator('b, i')).toHaveCount(0);
  const sheet = await openSheet(page);
  await sheet.getByRole('switch', { name: 'Paket servis' }).click();
  await expectTouchTargets(sheet);
  await expectTabReachesAll(page, sheet);
  await sheet.getByRole('button', { name: 'Vazgeç' }).click();
  await expectTouchTargets(page.locator('.sale'));
});

test('the day gate waits for the day and retries a failed read', async ({ page, bridge, host }) => {
  await stoppedClock(page, new Date());
  await host.failNext('pos_day_current', 'database is locked');
  await page.goto(`${bridge.url}/pos`);
  await expect(page.getByText('Gün durumu okunuyor…')).toBeVisible();
  await expect(page.getByText(/— otomatik yeniden deneniyor\.$/)).toBeVisible();
  await openDay(host);
  await page.getByRole('button', { name: 'Yeniden dene' }).click();
  await expect(page.getByPlaceholder('Ürün ara... ( / )')).toBeVisible();
  await openQueue(page, bridge);
});
