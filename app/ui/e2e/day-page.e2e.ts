// The day page against the real day commands: opening with the float, the drawer count by banknotes, the
// close with its Z on a loopback printer, closed days, the reopen of today's day, and the refusals and
// failures on the way.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { expectTouchTargets, installRecorders, pageRecords, settled } from './page-tools';
import { expect, test } from './fixtures';
import {
  callsOf,
  closeDayByCommand,
  expectTabReachesAll,
  istanbul,
  openDayPage,
  seedSettlementDay,
  shot,
  toast,
  typeOnPad,
} from './day-tools';
import { startLoopbackPrinter } from './printer';

test('the main road: open with 500, a cash sale, a count by banknotes, the close with its Z, the closed day viewed', async ({
  page,
  bridge,
  host,
  printer,
  context,
}) => {
  await installRecorders(context);
  await host.seed.config({ printerPort: printer.port });
  const root = await openDayPage(page, bridge);
  await expect(root.getByTestId('day-pill')).toHaveText('Gün Kapalı');
  await expect(root.getByText('Henüz kapatılmış gün yok.')).toBeVisible();
  await expect(root.getByRole('link', { name: 'Filtreli Rapor' })).toHaveAttribute('href', '/pos/rapor');
  await shot(page, '01-no-day');

  await typeOnPad(page, root, 'Açılış Kasası (TL)', 'Açılış Kasası', '500');
  await expect(root.getByRole('button', { name: 'Açılış Kasası (TL)' })).toHaveText('500,00 ₺');
  await host.clearLog();
  await root.getByRole('button', { name: 'GÜNÜ AÇ' }).click();
  await expect(toast(page, 'Gün açıldı.')).toBeVisible();
  await expect(root.getByTestId('day-pill')).toHaveText(/^Gün Açık · Z-1 · \d{2}\.\d{2}\.\d{4} \d{2}:\d{2}$/);
  expect((await callsOf(host, 'pos_day_open'))[0].args).toEqual({ openingFloat: 500, note: null });
  // The refresh after the opening, in its order.
  const refreshed = async () =>
    (await host.log()).map((c) => c.command).filter((c) => ['pos_day_current', 'pos_day_report', 'pos_day_list'].includes(c));
  await expect.poll(refreshed).toEqual(['pos_day_current', 'pos_day_report', 'pos_day_list']);
  expect((await callsOf(host, 'pos_day_list'))[0].args).toEqual({ limit: 30 });

  await host.seed.sale({ payment_method: 'nakit', items: [{ name: 'Adana Dürüm', unit_price: 120 }] });
  await page.reload();
  const expected = root.getByTestId('expected-box');
  await expect(expected.getByText('+ Nakit Satış')).toBeVisible();
  await expect(expected).toContainText('120,00 ₺');
  await expect(root.getByTestId('expected-cash')).toHaveText('620,00 ₺');
  // Rows of figures that are 0 stay out.
  await expect(expected.getByText('+ Nakit Cari Tahsilat')).toHaveCount(0);
  await expect(expected.getByText('± Kasa Hareketi')).toHaveCount(0);

  await root.getByRole('checkbox').check();
  await root.getByRole('textbox', { name: '200 adedi', exact: true }).fill('3');
  await expect(root.getByTestId('denomination-total')).toHaveText('600,00 ₺');
  await root.getByRole('textbox', { name: '20 adedi', exact: true }).fill('1');
  await root.getByRole('textbox', { name: '5 adedi', exact: true }).fill('0');
  await expect(root.getByTestId('denomination-total')).toHaveText('620,00 ₺');
  await expect(root.getByRole('button', { name: 'Sayılan Nakit (çekmece)' })).toHaveText('620,00 ₺');
  await expect(root.getByTestId('close-difference')).toHaveText(/0,00 ₺ \(tam\)/);
  await shot(page, '02-open-day-counted');

  await root.getByRole('button', { name: 'GÜNÜ KAPAT & Z BAS' }).click();
  const confirm = page.getByRole('dialog', { name: 'Günü Kapat & Z Bas — Onay' });
  await expect(confirm.getByText('Kapanışta veritabanı otomatik yedeklenir')).toBeVisible();
  await expect(confirm.getByTestId('confirm-cash')).toContainText('620,00 ₺');
  await expect(confirm.getByPlaceholder('Fark gerekçesi (zorunlu)')).toHaveCount(0);
  await shot(page, '03-close-confirm');
  await confirm.getByRole('button', { name: 'Evet, Günü Kapat' }).click();

  await expect(toast(page, 'Gün kapatıldı (Z-1). Fark: 0,00 ₺')).toBeVisible();
  await expect(confirm).toHaveCount(0);
  const [z] = await printer.waitForJobs(1);
  expect(z.length).toBeGreaterThan(0);
  expect(z.toString('latin1')).toContain('Z RAPORU No: 1');
  expect((await callsOf(host, 'pos_day_close'))[0].args).toEqual({
    countedCash: 620,
    note: null,
    denominations: [
      [200, 3],
      [20, 1],
    ],
    varianceReason: null,
    approverPin: null,
    countedCard: null,
    countedMealCard: null,
  });
  const prints = await callsOf(host, 'pos_print_z_report');
  expect(prints.map((c) => c.args)).toEqual([{ daySessionId: 1 }]);

  await expect(root.getByTestId('day-pill')).toHaveText('Gün Kapalı');
  await expect(root.getByTestId('closed-count')).toHaveText('1');
  const row = root.getByTestId('closed-day');
  await expect(row).toContainText('Z-1');
  await expect(row).toContainText('Fark 0,00 ₺');
  await shot(page, '04-closed');

  await row.getByRole('button', { name: 'Görüntüle' }).click();
  const view = root.getByRole('region', { name: /^Z-1 · / });
  await expect(view).toBeVisible();
  await expect(view.locator('.tile').filter({ hasText: 'Beklenen' })).toContainText('620,00 ₺');
  await expect(view.locator('.tile').filter({ hasText: 'Sayılan' })).toContainText('620,00 ₺');
  await expect(view.locator('.tile').filter({ hasText: 'Net Ciro' })).toContainText('120,00 ₺');
  await expect(view.getByRole('button', { name: 'Günü Geri Aç' })).toBeVisible();
  await expect(root.getByRole('button', { name: 'GÜNÜ AÇ' })).toHaveCount(0);
  await view.getByRole('button', { name: 'Z Yeniden Bas' }).click();
  await expect(toast(page, 'Z fişi basıldı.')).toBeVisible();
  expect((await printer.waitForJobs(2))[1].toString('latin1')).toContain('Z RAPORU No: 1');
  expect((await callsOf(host, 'pos_print_z_report')).map((c) => c.args)).toEqual([{ daySessionId: 1 }, { daySessionId: 1 }]);
  await view.getByRole('button', { name: 'PDF' }).click();
  expect((await pageRecords(page)).prints).toBe(1);
  await shot(page, '05-closed-day-view');
  await expectTouchTargets(root);

  await view.getByRole('button', { name: 'Geri', exact: true }).click();
  await expect(view).toHaveCount(0);
  await expect(root.getByRole('button', { name: 'GÜNÜ AÇ' })).toBeVisible();
});

test('blind count: the card hides the expected cash and the difference, the confirmation shows them', async ({ page, bridge, host }) => {
  await host.seed.settings({ blind_count: true });
  await host.seed.day({ opened_at: new Date().toISOString(), opening_float: 200 });
  await host.seed.sale({ payment_method: 'nakit', items: [{ name: 'Lahmacun', unit_price: 80 }] });
  await host.seed.sale({ payment_method: 'kart', items: [{ name: 'Künefe', unit_price: 150 }] });
  const root = await openDayPage(page, bridge);

  const expected = root.getByTestId('expected-box');
  await expect(root.getByTestId('expected-cash')).toHaveText('•••');
  await expect(expected).not.toContainText('280,00');
  await expect(expected).not.toContainText('80,00');
  await typeOnPad(page, root, 'Sayılan Nakit (çekmece)', 'Sayılan Nakit', '250');
  await expect(root.getByTestId('close-difference')).toHaveText(/•••\s*\(kapanışta açılır\)/);
  // The terminals' expectations stay in sight.
  await expect(root.getByText('Beklenen Kart').locator('..')).toContainText('150,00 ₺');
  await shot(page, '06-blind-count');

  await root.getByRole('button', { name: 'GÜNÜ KAPAT & Z BAS' }).click();
  const confirm = page.getByRole('dialog', { name: 'Günü Kapat & Z Bas — Onay' });
  await expect(confirm.getByTestId('confirm-cash')).toContainText('280,00 ₺');
  await expect(confirm.getByTestId('confirm-cash')).toContainText('-30,00 ₺');
  await expect(confirm.getByText('Kasa farkı var (eksik: 30,00 ₺). Yönetici onayı gerekmiyor ama gerekçe zorunludur.')).toBeVisible();
  const yes = confirm.getByRole('button', { name: 'Evet, Günü Kapat' });
  await expect(yes).toBeDisabled();
  await confirm.getByPlaceholder('Fark gerekçesi (zorunlu)').fill('   ');
  await expect(yes).toBeDisabled();
  await confirm.getByPlaceholder('Fark gerekçesi (zorunlu)').fill('bozuk para');
  await expect(yes).toBeEnabled();
  await expect(confirm.getByPlaceholder('Yönetici PIN')).toHaveCount(0);
  await shot(page, '07-blind-confirm');
});

test('the card box expects what the terminal took: the card sales and what a customer paid on the account by card', async ({
  page,
  bridge,
  host,
}) => {
  await host.seed.day({ opened_at: new Date().toISOString(), opening_float: 100 });
  await host.seed.sale({ payment_method: 'kart', items: [{ name: 'Künefe', unit_price: 150 }] });
  const account = await bridge.invoke<{ local_id: number }>('pos_ar_create_account', { input: { name: 'Kaya İnşaat' } });
  await bridge.invoke('pos_ar_record_payment', { accountId: account.local_id, amount: 50, method: 'kart' });
  const root = await openDayPage(page, bridge);
  await expect(root.getByTestId('expected-card')).toHaveText('200,00 ₺');
  // The cash box knows nothing of it.
  await expect(root.getByTestId('expected-cash')).toHaveText('100,00 ₺');
  await typeOnPad(page, root, 'Sayılan Kart (terminal Z)', 'Sayılan Kart', '200');
  await expect(root.getByTestId('card-difference')).toHaveText('0,00 ₺ (tam)');
});

test("a closed day's card sale paid back to the card today is off the card box's expectation", async ({ page, bridge, host }) => {
  await host.seed.day({ opened_at: new Date(Date.now() - 60_000).toISOString(), opening_float: 0 });
  await host.seed.sale({ payment_method: 'kart', items: [{ name: 'Künefe', unit_price: 150 }] });
  await closeDayByCommand(bridge);
  await bridge.invoke('pos_day_open', { openingFloat: 0, note: null });
  await bridge.invoke('pos_cross_day_sale_refund', { refDayId: 1, itemName: 'Künefe', amount: 40, isCash: false, isTip: false });
  await host.seed.sale({ payment_method: 'kart', items: [{ name: 'Lahmacun', unit_price: 100 }] });
  const root = await openDayPage(page, bridge);
  await expect(root.getByTestId('expected-card')).toHaveText('60,00 ₺');
  await expect(root.getByTestId('expected-cash')).toHaveText('0,00 ₺');
  await typeOnPad(page, root, 'Sayılan Kart (terminal Z)', 'Sayılan Kart', '60');
  await expect(root.getByTestId('card-difference')).toHaveText('0,00 ₺ (tam)');
});

test('a terminal that only paid back: the meal card counted below zero balances, a typed 0 is a count, the cash pad has no sign', async ({
  page,
  bridge,
  host,
  printer,
}) => {
  await host.seed.config({ printerPort: printer.port });
  // A meal-card sale yesterday, paid back today: today's meal-card terminal shows -62.40.
  await host.seed.day({ opened_at: new Date(Date.now() - 60_000).toISOString(), opening_float: 0 });
  const soup = await host.seed.sale({
    payment_method: 'meal_card',
    meal_card_provider: 'sodexo',
    items: [{ name: 'Mercimek Çorbası', unit_price: 62.4 }],
  });
  await closeDayByCommand(bridge);
  await bridge.invoke('pos_day_open', { openingFloat: 0, note: null });
  await bridge.invoke('pos_refund_order', {
    input: { order_local_id: soup, method: 'meal_card', provider: 'sodexo', reason: 'müşteri iade', full: true },
  });
  const root = await openDayPage(page, bridge);
  await expect(root.getByTestId('expected-meal-card')).toHaveText('-62,40 ₺');
  const cardField = root.getByRole('button', { name: 'Sayılan Kart (terminal Z)', exact: true });
  const mealField = root.getByRole('button', { name: 'Sayılan Yemek Kartı', exact: true });
  await expect(mealField).toHaveText('—');
  await expect(root.getByTestId('meal-card-difference')).toHaveCount(0);

  await root.getByRole('button', { name: 'Sayılan Nakit (çekmece)', exact: true }).click();
  const cashPad = page.getByRole('dialog', { name: 'Sayılan Nakit' });
  await expect(cashPad.getByRole('button', { name: 'C · Temizle' })).toBeVisible();
  await expect(cashPad.getByRole('button', { name: '± · Eksi' })).toHaveCount(0);
  await cashPad.getByRole('button', { name: 'Vazgeç' }).click();
  await expect(cashPad).toHaveCount(0);

  await mealField.click();
  const pad = page.getByRole('dialog', { name: 'Sayılan Yemek Kartı' });
  await pad.getByRole('button', { name: '± · Eksi' }).click();
  await page.keyboard.type('62,40');
  await expect(pad.locator('output')).toContainText('-62,40');
  await shot(page, '15-meal-card-pad-below-zero');
  await pad.getByRole('button', { name: 'Onayla' }).click();
  await expect(mealField).toHaveText('-62,40 ₺');
  await expect(root.getByTestId('meal-card-difference')).toHaveText('0,00 ₺ (tam)');
  await typeOnPad(page, root, 'Sayılan Kart (terminal Z)', 'Sayılan Kart', '0');
  await expect(cardField).toHaveText('0,00 ₺');
  await expect(root.getByTestId('card-difference')).toHaveText('0,00 ₺ (tam)');
  await shot(page, '16-terminals-counted');

  await root.getByRole('button', { name: 'GÜNÜ KAPAT & Z BAS' }).click();
  await page.getByRole('dialog', { name: 'Günü Kapat & Z Bas — Onay' }).getByRole('button', { name: 'Evet, Günü Kapat' }).click();
  await expect(toast(page, 'Gün kapatıldı (Z-2). Fark: 0,00 ₺')).toBeVisible();
  expect((await callsOf(host, 'pos_day_close')).at(-1)!.args).toMatchObject({ countedCash: 0, countedCard: 0, countedMealCard: -62.4 });
  expect(await bridge.invoke('pos_day_list', { limit: 1 })).toMatchObject([{ z_no: 2, counted_card: 0, counted_meal_card: -62.4 }]);
  const isZ = (job: Buffer) => job.toString('latin1').includes('Z RAPORU No: 2');
  await expect.poll(() => printer.jobs().some(isZ)).toBe(true);
  const z = printer.jobs().find(isZ)!.toString('latin1');
  expect(z).toContain('Sayilan Kart   : 0.00 TL');
  expect(z).toContain('Sayilan Yem.K. : -62.40 TL');
  expect(z).toMatch(/Beklenen Yem\.K\.: -62\.40 TL\r?\nFark \(Tam\)     : 0\.00 TL/);
});

test('a difference above the threshold asks for the manager PIN in the confirmation', async ({ page, bridge, host }) => {
  await host.seed.settings({ cash_variance_threshold: 50 });
  await host.seed.day({ opened_at: new Date().toISOString(), opening_float: 100 });
  const root = await openDayPage(page, bridge);
  await typeOnPad(page, root, 'Sayılan Nakit (çekmece)', 'Sayılan Nakit', '150');
  await root.getByRole('button', { name: 'GÜNÜ KAPAT & Z BAS' }).click();
  const confirm = page.getByRole('dialog', { name: 'Günü Kapat & Z Bas — Onay' });
  // 50.00 over is on the threshold, not above it.
  await expect(confirm.getByText(/^Kasa farkı var \(fazla: 50,00 ₺\)/)).toBeVisible();
  await expect(confirm.getByPlaceholder('Yönetici PIN')).toHaveCount(0);
  await page.keyboard.press('Escape');
  await expect(confirm).toHaveCount(0);

  await typeOnPad(page, root, 'Sayılan Nakit (çekmece)', 'Sayılan Nakit', '150,01');
  await root.getByRole('button', { name: 'GÜNÜ KAPAT & Z BAS' }).click();
  await expect(confirm.getByText('Kasa farkı +50,01 ₺ — eşiği (50,00 ₺) aşıyor. Gerekçe ve yönetici onayı gerekli.')).toBeVisible();
  await confirm.getByPlaceholder('Fark gerekçesi (zorunlu)').fill('sayım hatası');
  await confirm.getByPlaceholder('Yönetici PIN').fill(' 0420 ');
  await shot(page, '08-threshold-confirm');
  await confirm.getByRole('button', { name: 'Evet, Günü Kapat' }).click();
  // No manager has that PIN: the command decides, and the typed values stay for a retry.
  await expect(toast(page, 'Gün kapatılamadı: PIN hatalı. Tekrar deneyin.')).toBeVisible();
  const [close] = await callsOf(host, 'pos_day_close');
  expect(close.args).toMatchObject({ countedCash: 150.01, varianceReason: 'sayım hatası', approverPin: '0420' });
  await expect(confirm.getByPlaceholder('Fark gerekçesi (zorunlu)')).toHaveValue('sayım hatası');
});

test('business 2 holding cash: the settlement box must be ticked; a failed verification shows its message', async ({ page, bridge, host }) => {
  await seedSettlementDay(host);
  const root = await openDayPage(page, bridge);
  await typeOnPad(page, root, 'Sayılan Nakit (çekmece)', 'Sayılan Nakit', '290');
  await root.getByRole('button', { name: 'GÜNÜ KAPAT & Z BAS' }).click();
  const confirm = page.getByRole('dialog', { name: 'Günü Kapat & Z Bas — Onay' });
  const box = confirm.getByTestId('settlement');
  await expect(box.getByText('Mahsuplaşma')).toBeVisible();
  await expect(box).toContainText('Çekmecedeki nakit içinde Tatlı Köşesi payı');
  await expect(box).toContainText('90,00 ₺');
  await expect(confirm.getByText('İşletme dağıtımı doğrulanamadı. İŞLETME DAĞITIMI DOĞRULANAMADI: brüt fark 1,00 TL')).toBeVisible();
  await expect(confirm.getByText('Gün yine kapatılabilir; bu uyarı denetim günlüğüne de yazılır.')).toBeVisible();
  const yes = confirm.getByRole('button', { name: 'Evet, Günü Kapat' });
  await expect(yes).toBeDisabled();
  await shot(page, '09-settlement');
  await expectTouchTargets(confirm);
  await box.getByRole('checkbox', { name: 'Bu tutarı gördüm ve bölüşümü yapacağım.' }).check();
  await expect(yes).toBeEnabled();
  const settle = await callsOf(host, 'pos_business_settlement');
  const day = await bridge.invoke<{ opened_at: string }>('pos_day_current');
  expect(settle[0].args).toEqual({ day: null, from: day.opened_at, to: null });
});

test('cash only in business 1: no settlement box', async ({ page, bridge, host }) => {
  await host.seed.businesses([{ name: 'Tatlı Köşesi', short_code: 'TK' }]);
  await host.seed.day({ opened_at: new Date(Date.now() - 60_000).toISOString(), opening_float: 0 });
  await host.seed.sale({ payment_method: 'nakit', items: [{ name: 'Pide', unit_price: 200, business_id: 1 }] });
  const root = await openDayPage(page, bridge);
  await typeOnPad(page, root, 'Sayılan Nakit (çekmece)', 'Sayılan Nakit', '200');
  await root.getByRole('button', { name: 'GÜNÜ KAPAT & Z BAS' }).click();
  const confirm = page.getByRole('dialog', { name: 'Günü Kapat & Z Bas — Onay' });
  await expect.poll(async () => (await callsOf(host, 'pos_business_settlement')).filter((c) => c.answer).length).toBe(1);
  await expect(confirm.getByTestId('settlement')).toHaveCount(0);
  await expect(confirm.getByRole('button', { name: 'Evet, Günü Kapat' })).toBeEnabled();
});

test('a cashier without the close permission, and an open shift, disable the close', async ({ page, bridge, host }) => {
  const [manager, cashier] = await host.seed.cashiers([
    { name: 'Ayşe Yılmaz', pin: '0420', role: 'yonetici' },
    { name: 'Mehmet Kaya', pin: '1379', role: 'kasiyer', can_close_day: false },
  ]);
  await bridge.invoke('pos_staff_login', { staffId: cashier.id, pin: '1379' });
  await host.seed.day({ opened_at: new Date().toISOString(), opening_float: 100 });
  const root = await openDayPage(page, bridge);
  const close = root.getByRole('button', { name: 'GÜNÜ KAPAT & Z BAS' });
  await expect(close).toBeDisabled();
  await expect(close).toHaveAttribute('title', 'Gün kapatma yetkiniz yok — yöneticiden isteyin');
  await expect(root.getByRole('button', { name: 'Çekmece Aç' })).toHaveAttribute('title', 'Kasa çekmecesini aç');

  await bridge.invoke('pos_staff_login', { staffId: manager.id, pin: '0420' });
  await host.seed.shift({ opening_float: 100 });
  await page.reload();
  await expect(root.getByText('Açık vardiya var — günü kapatmadan önce yukarıdan vardiyayı kapatın.')).toBeVisible();
  await expect(close).toBeDisabled();
  await expect(close).not.toHaveAttribute('title', /.+/);
  await shot(page, '10-shift-blocks-close');
});

test('the Z printer gone after a close: both toasts, the day closed; the second backup folder failing: its toast', async ({ page, bridge, host }) => {
  const gone = await startLoopbackPrinter();
  const port = gone.port;
  await gone.close();
  await host.seed.config({ printerPort: port });
  const blocked = join(bridge.home, 'usb-yok');
  writeFileSync(blocked, 'bir dosya, dizin değil');
  await host.seed.settings({ backup_extra_dir: blocked, last_backup_extra_ok: false });
  await host.seed.day({ opened_at: new Date().toISOString(), opening_float: 0 });
  const root = await openDayPage(page, bridge);
  await root.getByRole('button', { name: 'GÜNÜ KAPAT & Z BAS' }).click();
  await page.getByRole('dialog').getByRole('button', { name: 'Evet, Günü Kapat' }).click();
  await expect(toast(page, 'Gün kapatıldı (Z-1). Fark: 0,00 ₺')).toBeVisible();
  await expect(toast(page, 'Z fişi basılamadı: Yazıcıya ulaşılamıyor.')).toBeVisible();
  await expect(
    toast(page, "Yedek alındı ama ikinci dizine (USB) kopyalanamadı — Ayarlar → Yedekleme'yi kontrol edin."),
  ).toBeVisible();
  await expect(root.getByTestId('day-pill')).toHaveText('Gün Kapalı');
  await expect(root.getByTestId('closed-day')).toContainText('Z-1');
  await shot(page, '11-print-and-backup-failed');
});

test('"Günü Geri Aç" for the day closed today, not for yesterday\'s; the reopen brings the day back', async ({ page, bridge, host }) => {
  await host.setClock('2026-03-13T21:10:00Z');
  await page.clock.install({ time: new Date('2026-03-14T00:10:00+03:00') });
  const yesterday = await host.seed.closedDay({ opened_at: istanbul('2026-03-13T09:00'), closed_at: istanbul('2026-03-13T23:30'), opening_float: 300, counted_cash: 300 });
  const today = await host.seed.closedDay({ opened_at: istanbul('2026-03-13T23:40'), closed_at: istanbul('2026-03-14T00:05'), opening_float: 300, counted_cash: 280 });
  const root = await openDayPage(page, bridge);
  const rows = root.getByTestId('closed-day');
  await expect(rows).toHaveCount(2);
  await expect(rows.nth(0)).toContainText('Z-2');
  await expect(rows.nth(0)).toContainText('13.03.2026 23:40 → 14.03.2026 00:05');
  await expect(rows.nth(0).locator('.diff')).toHaveAttribute('data-tone', 'neg');

  await rows.nth(1).getByRole('button', { name: 'Görüntüle' }).click();
  await expect(root.getByRole('heading', { name: 'Z-1 · 13.03.2026 09:00 → 13.03.2026 23:30' })).toBeVisible();
  await expect(root.getByRole('button', { name: 'Günü Geri Aç' })).toHaveCount(0);
  // The heading comes from the list's row: the report's read may still be on its way.
  await expect.poll(async () => (await callsOf(host, 'pos_day_report')).at(-1)?.args).toEqual({ daySessionId: yesterday.id });
  await root.getByRole('button', { name: 'Geri' }).click();

  await rows.nth(0).getByRole('button', { name: 'Görüntüle' }).click();
  await expect(root.getByRole('heading', { name: 'Z-2 · 13.03.2026 23:40 → 14.03.2026 00:05' })).toBeVisible();
  await expect(root.locator('.tile').filter({ hasText: 'Fark' })).toContainText('-20,00 ₺');
  await root.getByRole('button', { name: 'Günü Geri Aç' }).click();
  const dialog = page.getByRole('dialog', { name: 'Günü Geri Aç' });
  await expect(dialog.getByText('Yalnız bugün kapanan gün geri açılabilir.')).toBeVisible();
  const go = dialog.getByRole('button', { name: 'Günü Geri Aç' });
  await expect(go).toBeDisabled();
  await shot(page, '12-reopen-dialog');

  // A refusal first: the dialog stays with what was typed.
  await host.failNext('pos_day_reopen', 'POS_ERR:MANAGER_APPROVAL_REQUIRED:bu işlem için yönetici onayı gerekli');
  await dialog.getByPlaceholder('Günü geri açma gerekçesi').fill('  kart Z’si eksik girildi ');
  await go.click();
  await expect(toast(page, 'Gün geri açılamadı: bu işlem için yönetici onayı gerekli')).toBeVisible();
  await expect(dialog).toBeVisible();
  await expect(dialog.getByLabel('Yönetici PIN (gerekiyorsa; yöneticiyseniz boş bırakın)')).toBeFocused();

  // The reopen itself belongs to the store; here the day is put back as the command leaves it, and the
  // command's answer is the day row.
  const reopened = await host.seed.reopenDay(today.id);
  await host.answerNext('pos_day_reopen', reopened);
  // Sold after the reopen: the drawer now expects more than the earlier close stored.
  await host.seed.sale({ payment_method: 'nakit', items: [{ name: 'Çay', unit_price: 40 }] });
  await dialog.getByLabel('Yönetici PIN (gerekiyorsa; yöneticiyseniz boş bırakın)').fill('0420');
  await go.click();
  await expect(toast(page, 'Gün geri açıldı — düzeltip yeniden kapatın.')).toBeVisible();
  await expect(dialog).toHaveCount(0);
  const calls = await callsOf(host, 'pos_day_reopen');
  expect(calls.map((c) => c.args)).toEqual([
    { daySessionId: today.id, reason: 'kart Z’si eksik girildi', approverPin: null },
    { daySessionId: today.id, reason: 'kart Z’si eksik girildi', approverPin: '0420' },
  ]);
  await expect(root.getByTestId('day-pill')).toHaveText('Gün Açık · Z-2 · 13.03.2026 23:40');
  await expect(root.getByTestId('expected-cash')).toHaveText('340,00 ₺');
  await expect(rows).toHaveCount(1);
  await shot(page, '13-reopened');
});

test('injected failures: the opening, the close (typed values stay), the report (no toast), the day list (empty)', async ({ page, bridge, host }) => {
  const root = await openDayPage(page, bridge);
  await host.failNext('pos_day_open', 'zaten acik bir gun var — once mevcut gunu kapatin');
  await typeOnPad(page, root, 'Açılış Kasası (TL)', 'Açılış Kasası', '250');
  await root.getByRole('button', { name: 'GÜNÜ AÇ' }).click();
  await expect(toast(page, 'Gün açılamadı: zaten acik bir gun var — once mevcut gunu kapatin')).toBeVisible();
  await expect(root.getByRole('button', { name: 'Açılış Kasası (TL)' })).toHaveText('250,00 ₺');

  await root.getByRole('button', { name: 'GÜNÜ AÇ' }).click();
  await expect(toast(page, 'Gün açıldı.')).toBeVisible();
  await typeOnPad(page, root, 'Sayılan Nakit (çekmece)', 'Sayılan Nakit', '250');
  await root.getByLabel('Kapanış Notu (isteğe bağlı)').fill('akşam sayımı');
  await host.failNext('pos_day_close', 'Açık masa adisyonu var — günü kapatmadan önce adisyonları kapatın');
  await root.getByRole('button', { name: 'GÜNÜ KAPAT & Z BAS' }).click();
  const confirm = page.getByRole('dialog', { name: 'Günü Kapat & Z Bas — Onay' });
  await confirm.getByRole('button', { name: 'Evet, Günü Kapat' }).click();
  await expect(toast(page, 'Gün kapatılamadı: Açık masa adisyonu var — günü kapatmadan önce adisyonları kapatın')).toBeVisible();
  await expect(confirm).toBeVisible();
  await page.keyboard.press('Escape');
  await expect(root.getByRole('button', { name: 'Sayılan Nakit (çekmece)' })).toHaveText('250,00 ₺');
  await expect(root.getByLabel('Kapanış Notu (isteğe bağlı)')).toHaveValue('akşam sayımı');

  await host.failNext('pos_day_report', 'Bu işlem için kasiyer izniniz kapalı (rapor görüntüleme) — yönetici gerekli');
  await host.failNext('pos_day_list', 'database is locked');
  await bridge.invoke('pos_day_close', { countedCash: 250, note: null, denominations: null, varianceReason: null, approverPin: null, countedCard: null, countedMealCard: null });
  await bridge.invoke('pos_day_open', { openingFloat: 0, note: null });
  await page.reload();
  await expect(root.getByTestId('day-pill')).toHaveText(/^Gün Açık · Z-2/);
  await expect(root.getByRole('heading', { name: 'Vardiya' })).toBeVisible();
  // What must not show is judged once both refusals have come back and the page has taken them in.
  const refused = async () =>
    (await host.log()).filter((c) => c.steered === 'fail' && c.answer !== null && ['pos_day_report', 'pos_day_list'].includes(c.command)).length;
  await expect.poll(refused).toBe(2);
  await settled(page, () => host.log());
  await expect(root.getByText('Brüt Satış')).toHaveCount(0);
  await expect(root.getByRole('heading', { name: 'Gün Kapat — Kasa Mutabakatı' })).toHaveCount(0);
  await expect(root.getByText('Henüz kapatılmış gün yok.')).toBeVisible();
  await expect(page.locator('.zv-toast')).toHaveCount(0);
  await shot(page, '14-report-and-list-failed');
});

test('dialogs: focus stays inside, Escape closes except while the close runs, every control is reached by Tab and big enough', async ({
  page,
  bridge,
  host,
}) => {
  await host.seed.day({ opened_at: new Date().toISOString(), opening_float: 100 });
  const root = await openDayPage(page, bridge);
  await expect(root.getByRole('heading', { name: 'Gün Kapat — Kasa Mutabakatı' })).toBeVisible();
  await root.getByRole('checkbox').check();
  await expectTouchTargets(root);
  await expectTabReachesAll(page, root);

  let release: () => void = () => {};
  const held = new Promise<void>((resolve) => (release = resolve));
  await page.route('**/invoke/pos_day_close', async (route) => {
    await held;
    await route.continue();
  });
  await root.getByRole('checkbox').uncheck();
  await typeOnPad(page, root, 'Sayılan Nakit (çekmece)', 'Sayılan Nakit', '100');
  await root.getByRole('button', { name: 'GÜNÜ KAPAT & Z BAS' }).click();
  const confirm = page.getByRole('dialog', { name: 'Günü Kapat & Z Bas — Onay' });
  for (let i = 0; i < 8; i++) {
    await page.keyboard.press('Tab');
    expect(await confirm.evaluate((el) => el.contains(document.activeElement))).toBe(true);
  }
  await confirm.getByRole('button', { name: 'Evet, Günü Kapat' }).click();
  await expect(confirm.getByRole('button', { name: 'Kapatılıyor…' })).toBeDisabled();
  await page.keyboard.press('Escape');
  await expect(confirm).toBeVisible();
  release();
  await expect(toast(page, 'Gün kapatıldı (Z-1). Fark: 0,00 ₺')).toBeVisible();
  await expect(confirm).toHaveCount(0);
});

test('the device without day management: one card and nothing loaded', async ({ page, bridge, host }) => {
  await host.seed.capabilities({ cap_reports: false });
  const root = await openDayPage(page, bridge);
  await expect(root.getByRole('heading', { name: 'Bu cihazda gün yönetimi kapalı' })).toBeVisible();
  await expect(root.getByText('Gün aç/kapat ve Z raporu bu cihaz için devre dışı bırakılmış.')).toBeVisible();
  // The frame reads the open day for its header badge whatever the page does; the page itself reads nothing.
  const commands = (await host.log()).map((c) => c.command);
  const pageReads = ['pos_cash_movements', 'pos_expense_list_day', 'pos_fiscal_counts', 'pos_list_tables', 'pos_closed_sessions'];
  const own = commands.filter((c) => c !== 'pos_day_current');
  expect(own.filter((c) => c.startsWith('pos_day') || c.startsWith('pos_shift') || pageReads.includes(c))).toEqual([]);
});
