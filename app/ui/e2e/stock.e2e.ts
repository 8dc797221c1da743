// The stock page against the real stock commands: items made on the keypads, goods in and out, deletes, the
// low-stock marks, and a device whose stock capability is off.
import { callsOf, createStock, loginManager, tabOrder, toast, usePad } from './back-office';
import { expect, test } from './fixtures';
import { expectTouchTargets } from './page-tools';

test.beforeEach(async ({ bridge, host }) => {
  await loginManager(bridge, host);
});

test('a new item typed on the keypads is saved with its cost in kuruş', async ({ page, bridge, host }) => {
  await page.goto(`${bridge.url}/pos/stok`);
  await expect(page.getByText('Henüz stok kalemi yok.')).toBeVisible();
  await page.getByRole('button', { name: 'Yeni Stok' }).first().click();

  const dialog = page.getByRole('dialog', { name: 'Yeni Stok Kalemi' });
  await expect(dialog.getByPlaceholder('örn. Süt')).toBeFocused();
  await dialog.getByPlaceholder('örn. Süt').fill('  Süt ');
  await dialog.getByRole('combobox').selectOption('lt');
  await dialog.getByRole('button', { name: /^Eldeki Miktar/ }).click();
  await usePad(page, 'Eldeki Miktar', '12', 'Onayla');
  await dialog.getByRole('button', { name: /^Düşük Eşik/ }).click();
  await usePad(page, 'Düşük Eşik', '3', 'Onayla');
  await dialog.getByRole('button', { name: /^Birim Maliyet/ }).click();
  await usePad(page, 'Birim Maliyet (₺)', '12,50', 'Onayla');
  await expect(dialog.getByRole('button', { name: /^Birim Maliyet/ })).toContainText('₺12,50');
  await expect(dialog.getByText('Not: Eldeki miktar doğrudan yazılır.', { exact: false })).toHaveCount(0);
  await dialog.getByRole('button', { name: 'Kaydet' }).click();

  await expect(toast(page, '“Süt” eklendi.')).toBeVisible();
  await expect(dialog).toHaveCount(0);
  const [create] = await callsOf(host, 'pos_stock_create');
  expect(create.args).toEqual({
    input: { sku: null, name: 'Süt', unit: 'lt', qty_on_hand: 12, low_threshold: 3, unit_cost_cents: 1250 },
  });
  const row = page.getByRole('row', { name: /Süt/ });
  await expect(row).toContainText('lt · eşik 3 · ₺12,50');
  await expect(row).toContainText('12 lt');
});

test('goods in and out on the keypad, a zero refused without a call, and a delete', async ({ page, bridge, host }) => {
  const [milk] = await createStock(bridge, [{ name: 'Süt', unit: 'lt', qty_on_hand: 4 }]);
  await page.goto(`${bridge.url}/pos/stok`);
  const row = page.getByRole('row', { name: /Süt/ });

  await row.getByRole('button', { name: 'Stok girişi' }).click();
  await usePad(page, 'Süt · Giriş (+)', '2', 'Giriş Yap');
  await expect(toast(page, 'Süt: +2 lt')).toBeVisible();
  await expect(row).toContainText('6 lt');

  await row.getByRole('button', { name: 'Stok çıkışı' }).click();
  await usePad(page, 'Süt · Çıkış (−)', '1,5', 'Çıkış Yap');
  await expect(toast(page, 'Süt: -1,5 lt')).toBeVisible();
  await expect(row).toContainText('4,50 lt');

  await row.getByRole('button', { name: 'Stok çıkışı' }).click();
  await usePad(page, 'Süt · Çıkış (−)', '', 'Çıkış Yap');
  await expect(toast(page, 'Süt: 0 girildi — miktar değişmedi.')).toBeVisible();
  expect((await callsOf(host, 'pos_stock_adjust')).map((c) => c.args)).toEqual([
    { id: milk.local_id, delta: 2, reason: 'giris' },
    { id: milk.local_id, delta: -1.5, reason: 'cikis' },
  ]);

  await row.getByRole('button', { name: 'Stok kalemini sil' }).click();
  const confirm = page.getByRole('dialog', { name: 'Silinsin mi?' });
  await expect(confirm).toContainText(
    '“Süt” stok kalemi silinecek.Bu kaleme bağlı reçete satırları da kaldırılır.Bu işlem geri alınamaz.',
  );
  await confirm.getByRole('button', { name: 'Sil' }).click();
  await expect(toast(page, '“Süt” silindi.')).toBeVisible();
  await expect(row).toHaveCount(0);
  expect(await bridge.invoke('pos_stock_list')).toEqual([]);
});

test('editing writes the quantity directly; a failed save keeps the dialog', async ({ page, bridge, host }) => {
  const [flour] = await createStock(bridge, [{ name: 'Un', unit: 'kg', qty_on_hand: 10, low_threshold: 2, unit_cost_cents: 1800 }]);
  await page.goto(`${bridge.url}/pos/stok`);
  await page.getByRole('row', { name: /Un/ }).getByRole('button', { name: 'Stok kalemini düzenle' }).click();
  const dialog = page.getByRole('dialog', { name: 'Stok Kalemini Düzenle' });
  await expect(dialog.getByText('Not: Eldeki miktar doğrudan yazılır. Giriş/çıkış/sayım için liste ekranındaki +/− kullanın.')).toBeVisible();
  await dialog.getByRole('button', { name: 'Düşük-stok uyarısını kaldır' }).click();
  await expect(dialog.getByRole('button', { name: /^Düşük Eşik/ })).toContainText('—');

  await host.failNext('pos_stock_update', 'bu işlem için yönetici yetkisi gerekir');
  await dialog.getByPlaceholder('örn. Süt').press('Enter');
  await expect(toast(page, 'Stok kaydedilemedi: bu işlem için yönetici yetkisi gerekir')).toBeVisible();
  await expect(dialog).toBeVisible();
  await dialog.getByRole('button', { name: 'Kaydet' }).click();
  await expect(toast(page, '“Un” güncellendi.')).toBeVisible();
  const updates = await callsOf(host, 'pos_stock_update');
  expect(updates[1].args).toEqual({
    id: flour.local_id,
    input: { sku: null, name: 'Un', unit: 'kg', qty_on_hand: 10, low_threshold: null, unit_cost_cents: 1800 },
  });
});

test('low items are marked, names with markup stay text, and search and order follow Turkish', async ({ page, bridge, host }) => {
  await host.seed.lowStock({ name: 'Çay', unit: 'kg', qty_on_hand: 1, low_threshold: 2 });
  await createStock(bridge, [
    { name: 'Cacık kabı', qty_on_hand: 5, low_threshold: 5 },
    { name: '<b>İÇECEK</b> bardağı', qty_on_hand: 9, sku: 'BRD-1' },
  ]);
  await page.goto(`${bridge.url}/pos/stok`);

  const names = page.locator('tbody tr td:first-child .st-name > span:first-child');
  await expect(names).toHaveText(['<b>İÇECEK</b> bardağı', 'Cacık kabı', 'Çay']);
  await expect(page.locator('tbody b')).toHaveCount(0);
  await expect(page.locator('.st-tile-danger')).toHaveText(/Düşük Stok\s*2/);
  await expect(page.getByRole('row', { name: /Çay/ }).getByText('Düşük Stok')).toHaveAttribute('title', 'Düşük stok — eşik 2 kg');

  await page.getByRole('searchbox', { name: 'Stok ara' }).fill('içecek');
  await expect(names).toHaveText(['<b>İÇECEK</b> bardağı']);
  await page.getByRole('searchbox', { name: 'Stok ara' }).fill('brd');
  await expect(names).toHaveText(['<b>İÇECEK</b> bardağı']);
  await page.getByRole('searchbox', { name: 'Stok ara' }).fill('yok');
  await expect(page.getByText('Eşleşen stok yok.')).toBeVisible();
});

test('controls are big enough and reachable with Tab', async ({ page, bridge }) => {
  await createStock(bridge, [{ name: 'Süt', unit: 'lt', qty_on_hand: 4 }]);
  await page.goto(`${bridge.url}/pos/stok`);
  await expect(page.getByRole('row', { name: /Süt/ })).toBeVisible();
  await expectTouchTargets(page.locator('.bo-page'));
  const order = await tabOrder(page, 30);
  for (const name of ['Yeni Sipariş ekranına dön', 'Reçeteler', 'Sayım', 'CSV İçe Aktar', 'Yeni Stok', 'Stok ara', 'Stok çıkışı', 'Stok girişi', 'Stok kalemini düzenle', 'Stok kalemini sil']) {
    expect(order).toContain(name);
  }

  await page.getByRole('button', { name: 'Yeni Stok' }).click();
  const dialog = page.getByRole('dialog', { name: 'Yeni Stok Kalemi' });
  await expectTouchTargets(dialog);
  await page.keyboard.press('Escape');
  await expect(dialog).toHaveCount(0);
});

test('a failed load shows the error and a retry', async ({ page, bridge, host }) => {
  await host.failNext('pos_stock_list', 'database is locked');
  await page.goto(`${bridge.url}/pos/stok`);
  await expect(toast(page, 'Stok yüklenemedi: Yerel veritabanı hatası oluştu.')).toBeVisible();
  await page.getByRole('button', { name: 'Tekrar dene' }).click();
  await expect(page.getByText('Henüz stok kalemi yok.')).toBeVisible();
});

test.describe('with the stock capability off', () => {
  test('the stock page only shows, and the count page shows its card and reads nothing', async ({ page, bridge, host }) => {
    await createStock(bridge, [{ name: 'Süt', unit: 'lt', qty_on_hand: 4 }]);
    await host.seed.capabilities({ cap_stock: false });
    await page.goto(`${bridge.url}/pos/stok`);
    await expect(
      page.getByText(
        'Bu cihazda stok yönetimi kapalı — ekleme, düzenleme, silme ve miktar ayarlama devre dışı (yalnızca görüntüleme).',
      ),
    ).toBeVisible();
    for (const name of ['CSV İçe Aktar', 'Yeni Stok']) {
      const button = page.getByRole('button', { name });
      await expect(button).toBeDisabled();
      await expect(button).toHaveAttribute('title', 'Stok yönetimi bu cihazda kapalı');
    }
    const row = page.getByRole('row', { name: /Süt/ });
    for (const name of ['Stok çıkışı', 'Stok girişi', 'Stok kalemini düzenle', 'Stok kalemini sil']) {
      await expect(row.getByRole('button', { name })).toBeDisabled();
    }

    await host.clearLog();
    await page.getByRole('link', { name: 'Sayım' }).click();
    await expect(page.getByRole('heading', { name: 'Bu cihazda kapalı' })).toBeVisible();
    await expect(page.getByText('Stok sayımı bu cihaz için devre dışı bırakılmış.')).toBeVisible();
    await expect(page.locator('.ct-off').getByRole('link', { name: 'Stok' })).toHaveAttribute('href', '/pos/stok');
    expect(await callsOf(host, 'pos_stock_list')).toEqual([]);
  });
});
