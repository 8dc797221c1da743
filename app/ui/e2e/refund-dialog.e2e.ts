// The refund dialog as any page opens it (harness page, real commands): the method preset from the way the
// order was paid, the closed-day notice that blocks the confirm, a busy caller, an order that cannot be read,
// and what the confirm waits on kept in sight in the main window's size and a touch terminal's.
import type { Locator } from '@playwright/test';
import { expect, test } from './fixtures';
import { callsOf, closeDayByCommand, toast } from './day-tools';
import { expectNothingCovered, wholeInSight } from './layout-tools';
import { expectTouchTargets } from './page-tools';

/** Whether the element itself is what lies topmost at its middle and at the middle of each edge (4 px inside). */
function uncovered(target: Locator): Promise<boolean> {
  return target.evaluate((el) => {
    const r = el.getBoundingClientRect();
    const [x, y] = [r.left + r.width / 2, r.top + r.height / 2];
    const points = [
      [x, y],
      [r.left + 4, y],
      [r.right - 4, y],
      [x, r.top + 4],
      [x, r.bottom - 4],
    ];
    return points.every(([x, y]) => {
      const top = document.elementFromPoint(x, y);
      return top !== null && (el === top || el.contains(top));
    });
  });
}

async function expectInSight(target: Locator, what: string): Promise<void> {
  await expect.poll(() => wholeInSight(target), `${what}: whole in sight`).toBe(true);
  await expect.poll(() => uncovered(target), `${what}: nothing over it`).toBe(true);
}

test('with the day closed the notice shows and nothing can be confirmed; the method follows the payment', async ({ page, bridge, host, harness }) => {
  await host.seed.day({ opened_at: new Date().toISOString(), opening_float: 0 });
  const orderId = await host.seed.sale({ payment_method: 'kart', items: [{ name: 'Mantı', unit_price: 95 }] });
  await closeDayByCommand(bridge);
  await harness.open(page, 'refund.html');
  await page.getByLabel('Sipariş').fill(String(orderId));
  await page.getByLabel('Ödeme').fill('account');
  await page.getByRole('button', { name: 'İadeyi aç' }).click();
  const dialog = page.getByRole('dialog', { name: /— İade$/ });
  await expect(dialog.getByText('Gün kapalı. İade yapmak için önce günü açın (Gün Sonu ekranından).')).toBeVisible();
  await expect(dialog.getByRole('radio', { name: 'Cari' })).toHaveAttribute('aria-checked', 'true');
  await expect(dialog.getByText('Hatalı giriş için "İptal Et" (void) kullanın.', { exact: false })).toBeVisible();
  await expect(dialog.getByText('Sipariş: 95,00 ₺')).toBeVisible();
  await dialog.getByPlaceholder('örn. müşteri şikayeti, yanlış ürün').fill('yanlış ürün');
  // A card sale goes back to no account: the till says so, and offers nothing that way.
  await expect(dialog.getByTestId('refund-refusal')).toHaveText('cari hesap bulunamadi — cari iade yapilamaz');
  await expect(dialog.getByTestId('refund-amount')).toHaveText('0,00 ₺');
  await dialog.getByRole('radio', { name: 'Kart' }).click();
  await expect(dialog.getByTestId('refund-refusal')).toHaveCount(0);
  await expect(dialog.getByTestId('refund-amount')).toHaveText('95,00 ₺');
  await expect(dialog.getByRole('button', { name: 'İadeyi Onayla' })).toBeDisabled();
  await dialog.getByRole('radio', { name: 'Yemek K.' }).click();
  await expect(dialog.getByLabel('Yemek Kartı Sağlayıcı').locator('option')).toHaveText([
    'Multinet',
    'Sodexo/Pluxee',
    'Edenred/Ticket',
    'Setcard',
    'Metropol',
    'Paye',
  ]);
  await expectTouchTargets(dialog);
  await page.keyboard.press('Escape');
  await expect(dialog).toHaveCount(0);

  // A split payment is paid back in cash.
  await page.getByLabel('Ödeme').fill('parcali');
  await page.getByRole('button', { name: 'İadeyi aç' }).click();
  await expect(dialog.getByRole('radio', { name: 'Nakit' })).toHaveAttribute('aria-checked', 'true');
  await dialog.getByRole('button', { name: 'Vazgeç' }).click();
  expect(await callsOf(host, 'pos_refund_order')).toEqual([]);
});

test('a full refund shows what the till will pay: the service charge and the cash rounding the sale took', async ({
  page,
  bridge,
  host,
  harness,
}) => {
  await host.seed.day({ opened_at: new Date().toISOString(), opening_float: 0 });
  await host.seed.settings({ cash_rounding: 0.5 });
  await host.seed.tables([{ id: 1 }]);
  // A check of 365.00 with a service charge of 12.15, closed in cash: 377.15 taken as 377.00.
  const check = await bridge.invoke<{ local_id: number }>('pos_open_session', { tableId: 1, guestCount: 2 });
  const order = await bridge.invoke<{ local_id: number }>('pos_send_order', {
    input: { session_id: check.local_id, items: [{ name: 'Karışık Izgara', qty: 1, unit_price: 365 }] },
    clientRequestId: 'iade-servis',
  });
  await bridge.invoke('pos_close_session', {
    sessionId: check.local_id,
    serviceCharge: 12.15,
    paymentMethod: 'nakit',
    mealCardProvider: null,
    accountId: null,
    force: null,
    approverPin: null,
  });
  await bridge.invoke('pos_refund_order', {
    input: { order_local_id: order.local_id, method: 'nakit', reason: 'eksik porsiyon', lines: [{ name: 'Karışık Izgara', qty: 0, amount: 45 }] },
  });

  await harness.open(page, 'refund.html');
  await page.getByLabel('Sipariş').fill(String(order.local_id));
  await page.getByLabel('Ödeme').fill('nakit');
  await page.getByRole('button', { name: 'İadeyi aç' }).click();
  const dialog = page.getByRole('dialog', { name: /— İade$/ });
  // 377.00 taken, 45.00 given back: 332.00 left, not the order's 365.00 less 45.00.
  await expect(dialog.getByTestId('refund-amount')).toHaveText('332,00 ₺');
  await dialog.getByPlaceholder('örn. müşteri şikayeti, yanlış ürün').fill('müşteri kalktı');
  await dialog.getByRole('button', { name: 'İadeyi Onayla' }).click();
  await expect(toast(page, 'İade işlendi: 332,00 ₺. Kalan: 0,00 ₺')).toBeVisible();
  const quotes = await callsOf(host, 'pos_refund_quote');
  expect(quotes[0].args).toEqual({ orderId: order.local_id, method: 'nakit' });
});

test('a busy caller keeps it shut; an order that cannot be read closes it with the reason', async ({ page, host, harness }) => {
  await host.seed.day({ opened_at: new Date().toISOString(), opening_float: 0 });
  const orderId = await host.seed.sale({ payment_method: 'nakit', items: [{ name: 'Çorba', unit_price: 60 }] });
  await harness.open(page, 'refund.html');
  await page.getByLabel('Sipariş').fill(String(orderId));
  await page.getByLabel('Meşgul').check();
  await page.getByRole('button', { name: 'İadeyi aç' }).click();
  await expect(page.getByRole('dialog')).toHaveCount(0);
  expect(await callsOf(host, 'pos_get_order')).toEqual([]);

  await page.getByLabel('Meşgul').uncheck();
  await host.failNext('pos_get_order', 'siparis bulunamadi: 99');
  await page.getByRole('button', { name: 'İadeyi aç' }).click();
  await expect(toast(page, 'Sipariş yüklenemedi: siparis bulunamadi: 99')).toBeVisible();
  await expect(page.getByRole('dialog')).toHaveCount(0);

  // A full refund with the day open reports back to the caller.
  await page.getByRole('button', { name: 'İadeyi aç' }).click();
  const dialog = page.getByRole('dialog', { name: /— İade$/ });
  await dialog.getByPlaceholder('örn. müşteri şikayeti, yanlış ürün').fill('soğuk');
  await dialog.getByRole('button', { name: 'İadeyi Onayla' }).click();
  await expect(toast(page, 'İade işlendi: 60,00 ₺. Kalan: 0,00 ₺')).toBeVisible();
  await expect(dialog).toHaveCount(0);
  await expect(page.getByTestId('reported')).toContainText('"remaining_after":0');
  expect((await callsOf(host, 'pos_refund_order'))[0].args).toMatchObject({ input: { full: true, lines: [], method: 'nakit' } });
});

for (const size of [
  { width: 1100, height: 720 },
  { width: 1024, height: 768 },
]) {
  test(`${size.width}×${size.height}: the required reason stays in sight while the choices scroll, and the manager PIN once asked for`, async ({
    page,
    host,
    harness,
  }) => {
    await page.setViewportSize(size);
    await host.seed.day({ opened_at: new Date().toISOString(), opening_float: 0 });
    const names = ['Mercimek Çorbası', 'Adana Kebap', 'Lahmacun', 'Künefe', 'Ayran', 'Türk Kahvesi'];
    const orderId = await host.seed.sale({ payment_method: 'meal_card', meal_card_provider: 'sodexo', items: names.map((name) => ({ name, unit_price: 80 })) });
    await harness.open(page, 'refund.html');
    await page.getByLabel('Sipariş').fill(String(orderId));
    // Opened as for a meal-card sale: the provider's choice adds to what the body holds.
    await page.getByLabel('Ödeme').fill('meal_card');
    await page.getByRole('button', { name: 'İadeyi aç' }).click();
    const dialog = page.getByRole('dialog', { name: /— İade$/ });
    const body = dialog.locator('.zv-dialog-body');
    const reason = dialog.getByPlaceholder('örn. müşteri şikayeti, yanlış ürün');
    const confirm = dialog.getByRole('button', { name: 'İadeyi Onayla' });
    await expect(dialog.getByLabel('Yemek Kartı Sağlayıcı')).toBeVisible();

    // Whole refund with the meal-card provider, then items chosen one by one: either way the choices outgrow the
    // window and scroll, and the reason the confirm waits on stays in sight, with nothing over it.
    for (const tab of ['Tam İade', 'Kalem Seç']) {
      await dialog.getByRole('tab', { name: tab }).click();
      await expect.poll(() => body.evaluate((el) => el.scrollHeight > el.clientHeight), `${tab}: the body scrolls`).toBe(true);
      await expectInSight(reason, `${tab}: the reason`);
      await expectNothingCovered(page, `${tab}: the refund dialog`);
    }
    await page.screenshot({ path: test.info().outputPath(`refund-items-${size.width}x${size.height}.png`) });

    // Scrolled to its last choice, the body still leaves the reason where it was.
    await body.evaluate((el) => el.scrollTo(0, el.scrollHeight));
    await expectInSight(reason, 'the body scrolled to its end: the reason');
    await dialog.getByRole('button', { name: 'Artır' }).first().click();
    await expect(dialog.getByTestId('refund-amount')).toHaveText('80,00 ₺');
    await expect(confirm).toBeDisabled();
    await reason.fill('yanlış ürün');
    await expect(confirm).toBeEnabled();

    // Over the approval limit the system asks for a manager: the PIN shows beside the reason, both in sight.
    await host.failNext('pos_refund_order', 'POS_ERR:MANAGER_APPROVAL_REQUIRED:iade tutarı onay eşiğini aşıyor');
    await confirm.click();
    const pin = dialog.getByPlaceholder('Yönetici PIN');
    await expect(pin).toBeFocused();
    await expectInSight(pin, 'the manager PIN');
    await expectInSight(reason, 'the reason beside the PIN');
    await expectNothingCovered(page, 'the refund dialog asking for a manager PIN');
    await expectTouchTargets(dialog);
    await page.screenshot({ path: test.info().outputPath(`refund-pin-${size.width}x${size.height}.png`) });
  });
}
