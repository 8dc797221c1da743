// The physical count against the real count command: small decimal counts read as such, unreadable entries
// held back, shortfall reasons, the result dialog, and a failed apply that keeps what was typed.
import { callsOf, createStock, loginManager, tabOrder, toast } from './back-office';
import { expect, test } from './fixtures';
import { expectTouchTargets } from './page-tools';

test.beforeEach(async ({ bridge, host }) => {
  await loginManager(bridge, host);
});

test('"0.125" on a quantity of 1 is an eighth, sent as counted, and the result shows the shortfall', async ({ page, bridge, host }) => {
  const [tea] = await createStock(bridge, [{ name: 'Çay', unit: 'kg', qty_on_hand: 1, unit_cost_cents: 40000 }]);
  await page.goto(`${bridge.url}/pos/stok/sayim`);
  await expect(page.getByText('Saydığınız kalemlere gerçek miktarı yazın — boş bıraktığınız kaleme dokunulmaz.')).toBeVisible();
  await page.getByRole('textbox', { name: 'Çay sayılan miktar' }).fill('0.125');
  const row = page.locator('.ct-row', { hasText: 'Çay' });
  await expect(row.locator('.ct-diff')).toHaveText('-0,875 kg');
  await expect(row.getByRole('combobox', { name: 'Çay fark nedeni' })).toHaveValue('count_adjustment');
  await expect(page.locator('.ct-footer')).toContainText(/Sayılan kalem\s*1\s*Tahmini fire\s*₺350,00/);

  await page.getByRole('button', { name: 'SAYIMI UYGULA' }).click();
  // The store keeps what was counted, grams included: the dialog shows what it booked, as the page estimated it.
  const result = page.getByRole('dialog', { name: 'Sayım Sonucu' });
  await expect(result).toContainText(/Farklı çıkan kalem\s*1\s*Toplam fire\s*₺350,00/);
  await expect(result.getByRole('heading', { name: 'Farklar' })).toBeVisible();
  await expect(result.locator('li')).toHaveText([/^\s*Çay\s*Sistem 1 → Sayım 0,125 kg\s*-0,875\s*₺350,00\s*$/]);
  expect((await callsOf(host, 'pos_stock_count_finalize')).map((c) => c.args)).toEqual([
    { lines: [{ stock_item_id: tea.local_id, counted_qty: 0.125, reason: 'count_adjustment' }] },
  ]);
  await result.getByRole('button', { name: 'TAMAM' }).click();
  await expect(page.getByRole('textbox', { name: 'Çay sayılan miktar' })).toHaveValue('');
  await expect(page.locator('.ct-row', { hasText: 'Çay' })).toContainText('Sistem: 0,125 kg');
});

test('an unreadable entry blocks the apply; a surplus goes as a count adjustment, a shortfall with its reason', async ({
  page,
  bridge,
  host,
}) => {
  const [flour, sugar, salt] = await createStock(bridge, [
    { name: 'Un', unit: 'kg', qty_on_hand: 10 },
    { name: 'Şeker', unit: 'kg', qty_on_hand: 5 },
    { name: 'Tuz', unit: 'kg', qty_on_hand: 2 },
  ]);
  await page.goto(`${bridge.url}/pos/stok/sayim`);
  const apply = page.getByRole('button', { name: 'SAYIMI UYGULA' });
  await expect(apply).toBeDisabled();

  await page.getByRole('textbox', { name: 'Un sayılan miktar' }).fill('abc');
  const flourRow = page.locator('.ct-row', { hasText: 'Un' });
  await expect(flourRow.getByText('Geçersiz')).toHaveAttribute('title', 'Sayı olarak anlaşılamadı — kaydedilmeyecek');
  await expect(page.getByRole('textbox', { name: 'Un sayılan miktar' })).toHaveAttribute('aria-invalid', 'true');
  await page.getByRole('textbox', { name: 'Şeker sayılan miktar' }).fill('6,5');
  await expect(page.getByText('1 kalemde sayım değeri geçersiz — önce düzeltin.')).toBeVisible();
  await expect(apply).toBeDisabled();

  await page.getByRole('textbox', { name: 'Un sayılan miktar' }).fill('8');
  await page.getByRole('combobox', { name: 'Un fark nedeni' }).selectOption('waste');
  await page.getByRole('textbox', { name: 'Tuz sayılan miktar' }).fill('2');
  await expect(page.locator('.ct-row', { hasText: 'Tuz' }).getByLabel('Sistemle aynı')).toBeVisible();
  await expect(page.locator('.ct-row', { hasText: 'Şeker' }).locator('.ct-diff')).toHaveText('+1,5 kg');
  await expect(page.getByRole('combobox', { name: 'Şeker fark nedeni' })).toHaveCount(0);

  await host.failNext('pos_stock_count_finalize', 'bu işlem için yönetici yetkisi gerekir');
  await apply.click();
  await expect(toast(page, 'Sayım kaydedilemedi: bu işlem için yönetici yetkisi gerekir')).toBeVisible();
  await expect(page.getByRole('textbox', { name: 'Un sayılan miktar' })).toHaveValue('8');
  await expect(page.getByRole('combobox', { name: 'Un fark nedeni' })).toHaveValue('waste');

  await apply.click();
  const result = page.getByRole('dialog', { name: 'Sayım Sonucu' });
  await expect(result).toContainText(/Farklı çıkan kalem\s*2/);
  await expect(result).toContainText(
    'Fark var ama fire tutarı 0 — ilgili kalemlerde birim maliyet girilmemiş. Stok kalemine birim maliyet girerseniz fire parasal olarak hesaplanır.',
  );
  const finalize = await callsOf(host, 'pos_stock_count_finalize');
  expect(finalize[1].args).toEqual({
    lines: [
      { stock_item_id: sugar.local_id, counted_qty: 6.5, reason: 'count_adjustment' },
      { stock_item_id: salt.local_id, counted_qty: 2, reason: 'count_adjustment' },
      { stock_item_id: flour.local_id, counted_qty: 8, reason: 'waste' },
    ],
  });
  await expectTouchTargets(result);
});

test('a count that matches everywhere says so', async ({ page, bridge }) => {
  await createStock(bridge, [{ name: 'Su', unit: 'adet', qty_on_hand: 24 }]);
  await page.goto(`${bridge.url}/pos/stok/sayim`);
  await expect(page.getByRole('textbox', { name: 'Su sayılan miktar' })).toBeVisible();
  const order = await tabOrder(page, 4);
  for (const name of ['Stok', 'Stok ara', 'Su sayılan miktar']) expect(order).toContain(name);
  await page.getByRole('textbox', { name: 'Su sayılan miktar' }).fill('24');
  await expectTouchTargets(page.locator('.bo-page'));
  await page.getByRole('button', { name: 'SAYIMI UYGULA' }).click();
  const result = page.getByRole('dialog', { name: 'Sayım Sonucu' });
  await expect(result).toContainText('Sayım sistemle birebir uyuştu.');
  await expect(result).toContainText('Hiçbir kalemde fark yok.');
});
