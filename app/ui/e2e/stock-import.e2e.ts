// The CSV import of the stock page: the desktop's file dialog (answered by the test host), a dry run through
// the real preview, a blocked import, the switch of kind, the commit and the refusal of files elsewhere.
import { join } from 'node:path';
import { callsOf, dataDir, loginManager, toast, writeFile } from './back-office';
import { expect, test } from './fixtures';
import { gotoFramePage } from './page-tools';

const CLEAN = 'ad,birim,miktar,min_uyari\nSüt,lt,12,3\nUn,kg,25,\n';
const ONE_BAD = 'ad,birim,miktar\nSüt,lt,12\nŞeker,ton,5\n';

test.beforeEach(async ({ bridge, host }) => {
  await loginManager(bridge, host);
});

async function openImport(page: import('@playwright/test').Page, url: string) {
  await gotoFramePage(page, `${url}/pos/stok`);
  await page.getByRole('button', { name: 'CSV İçe Aktar' }).click();
  return page.getByRole('dialog', { name: 'Stok CSV İçe Aktar' });
}

test('a clean file is previewed, imported and the list reloaded', async ({ page, bridge, host }) => {
  const path = writeFile(dataDir(bridge), 'stok.csv', CLEAN);
  const dialog = await openImport(page, bridge.url);
  await expect(dialog.getByRole('button', { name: /CSV dosyası seç/ })).toContainText(
    'Dry-run önizleme yapılır; onaylamadan hiçbir şey yazılmaz.',
  );
  await expect(dialog.getByRole('button', { name: 'İçe Aktar' })).toBeDisabled();

  await host.nextDialog(path);
  await dialog.getByRole('button', { name: /CSV dosyası seç/ }).click();
  await expect(dialog.getByRole('button', { name: /CSV seçildi/ })).toContainText(path);
  await expect(dialog.getByText('2 geçerli')).toBeVisible();
  await expect(dialog.getByText('0 hatalı')).toBeVisible();
  await expect(dialog.getByText('+2 ekle')).toBeVisible();
  await expect(dialog.getByText('~0 güncelle')).toBeVisible();
  await expect(dialog.getByText('↷0 atla')).toBeVisible();
  const first = dialog.locator('tbody tr').first();
  await expect(first.locator('td')).toHaveText(['2', 'Yeni', /Süt/, 'ad=Süt · birim=lt · miktar=12 · min_uyari=3']);

  const [asked] = (await host.shell()).dialogs;
  expect(asked).toMatchObject({ title: 'Stok CSV seç', filters: [{ name: 'CSV', extensions: ['csv'] }] });

  const listsBefore = (await callsOf(host, 'pos_stock_list')).length;
  await dialog.getByRole('button', { name: 'İçe Aktar' }).click();
  await expect(toast(page, 'İçe aktarıldı: +2 yeni · ~0 güncel · ↷0 atlandı')).toBeVisible();
  await expect(dialog).toHaveCount(0);
  await expect(page.getByRole('row', { name: /Un/ })).toContainText('25 kg');
  expect((await callsOf(host, 'pos_stock_list')).length).toBe(listsBefore + 1);
  expect((await callsOf(host, 'pos_stock_import_commit')).map((c) => c.args)).toEqual([{ path }]);
});

test('one bad row blocks the import, and switching to recipes clears the file and the preview', async ({ page, bridge, host }) => {
  const path = writeFile(dataDir(bridge), 'hatali.csv', ONE_BAD);
  const dialog = await openImport(page, bridge.url);
  await host.nextDialog(path);
  await dialog.getByRole('button', { name: /CSV dosyası seç/ }).click();

  await expect(dialog.getByText('1 geçerli')).toBeVisible();
  await expect(dialog.getByText('1 hatalı')).toHaveClass(/badge-red/);
  await expect(dialog.getByText('1 hata bulundu — içe aktarma engellendi')).toBeVisible();
  await expect(dialog.locator('tbody tr').nth(1).locator('td').nth(1)).toHaveText('Atla');
  await expect(dialog.getByRole('button', { name: 'İçe Aktar' })).toBeDisabled();

  await dialog.getByRole('radio', { name: 'Reçete' }).click();
  const recipes = page.getByRole('dialog', { name: 'Reçete CSV İçe Aktar' });
  await expect(recipes.getByRole('radio', { name: 'Reçete' })).toHaveAttribute('aria-checked', 'true');
  await expect(recipes.getByRole('button', { name: /CSV dosyası seç/ })).toBeVisible();
  await expect(recipes.locator('table')).toHaveCount(0);
  await expect(recipes.getByText('1 hata bulundu — içe aktarma engellendi')).toHaveCount(0);
  await expect(recipes.getByRole('button', { name: 'İçe Aktar' })).toBeDisabled();
  expect(await callsOf(host, 'pos_stock_import_commit')).toEqual([]);
});

test('a cancelled dialog sends nothing; a file outside the allowed folders is refused', async ({ page, bridge, host }) => {
  const dialog = await openImport(page, bridge.url);
  await host.nextDialog(null);
  await dialog.getByRole('button', { name: /CSV dosyası seç/ }).click();
  await expect.poll(async () => (await host.shell()).dialogs.length).toBe(1);
  await expect(dialog.getByRole('button', { name: /CSV dosyası seç/ })).toBeVisible();
  expect(await callsOf(host, 'pos_stock_import_preview')).toEqual([]);

  const elsewhere = writeFile(join(bridge.home, 'Masaüstü'), 'stok.csv', CLEAN);
  await host.nextDialog(elsewhere);
  await dialog.getByRole('button', { name: /CSV dosyası seç/ }).click();
  await expect(
    toast(page, 'Önizleme başarısız: dosya izinli dizinlerin dışında (uygulama veri dizini / yedekleme dizini)'),
  ).toBeVisible();
  await expect(dialog.getByRole('button', { name: /CSV dosyası seç/ })).toBeVisible();
  await expect(dialog.getByRole('button', { name: 'İçe Aktar' })).toBeDisabled();
});

test('a recipe file is previewed and imported against the menu and the stock', async ({ page, bridge, host }) => {
  await host.seed.menu([{ name: 'Sıcaklar', items: [{ name: 'Adana Dürüm', price: 180 }] }]);
  await bridge.invoke('pos_stock_create', { input: { name: 'Kıyma', unit: 'kg', qty_on_hand: 10 } });
  await (await openImport(page, bridge.url)).getByRole('radio', { name: 'Reçete' }).click();
  const dialog = page.getByRole('dialog', { name: 'Reçete CSV İçe Aktar' });
  const recipes = 'urun,stok,miktar\nAdana Dürüm,Kıyma,0.15\n';
  const path = writeFile(dataDir(bridge), 'recete.csv', recipes);
  await host.nextDialog(path);
  await dialog.getByRole('button', { name: /CSV dosyası seç/ }).click();
  await expect(dialog.getByText('1 geçerli')).toBeVisible();
  const listsBefore = (await callsOf(host, 'pos_stock_list')).length;
  await dialog.getByRole('button', { name: 'İçe Aktar' }).click();
  await expect(toast(page, 'İçe aktarıldı: +1 yeni · ~0 güncel · ↷0 atlandı')).toBeVisible();
  expect((await host.shell()).dialogs.at(-1)).toMatchObject({ title: 'Reçete CSV seç' });
  // A recipe import leaves the stock list as it was.
  expect((await callsOf(host, 'pos_stock_list')).length).toBe(listsBefore);
});
