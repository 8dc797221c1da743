// The menu editor against the real menu commands: products added into the filtered category, a category deleted
// with its products kept, the availability switch, and pictures arriving while the page is open.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { callsOf, loginManager, tabOrder, toast } from './back-office';
import { expect, test } from './fixtures';
import { expectTouchTargets } from './page-tools';

// A 1×1 PNG.
const PIXEL = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==',
  'base64',
);

test.beforeEach(async ({ bridge, host }) => {
  await loginManager(bridge, host);
});

async function seedMenu(host: import('./host').Host) {
  return host.seed.menu([
    { name: 'İçecekler', station: 'bar', items: [{ name: 'Ayran', price: 25 }, { name: 'Çay', price: 15 }] },
    { name: 'Tatlılar', station: 'dessert', items: [{ name: 'Künefe', price: 160 }] },
  ]);
}

test('a selected category is preselected for a new product; with "all" saving waits for a category', async ({ page, bridge, host }) => {
  const seeded = await seedMenu(host);
  const [drinks, desserts] = seeded.categories;
  await page.goto(`${bridge.url}/pos/urunler`);
  await expect(page.getByText('Menü senkronu: hiç senkronlanmadı')).toBeVisible();
  await expect(page.getByRole('button', { name: 'Tümü (3)' })).toHaveAttribute('aria-pressed', 'true');

  await page.getByRole('button', { name: 'Tatlılar (1)' }).click();
  await expect(page.getByRole('heading', { name: 'Tatlılar (1)' })).toBeVisible();
  await page.getByRole('button', { name: 'Ürün Ekle' }).first().click();
  let dialog = page.getByRole('dialog', { name: 'Yeni Ürün' });
  await expect(dialog.getByRole('radio', { name: 'Tatlılar' })).toHaveAttribute('aria-checked', 'true');
  await dialog.getByRole('button', { name: 'Vazgeç' }).click();

  await page.getByRole('button', { name: 'Tümü (3)' }).click();
  await page.getByRole('button', { name: 'Ürün Ekle' }).first().click();
  dialog = page.getByRole('dialog', { name: 'Yeni Ürün' });
  await expect(dialog.getByPlaceholder('örn. Türk Kahvesi')).toBeFocused();
  // One business: no business choice and no purchase cost.
  await expect(dialog.getByText('İşletme *')).toHaveCount(0);
  await expect(dialog.getByText('Alış Maliyeti (reçetesiz ürünler için)')).toHaveCount(0);
  await dialog.getByPlaceholder('örn. Türk Kahvesi').fill('Türk Kahvesi');
  await dialog.getByRole('button', { name: /^Fiyat/ }).click();
  const pad = page.getByRole('dialog', { name: 'Fiyat' });
  for (const key of ['6', '5']) await pad.getByRole('button', { name: key, exact: true }).click();
  await pad.getByRole('button', { name: 'Onayla' }).click();
  await expect(dialog.getByRole('button', { name: /^Fiyat/ })).toContainText('65,00 ₺');
  await expect(dialog.getByText('Bir kategori seçin.')).toBeVisible();
  const save = dialog.getByRole('button', { name: 'Kaydet' });
  await expect(save).toBeDisabled();
  await dialog.getByRole('radio', { name: 'İçecekler' }).click();
  await dialog.getByRole('switch', { name: 'Tek başına fiş çıkarmasın' }).click();
  await expectTouchTargets(dialog);
  await save.click();

  await expect(toast(page, '“Türk Kahvesi” eklendi.')).toBeVisible();
  const [create] = await callsOf(host, 'pos_menu_create_item');
  expect(create.args).toEqual({
    input: {
      category_id: drinks.id,
      name: 'Türk Kahvesi',
      price: 65,
      is_available: true,
      sort_order: 0,
      is_box_menu: false,
      no_solo_ticket: true,
      business_id: 1,
      cost_cents: 0,
    },
  });
  await expect(page.getByRole('button', { name: 'Tümü (4)' })).toBeVisible();
  await expect(page.locator('.mn-business')).toHaveCount(0);
  void desserts;
});

test('a category is added, edited and reactivated; a product is edited and deleted', async ({ page, bridge, host }) => {
  const seeded = await seedMenu(host);
  const [drinks] = seeded.categories;
  await page.goto(`${bridge.url}/pos/urunler`);
  await expect(page.getByRole('row', { name: /Ayran/ })).toBeVisible();
  const order = await tabOrder(page, 30);
  for (const name of ['Yeni Sipariş ekranına dön', 'Kategori Ekle', 'Ürün Ekle', 'Tümü (3)', 'Kategoriyi düzenle', 'Kategoriyi sil', 'Tablo', 'Izgara', 'Ayran satışta', 'Reçeteyi düzenle', 'Ürünü düzenle', 'Ürünü sil']) {
    expect(order).toContain(name);
  }

  await page.getByRole('button', { name: 'Kategori Ekle' }).first().click();
  let dialog = page.getByRole('dialog', { name: 'Yeni Kategori' });
  await expect(dialog.getByPlaceholder('örn. İçecekler')).toBeFocused();
  await dialog.getByPlaceholder('örn. İçecekler').fill('  Izgaralar ');
  await dialog.getByRole('radio', { name: 'Mutfak' }).click();
  await dialog.getByPlaceholder('örn. İçecekler').press('Enter');
  await expect(toast(page, '“Izgaralar” eklendi.')).toBeVisible();
  await expect(page.getByRole('heading', { name: 'Izgaralar (0)' })).toBeVisible();
  await expect(page.getByText('Bu kategoride ürün yok.')).toBeVisible();
  const [created] = await callsOf(host, 'pos_menu_create_category');
  expect(created.args).toEqual({ input: { name: 'Izgaralar', station: 'kitchen', sort_order: 0, is_active: true } });

  await page.locator('.mn-cat', { hasText: 'İçecekler' }).getByRole('button', { name: 'Kategoriyi düzenle' }).click();
  dialog = page.getByRole('dialog', { name: 'Kategoriyi Düzenle' });
  await expect(dialog.getByRole('radio', { name: 'Bar' })).toHaveAttribute('aria-checked', 'true');
  await dialog.getByRole('radio', { name: 'Pasif' }).click();
  await dialog.getByRole('button', { name: 'Kaydet' }).click();
  await expect(toast(page, '“İçecekler” güncellendi.')).toBeVisible();
  const drinksRow = page.locator('.mn-cat', { hasText: 'İçecekler' });
  await expect(drinksRow.getByText('Pasif')).toBeVisible();

  await drinksRow.getByRole('button', { name: 'Kategoriyi yeniden aktifleştir' }).click();
  await expect(toast(page, '“İçecekler” yeniden aktifleştirildi.')).toBeVisible();
  await expect(drinksRow.getByText('Pasif')).toHaveCount(0);
  expect((await callsOf(host, 'pos_menu_update_category')).map((c) => c.args)).toEqual([
    { id: drinks.id, input: { name: 'İçecekler', station: 'bar', sort_order: 0, is_active: false } },
    { id: drinks.id, input: { name: 'İçecekler', station: 'bar', sort_order: 0, is_active: true } },
  ]);

  await page.getByRole('button', { name: 'Tümü (3)' }).click();
  await page.getByRole('row', { name: /Ayran/ }).getByRole('button', { name: 'Ürünü düzenle' }).click();
  dialog = page.getByRole('dialog', { name: 'Ürünü Düzenle' });
  await expect(dialog.getByText('Ürün Görseli')).toBeVisible();
  await dialog.getByPlaceholder('örn. Türk Kahvesi').fill('Ayran (büyük)');
  await dialog.getByRole('switch', { name: 'Box Menü' }).click();
  await dialog.getByRole('button', { name: 'Kaydet' }).click();
  await expect(toast(page, '“Ayran (büyük)” güncellendi.')).toBeVisible();
  const row = page.getByRole('row', { name: /Ayran \(büyük\)/ });
  await expect(row.getByText('Box', { exact: true })).toBeVisible();
  const [update] = await callsOf(host, 'pos_menu_update_item');
  expect(update.args).toMatchObject({ id: seeded.items[0].id, input: { name: 'Ayran (büyük)', price: 25, is_box_menu: true, category_id: drinks.id } });

  await row.getByRole('button', { name: 'Ürünü sil' }).click();
  const confirm = page.getByRole('dialog', { name: 'Silinsin mi?' });
  await expect(confirm).toContainText('“Ayran (büyük)” ürünü silinecek.');
  await confirm.getByRole('button', { name: 'Sil' }).click();
  await expect(toast(page, '“Ayran (büyük)” silindi.')).toBeVisible();
  await expect(page.getByRole('button', { name: 'Tümü (2)' })).toBeVisible();
  expect((await callsOf(host, 'pos_menu_delete_item')).map((c) => c.args)).toEqual([{ id: seeded.items[0].id }]);
});

test('a deleted category leaves its products under "Kategorisiz" without a reload', async ({ page, bridge, host }) => {
  await seedMenu(host);
  await page.goto(`${bridge.url}/pos/urunler`);
  await page.getByRole('button', { name: 'İçecekler (2)' }).click();
  await page.locator('.mn-cat', { hasText: 'İçecekler' }).getByRole('button', { name: 'Kategoriyi sil' }).click();
  const confirm = page.getByRole('dialog', { name: 'Silinsin mi?' });
  await expect(confirm).toContainText('“İçecekler” kategorisi silinecek.');
  await expect(confirm).toContainText('Bu kategoride 2 ürün var. Silinince ürünler “Kategorisiz” olur.');
  await expect(confirm).toContainText('Bu işlem geri alınamaz.');
  await confirm.getByRole('button', { name: 'Sil' }).click();

  await expect(toast(page, '“İçecekler” silindi.')).toBeVisible();
  await expect(page.getByRole('heading', { name: 'Tüm Ürünler (3)' })).toBeVisible();
  await page.getByRole('button', { name: 'Kategorisiz (2)' }).click();
  await expect(page.getByRole('heading', { name: 'Kategorisiz (2)' })).toBeVisible();
  await expect(page.locator('tbody tr')).toHaveCount(2);
  expect(await callsOf(host, 'pos_get_menu')).toHaveLength(1);
});

test('a failed availability switch flips back; names with markup stay text', async ({ page, bridge, host }) => {
  await host.seed.menu([{ name: 'Sıcaklar', items: [{ name: '<i>Mercimek</i>', price: 90 }] }]);
  await page.goto(`${bridge.url}/pos/urunler`);
  const state = page.getByRole('switch', { name: '<i>Mercimek</i> satışta' });
  await expect(state).toHaveText('Aktif');
  await expect(page.locator('tbody i')).toHaveCount(0);

  await host.failNext('pos_menu_set_item_available', 'Bu işlem için yetkiniz yok (menü düzenleme kapalı)');
  await state.click();
  await expect(toast(page, 'Güncellenemedi: Bu işlem için yetkiniz yok (menü düzenleme kapalı)')).toBeVisible();
  await expect(state).toHaveText('Aktif');
  await expect(state).toHaveAttribute('aria-checked', 'true');

  await state.click();
  await expect(state).toHaveText('Pasif');
  await expect(page.locator('tbody tr').first()).toHaveClass(/mn-dim/);
  // The switch flips at the tap, before the answer.
  await expect
    .poll(async () => (await callsOf(host, 'pos_menu_set_item_available')).map((c) => c.args))
    .toEqual([
      { id: expect.any(Number), available: false },
      { id: expect.any(Number), available: false },
    ]);
});

test('a picture that arrives replaces the placeholder', async ({ page, bridge, host }) => {
  const seeded = await host.seed.menu([{ name: 'Sıcaklar', items: [{ name: 'Lahmacun', price: 70 }] }]);
  const [item] = seeded.items;
  await page.goto(`${bridge.url}/pos/urunler`);
  const picture = page.locator('tbody tr').first().locator('.pi');
  await expect(picture).toHaveAttribute('data-image-state', 'avatar');
  await expect(picture).toHaveText('L');

  const dir = join(bridge.home, '.cache', 'com.zelvano.morvika', 'urun-gorsel');
  mkdirSync(dir, { recursive: true });
  const path = join(dir, `${item.id}.png`);
  writeFileSync(path, PIXEL);
  // The page subscribes when it mounts; the event stream may still be connecting.
  await expect
    .poll(async () => {
      await fetch(`${bridge.url}/emit/menu:image-ready`, { method: 'POST', body: JSON.stringify({ id: item.id, path }) });
      return picture.getAttribute('data-image-state');
    })
    .toBe('loaded');
  await expect(picture.locator('img')).toHaveAttribute('src', `${bridge.url}/asset/${encodeURIComponent(path)}`);
});

test('with menu editing off every change is disabled; the recipe stays with the stock capability', async ({ page, bridge, host }) => {
  await seedMenu(host);
  await host.seed.capabilities({ cap_menu_edit: false });
  await page.goto(`${bridge.url}/pos/urunler`);
  await expect(
    page.getByText(
      'Bu cihazda menü düzenleme kapalı — ürün/kategori ekleme, düzenleme ve silme devre dışı (yalnızca görüntüleme ve reçete).',
    ),
  ).toBeVisible();
  for (const button of await page.getByRole('button', { name: 'Ürün Ekle' }).all()) await expect(button).toBeDisabled();
  await expect(page.getByRole('button', { name: 'Kategori Ekle' }).first()).toHaveAttribute('title', 'Menü düzenleme bu cihazda kapalı');
  await expect(page.getByRole('switch').first()).toBeDisabled();
  await expect(page.getByRole('button', { name: 'Reçeteyi düzenle' }).first()).toBeEnabled();
  await expectTouchTargets(page.locator('.bo-page'));

  await host.seed.capabilities({ cap_stock: false });
  await page.reload();
  await expect(
    page.getByText('Bu cihazda menü düzenleme kapalı — ürün/kategori ekleme, düzenleme ve silme devre dışı (yalnızca görüntüleme).'),
  ).toBeVisible();
  await expect(page.getByRole('button', { name: 'Reçeteyi düzenle' })).toHaveCount(0);
});
