// The refund dialog as any page opens it (harness page, real commands): the method preset from the way the
// order was paid, the closed-day notice that blocks the confirm, a busy caller, an order that cannot be read.
import { expect, test } from './fixtures';
import { callsOf, closeDayByCommand, toast } from './day-tools';
import { expectTouchTargets } from './page-tools';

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
