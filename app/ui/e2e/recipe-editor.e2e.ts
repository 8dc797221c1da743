// The recipe editor, opened from the stock page's product picker and from the menu editor: lines up to a
// duplicate, the plate cost and margin, and saving through the real recipe command.
import { callsOf, createStock, loginManager, toast, usePad } from './back-office';
import { expect, test } from './fixtures';
import { expectTouchTargets } from './page-tools';

test.beforeEach(async ({ bridge, host }) => {
  await loginManager(bridge, host);
});

test('from "Reçeteler": lines up to a duplicate block the save; the plate cost and margin follow the lines', async ({
  page,
  bridge,
  host,
}) => {
  const seeded = await host.seed.menu([{ name: 'Sıcaklar', items: [{ name: 'Adana Dürüm', price: 180 }, { name: 'Cacık', price: 40 }] }]);
  const [mince, wrap] = await createStock(bridge, [
    { name: 'Kıyma', unit: 'kg', unit_cost_cents: 45000 },
    { name: 'Lavaş', unit: 'adet', unit_cost_cents: 250 },
  ]);
  await page.goto(`${bridge.url}/pos/stok`);
  await page.getByRole('button', { name: 'Reçeteler' }).click();
  const picker = page.getByRole('dialog', { name: 'Reçete düzenle — ürün seç' });
  await expect(picker.getByRole('button', { name: /Reçete →/ })).toHaveText([/Adana Dürüm/, /Cacık/]);
  await picker.getByRole('searchbox', { name: 'Ürün ara' }).fill('DÜRÜM');
  await picker.getByRole('button', { name: /Adana Dürüm/ }).click();

  const editor = page.getByRole('dialog', { name: 'Reçete · Adana Dürüm' });
  await expect(editor.getByText('Henüz reçete satırı yok. Aşağıdan ekleyin.')).toBeVisible();
  const save = editor.getByRole('button', { name: 'Reçeteyi Kaydet' });
  await editor.getByRole('button', { name: 'Satır Ekle' }).click();
  await editor.getByRole('button', { name: /^Birim başına miktar/ }).first().click();
  await usePad(page, 'Birim Başına Miktar', '0,15', 'Onayla');
  await editor.getByRole('button', { name: 'Satır Ekle' }).click();
  await expect(editor.getByRole('combobox', { name: 'Stok kalemi 2' })).toHaveValue(String(wrap.local_id));
  await expect(editor.locator('.rc-summary')).toHaveText(/Tabak Maliyeti\s*₺70,00\s*Satış Fiyatı\s*₺180,00\s*Kâr Marjı\s*61,1%/);
  await expect(save).toBeEnabled();

  await editor.getByRole('button', { name: 'Satır Ekle' }).click();
  await expect(editor.getByText('Aynı stok kalemi birden fazla kez eklenmiş. Tekrarları kaldırın.')).toBeVisible();
  await expect(editor.locator('.rc-duplicate')).toHaveCount(2);
  await expect(save).toBeDisabled();
  await expectTouchTargets(editor);

  await editor.getByRole('button', { name: 'Reçete satırını sil' }).nth(2).click();
  await save.click();
  await expect(toast(page, 'Reçete kaydedildi.')).toBeVisible();
  await expect(editor).toHaveCount(0);
  const [set] = await callsOf(host, 'pos_recipe_set');
  expect(set.args).toEqual({
    menuItemId: seeded.items[0].id,
    lines: [
      { stock_item_id: mince.local_id, qty_per_unit: 0.15 },
      { stock_item_id: wrap.local_id, qty_per_unit: 1 },
    ],
  });
});

test('from the menu editor: the stored recipe comes back, and an empty recipe is saved', async ({ page, bridge, host }) => {
  const seeded = await host.seed.menu([{ name: 'Sıcaklar', items: [{ name: 'Ezme', price: 0 }] }]);
  const [pepper] = await createStock(bridge, [{ name: 'Biber', unit: 'kg' }]);
  const id = seeded.items[0].id;
  await bridge.invoke('pos_recipe_set', { menuItemId: id, lines: [{ stock_item_id: pepper.local_id, qty_per_unit: 0.2 }] });

  await page.goto(`${bridge.url}/pos/urunler`);
  await page.getByRole('button', { name: 'Reçeteyi düzenle' }).click();
  const editor = page.getByRole('dialog', { name: 'Reçete · Ezme' });
  await expect(editor.getByRole('combobox', { name: 'Stok kalemi 1' })).toHaveValue(String(pepper.local_id));
  await expect(editor.getByRole('button', { name: /^Birim başına miktar/ })).toHaveText(/0,2\s*kg/);
  await expect(editor.locator('.rc-summary')).toContainText(/Kâr Marjı\s*—/);
  await expect(editor.getByText('Bazı bileşenlerde birim maliyet girilmemiş — tabak maliyeti eksik.')).toBeVisible();

  await editor.getByRole('button', { name: 'Reçete satırını sil' }).click();
  await editor.getByRole('button', { name: 'Reçeteyi Kaydet' }).click();
  await expect(toast(page, 'Reçete kaydedildi.')).toBeVisible();
  expect(await bridge.invoke('pos_recipe_get', { menuItemId: id })).toEqual([]);
});

test('a failed load leaves an empty editor that cannot save what it did not read', async ({ page, bridge, host }) => {
  await host.seed.menu([{ name: 'Sıcaklar', items: [{ name: 'Ezme', price: 50 }] }]);
  await page.goto(`${bridge.url}/pos/urunler`);
  await host.failNext('pos_recipe_get', 'database is locked');
  await page.getByRole('button', { name: 'Reçeteyi düzenle' }).click();
  await expect(toast(page, 'Reçete yüklenemedi: Yerel veritabanı hatası oluştu.')).toBeVisible();
  const editor = page.getByRole('dialog', { name: 'Reçete · Ezme' });
  await expect(editor.getByText('Henüz stok kalemi yok.')).toBeVisible();
  await expect(editor.getByText('Reçete kurmak için önce Stok ekranından kalem ekleyin.')).toBeVisible();
  await expect(editor.getByRole('button', { name: 'Reçeteyi Kaydet' })).toBeDisabled();
  expect(await callsOf(host, 'pos_recipe_set')).toEqual([]);
});
