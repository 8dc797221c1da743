// The ordering components together on the sale harness page (the sale workspace in mode "sale", the coupon
// entry and the counter payment components in its checkout sheet) over a menu seeded through the test host:
// picking products with and without options, the free-text product, the cart's corrections and timers,
// parked carts, coupons, pictures, and the page's reach by finger and keyboard.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Locator, Page } from '@playwright/test';
import type { Bridge } from './bridge';
import { expect, test } from './fixtures';
import type { Host, MenuCategorySeed } from './host';
import { expectTouchTargets, installClock, pauseClock } from './page-tools';

const MARKUP_NAME = '<b>Kalın</b> & Pide';

interface Seeded {
  lahmacun: number;
  durum: number;
  pide: number;
  cay: number;
  acikCay: number;
}

function menuSeed(extra: Partial<Record<'lahmacun' | 'pide', MenuCategorySeed['items'][number]>> = {}): MenuCategorySeed[] {
  return [
    {
      name: 'Izgaralar',
      station: 'kitchen',
      sort_order: 1,
      items: [
        { name: 'Lahmacun', price: 90, ...extra.lahmacun },
        {
          name: 'Adana Dürüm Menü',
          price: 250,
          is_box_menu: true,
          modifier_groups: [{ name: 'Acı', type: 'single', is_required: true, options: [{ name: 'Acılı' }, { name: 'Acısız' }] }],
        },
        { name: MARKUP_NAME, price: 120, ...extra.pide },
      ],
    },
    { name: 'Sıcak İçecekler', station: 'bar', sort_order: 2, items: [{ name: 'Çay', price: 15 }, { name: 'Açık Çay', price: 20 }] },
  ];
}

async function seed(host: Host, extra?: Parameters<typeof menuSeed>[0]): Promise<Seeded> {
  await host.seed.capabilities({ cap_discount: true });
  const { items } = await host.seed.menu(menuSeed(extra));
  const [lahmacun, durum, pide, cay, acikCay] = items.map((i) => i.id);
  return { lahmacun, durum, pide, cay, acikCay };
}

const tile = (page: Page, id: number) => page.locator(`.zv-picker-body [data-product-id="${id}"]`);
const cartOf = (page: Page) => page.getByRole('region', { name: 'Adisyon' });
const lineItems = (cart: Locator) => cart.locator('.zv-cart-lines').getByRole('listitem');

async function openSale(page: Page, harness: { open(page: Page, file?: string): Promise<void> }) {
  await harness.open(page, 'sale.html');
  await expect(page.getByPlaceholder('Ürün ara... ( / )')).toBeVisible();
}

/** The seeded menu on the sale page, and its cart. */
async function startSale(page: Page, host: Host, harness: { open(page: Page, file?: string): Promise<void> }) {
  const ids = await seed(host);
  await openSale(page, harness);
  return { ids, cart: cartOf(page) };
}

async function commandsOf(host: Host, command: string) {
  return (await host.log()).filter((c) => c.command === command);
}

test('main road: a product twice, a box menu with its choice and drink, a free-text product; a reload keeps the cart', async ({
  page,
  host,
  harness,
}) => {
  const { ids, cart } = await startSale(page, host, harness);
  await expect(cart.getByText('Adisyon boş')).toBeVisible();
  await expect(cart.getByText('Soldan ürün seçin ya da Hızlı Ürün ekleyin.')).toBeVisible();
  await expect(page.getByRole('heading', { name: 'Izgaralar (3)' })).toBeVisible();
  // Names from the cloud are text, never markup.
  await expect(tile(page, ids.pide)).toContainText(MARKUP_NAME);
  await expect(tile(page, ids.pide).locator('b')).toHaveCount(0);

  await tile(page, ids.lahmacun).click();
  await tile(page, ids.lahmacun).click();
  await expect(lineItems(cart)).toHaveCount(1);
  await expect(cart.getByRole('button', { name: 'Adet: 2 — yazmak için dokun' })).toBeVisible();
  await expect(cart.getByText('2 adet')).toBeVisible();

  await tile(page, ids.durum).click();
  const options = page.getByRole('dialog', { name: 'Adana Dürüm Menü' });
  const addButton = options.getByRole('button', { name: 'Sepete Ekle · 250,00 ₺' });
  await expect(addButton).toBeDisabled();
  await expect(options.getByText('İçecek seçimi zorunludur.')).toBeVisible();
  await expect(options.getByText('tek seçim')).toBeVisible();
  await options.getByRole('button', { name: 'Çay', exact: true }).click();
  await expect(options.getByText('Zorunlu seçimleri tamamlayın.')).toBeVisible();
  await options.getByRole('button', { name: 'Acılı' }).click();
  await options.getByPlaceholder('örn. az pişmiş, soğansız').fill('  soğansız ');
  await addButton.click();
  await expect(options).toBeHidden();
  const menuLine = lineItems(cart).nth(1);
  await expect(menuLine).toContainText('+ Acılı');
  await expect(menuLine).toContainText('+ Yanında: Çay');
  await expect(menuLine).toContainText('“soğansız”');

  await page.getByRole('button', { name: 'Hızlı Ürün' }).click();
  const quick = page.getByRole('dialog', { name: 'Hızlı ürün ekle' });
  await expect(quick.getByRole('heading', { name: 'Hızlı Ürün' })).toBeVisible();
  await quick.getByPlaceholder('örn. Açık Çay').fill('Simit');
  await quick.getByRole('button', { name: 'Birim Fiyat' }).click();
  const pad = page.getByRole('dialog', { name: 'Birim Fiyat' });
  await pad.getByRole('button', { name: '1', exact: true }).click();
  await pad.getByRole('button', { name: '2', exact: true }).click();
  await pad.getByRole('button', { name: 'Onayla' }).click();
  await expect(quick.getByText('12,00 ₺')).toBeVisible();
  await quick.getByRole('button', { name: 'Sepete Ekle' }).click();
  await expect(quick).toBeHidden();
  await expect(lineItems(cart)).toHaveCount(3);
  await expect(cart.getByText('Toplam', { exact: true })).toBeVisible();
  // 2 × 90 + 250 + 12
  await expect(cart.locator('.zv-cart-total')).toContainText('442,00 ₺');

  // The keyboard: "/" searches (whatever category), Escape leaves the field, F2 opens the checkout.
  await page.locator('body').press('/');
  await expect(page.getByPlaceholder('Ürün ara... ( / )')).toBeFocused();
  await page.keyboard.type('cay');
  await expect(page.locator('.zv-picker-body [data-product-id]')).toHaveCount(2);
  await page.keyboard.press('Escape');
  await expect(page.getByPlaceholder('Ürün ara... ( / )')).not.toBeFocused();
  await page.keyboard.press('F2');
  await expect(page.getByRole('dialog', { name: 'Ödeme' })).toBeVisible();
  await page.getByRole('button', { name: 'Vazgeç' }).click();

  await page.reload();
  await expect(lineItems(cartOf(page))).toHaveCount(3);
  await expect(cartOf(page).locator('.zv-cart-total')).toContainText('442,00 ₺');
  const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('dnv.counter.local') ?? '[]'));
  expect(stored.map((l: { name: string; qty: number }) => [l.name, l.qty])).toEqual([
    ['Lahmacun', 2],
    ['Adana Dürüm Menü', 1],
    ['Simit', 1],
  ]);
  expect(stored[1].modifiers).toEqual([
    { name: 'Acılı', price_delta: 0, id: expect.any(Number) },
    { name: 'Yanında: Çay', price_delta: 0, menu_item_id: ids.cay },
  ]);
});

test('timers: "Temizle" after 4 s only re-arms, the undo is gone after 5 s, a business total lights up for 200 ms', async ({
  page,
  host,
  harness,
}) => {
  await installClock(page, '2026-03-14T12:30');
  const [second] = await host.seed.businesses([{ name: 'Tatlıcı Hüseyin', short_code: 'T', color: '#1d4ed8' }]);
  const ids = await seed(host, { pide: { name: MARKUP_NAME, price: 120, business_id: second.id } });
  await openSale(page, harness);
  // From here on time moves only when the test moves it.
  await pauseClock(page);
  const cart = cartOf(page);

  await tile(page, ids.lahmacun).click();
  const split = cart.getByRole('list', { name: 'İşletme dağılımı' });
  const rowA = split.locator('[data-business-id="1"]');
  await expect(rowA).toContainText('90,00 ₺');
  await tile(page, ids.lahmacun).click();
  await expect(rowA).toContainText('180,00 ₺');
  await expect(rowA).toHaveClass(/zv-split-flash/);
  // A change that leaves the totals as they were neither lights the row again nor keeps it lit. A line's
  // service, note and course wait behind a tap on the line.
  await lineItems(cart).first().locator('.zv-line-text').click();
  await cart.getByRole('button', { name: /^Servis tipi:/ }).click();
  await page.clock.runFor(200);
  await expect(rowA).not.toHaveClass(/zv-split-flash/);
  // A drink follows the food's business: no row of its own.
  await tile(page, ids.cay).click();
  await expect(split.getByRole('listitem')).toHaveCount(1);
  await expect(rowA).toContainText('195,00 ₺');
  await expect(lineItems(cart).first().locator('.zv-line-chip')).toHaveText('İşletme: A');

  await cart.getByRole('button', { name: 'Temizle' }).click();
  await expect(cart.getByRole('button', { name: 'Emin misiniz?' })).toBeVisible();
  await page.clock.runFor(4000);
  await cart.getByRole('button', { name: 'Temizle' }).click();
  await expect(cart.getByRole('button', { name: 'Emin misiniz?' })).toBeVisible();
  await expect(lineItems(cart)).toHaveCount(2);
  await cart.getByRole('button', { name: 'Emin misiniz?' }).click();
  await expect(cart.getByText('Adisyon boş')).toBeVisible();
  await expect(cart.getByText('2 kalem temizlendi')).toBeVisible();
  await cart.getByRole('button', { name: 'GERİ AL' }).click();
  await expect(lineItems(cart)).toHaveCount(2);

  await cart.getByRole('button', { name: 'Kaldır' }).first().click();
  await expect(cart.getByText('Lahmacun silindi')).toBeVisible();
  await page.clock.runFor(4900);
  await expect(cart.getByRole('button', { name: 'GERİ AL' })).toBeVisible();
  await page.clock.runFor(200);
  await expect(cart.getByRole('button', { name: 'GERİ AL' })).toBeHidden();
  await expect(cart.getByText('Lahmacun silindi')).toBeHidden();
});

test.describe('with the cloud', () => {
  test.use({ pairWithStandin: true });

  test('parked carts: park, list, a resume refused while lines are on screen; a coupon dropped when a quantity changes', async ({
    page,
    host,
    harness,
    cloud,
  }) => {
    await host.seed.config({ apiBase: cloud.url });
    await cloud.coupon({ code: 'HOSGELDIN', campaign_id: 7, campaign_name: 'Hoş Geldin', discount_cents: 1550 });
    const { ids, cart } = await startSale(page, host, harness);

    await tile(page, ids.lahmacun).click();
    await cart.getByRole('button', { name: 'Beklet' }).click();
    await expect(page.getByText('Sepet bekletmeye alındı.')).toBeVisible();
    await expect(cart.getByText('Adisyon boş')).toBeVisible();
    // The notice sits over the top of the cart: staff close it rather than wait it out.
    await page.getByRole('button', { name: 'Bildirimi kapat' }).click();
    const [parkCall] = await commandsOf(host, 'pos_cart_park');
    expect(parkCall.args).toMatchObject({ mode: 'counter', label: null });
    expect(JSON.parse((parkCall.args as { linesJson: string }).linesJson)[0]).toMatchObject({ name: 'Lahmacun', qty: 1 });

    await tile(page, ids.cay).click();
    await cart.getByRole('button', { name: 'Bekleyen 1' }).click();
    const list = page.getByRole('dialog', { name: 'Bekleyen Sepetler' });
    await expect(list.getByText(/^Park \d+$/)).toBeVisible();
    await expect(list.getByText(/^\d{2}:\d{2}$/)).toBeVisible();
    await list.getByRole('button', { name: 'Geri Çağır' }).click();
    await expect(page.getByText('Ekranda dolu bir sepet var — önce onu tamamlayın veya bekletin.')).toBeVisible();
    expect(await commandsOf(host, 'pos_cart_resume')).toHaveLength(0);
    await page.getByRole('button', { name: 'Bildirimi kapat' }).click();
    await list.getByRole('button', { name: 'Kapat' }).click();

    await cart.getByRole('button', { name: 'Kaldır' }).click();
    await cart.getByRole('button', { name: 'Bekleyen 1' }).click();
    await list.getByRole('button', { name: 'Geri Çağır' }).click();
    await expect(list).toBeHidden();
    await expect(lineItems(cart)).toHaveCount(1);
    await expect(lineItems(cart)).toContainText('Lahmacun');
    const order = (await host.log()).map((c) => c.command).filter((c) => c === 'pos_cart_resume' || c === 'pos_cart_clear');
    expect(order).toEqual(['pos_cart_resume', 'pos_cart_clear']);
    expect((await commandsOf(host, 'pos_cart_clear'))[0].args).toEqual({ mode: 'counter' });
    await expect(cart.getByRole('button', { name: /^Bekleyen/ })).toBeHidden();

    // The coupon of this cart, as the cloud grants it.
    await cart.getByRole('button', { name: 'FİŞ BAS & SIRAYA AL' }).click();
    const sheet = page.getByRole('dialog', { name: 'Ödeme' });
    await sheet.getByPlaceholder('Kupon kodu').fill('  HOSGELDIN ');
    await sheet.getByRole('button', { name: 'Uygula' }).click();
    await expect(sheet.getByText('Kupon: Hoş Geldin')).toBeVisible();
    await expect(sheet.getByText('-15,50 ₺')).toBeVisible();
    await expect(sheet.getByTestId('sheet-total')).toHaveText('Toplam: 74,50 ₺');
    const [check] = await commandsOf(host, 'pos_coupon_validate');
    expect(check.args).toMatchObject({ code: 'HOSGELDIN', items: [{ name: 'Lahmacun', qty: 1, unit_price: 90 }] });
    expect((check.args as { posRef: string }).posRef).toMatch(/^[0-9a-f-]{36}$/);

    await sheet.getByRole('button', { name: 'Vazgeç' }).click();
    await cart.getByRole('button', { name: 'Artır' }).click();
    await cart.getByRole('button', { name: 'FİŞ BAS & SIRAYA AL' }).click();
    await expect(sheet.getByText('Sepet değişti — kupon tekrar uygulanmalı.')).toBeVisible();
    await expect(sheet.getByText('Kupon: Hoş Geldin')).toBeHidden();
    await expect(sheet.getByTestId('sheet-total')).toHaveText('Toplam: 180,00 ₺');
  });

  test('a failing park or coupon check shows the friendly sentence and leaves the cart as it was', async ({
    page,
    host,
    harness,
    cloud,
  }) => {
    await host.seed.config({ apiBase: cloud.url });
    const { ids, cart } = await startSale(page, host, harness);
    await tile(page, ids.acikCay).click();

    await host.failNext('pos_cart_park', 'POS_ERR:DAY_CLOSED:gün kapalı');
    await cart.getByRole('button', { name: 'Beklet' }).click();
    await expect(page.getByText('Gün açık değil. Önce Gün ekranından günü açın.')).toBeVisible();
    await expect(lineItems(cart)).toHaveCount(1);
    await expect(lineItems(cart)).toContainText('Açık Çay');

    await host.failNext('pos_coupon_validate', 'senkron baglanti hatasi: connection refused');
    await cart.getByRole('button', { name: 'FİŞ BAS & SIRAYA AL' }).click();
    const sheet = page.getByRole('dialog', { name: 'Ödeme' });
    await sheet.getByPlaceholder('Kupon kodu').fill('YAZ10');
    await sheet.getByRole('button', { name: 'Uygula' }).click();
    await expect(sheet.getByRole('alert')).toHaveText(
      'Sunucuya ulaşılamadı. İnternet bağlantınızı kontrol edin — kayıtlar cihazda güvende, bağlantı gelince otomatik gönderilir.',
    );
    await expect(sheet.getByText(/^Kupon:/)).toHaveCount(0);
    await expect(sheet.getByTestId('sheet-total')).toHaveText('Toplam: 20,00 ₺');
    // The cloud does not know this code.
    await sheet.getByRole('button', { name: 'Uygula' }).click();
    await expect(sheet.getByRole('alert')).toHaveText('Kupon geçersiz.');
    await sheet.getByRole('button', { name: 'Vazgeç' }).click();
    await expect(lineItems(cart)).toHaveCount(1);
  });
});

// A 2 × 2 PNG: enough for the browser to decode and paint.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAEElEQVR4nGM4lKgLRAwQCgAnIgVB8AE1qwAAAABJRU5ErkJggg==',
  'base64',
);

function pictureDir(bridge: Bridge): string {
  const dir = join(bridge.home, '.cache', 'com.zelvano.morvika', 'urun-gorsel');
  mkdirSync(dir, { recursive: true });
  return dir;
}

test('pictures: a downloaded one swaps in on "menu:image-ready", a broken one shows the letter; the view mode survives a reload', async ({
  page,
  bridge,
  host,
  harness,
}) => {
  const dir = pictureDir(bridge);
  const ids = await seed(host, { lahmacun: { name: 'Lahmacun', price: 90, image_local: join(dir, 'silinmis.png') } });
  await openSale(page, harness);

  await expect(tile(page, ids.lahmacun).locator('.zv-img-avatar')).toHaveText('L');
  await expect(tile(page, ids.lahmacun).locator('img')).toHaveCount(0);
  await expect(tile(page, ids.pide).locator('img')).toHaveCount(0);

  const picture = join(dir, `${ids.pide}.png`);
  writeFileSync(picture, PNG);
  const img = tile(page, ids.pide).locator('img');
  // The page subscribes when its first picture is wanted: send until the stream has it.
  await expect(async () => {
    const res = await fetch(`${bridge.url}/emit/menu:image-ready`, {
      method: 'POST',
      body: JSON.stringify({ id: ids.pide, path: picture }),
    });
    expect(res.status).toBe(204);
    await expect(img).toBeVisible({ timeout: 500 });
  }).toPass();
  // Shown before it has decoded on a busy machine: the picture's own width once it has.
  await expect.poll(() => img.evaluate((el: HTMLImageElement) => el.naturalWidth)).toBe(2);
  await expect(img).toHaveAttribute('src', `${bridge.url}/asset/${encodeURIComponent(picture)}`);

  await page.getByRole('button', { name: 'Liste görünüm' }).click();
  await expect(page.locator('.zv-picker-list')).toHaveCount(2);
  await page.reload();
  await expect(page.getByRole('button', { name: 'Liste görünüm' })).toHaveAttribute('aria-pressed', 'true');
  await expect(page.locator('.zv-picker-list').first()).toBeVisible();
  await expect(page.locator('.zv-picker-grid')).toHaveCount(0);
});

test('controls are at least 44 × 44 px and reachable by Tab; the Turkish texts read as written', async ({ page, host, harness }) => {
  const [second] = await host.seed.businesses([{ name: 'Tatlıcı Hüseyin', short_code: 'T', color: '#fde68a' }]);
  const ids = await seed(host, { pide: { name: MARKUP_NAME, price: 120, business_id: second.id } });
  await openSale(page, harness);
  const cart = cartOf(page);
  await tile(page, ids.lahmacun).click();
  await tile(page, ids.pide).click();
  await lineItems(cart).first().locator('.zv-line-text').click();
  await expect(lineItems(cart).first().locator('.zv-line-text')).toHaveAttribute('aria-expanded', 'true');
  await cart.getByRole('button', { name: 'Not' }).first().click();
  await expect(cart.getByRole('textbox', { name: 'Satır notu' })).toBeFocused();
  await cart.getByRole('button', { name: 'Artır' }).first().click();
  await expectTouchTargets(page.locator('.zv-ws'));
  await expect(page.getByRole('tablist', { name: 'Menü kategorileri' }).getByRole('tab')).toHaveText(['Tümü', 'Izgaralar', 'Sıcak İçecekler']);
  await expect(tile(page, ids.pide).getByText('İşletme: Tatlıcı Hüseyin')).toBeAttached();
  await expect(page.getByRole('button', { name: 'Klavye kısayolları' })).toHaveAttribute('title', 'Klavye kısayolları ( ? )');
  await expect(cart.getByRole('button', { name: 'Servis tipi: Yerinde — değiştirmek için dokun' }).first()).toHaveAttribute('title', 'Yerinde ↔ Paket');

  // Every kind of control takes the focus from the keyboard.
  await page.getByRole('button', { name: 'Kısayollar' }).focus();
  const reached = new Set<string>();
  for (let i = 0; i < 60; i++) {
    await page.keyboard.press('Tab');
    reached.add(
      await page.evaluate(() => {
        const el = document.activeElement as HTMLElement | null;
        return (el?.getAttribute('aria-label') || el?.getAttribute('placeholder') || el?.textContent || '').trim().replace(/\s+/g, ' ');
      }),
    );
  }
  for (const name of ['Ürünler', 'Tümü', 'Ürün ara... ( / )', 'Grid görünüm', 'Liste görünüm', 'Hızlı Ürün', 'Beklet', 'Temizle', 'Kaldır', 'Azalt', 'Artır', 'Not', 'Satır notu', 'FİŞ BAS & SIRAYA AL']) {
    expect([...reached], name).toContain(name);
  }
  expect([...reached].some((n) => n.includes('Lahmacun') && n.includes('90,00 ₺'))).toBe(true);

  await page.keyboard.press('?');
  const help = page.getByRole('complementary', { name: 'Klavye Kısayolları' });
  await expect(help.locator('dd')).toHaveText(['Ürün ara', 'Kategori gez', 'Ödeme/Fiş ekranını aç', 'Adisyonu aç/kapat', 'Kapat / odağı bırak', 'Bu yardımı aç/kapat']);
  await page.keyboard.press('Escape');
  await expect(help).toBeHidden();

  await tile(page, ids.durum).click();
  const options = page.getByRole('dialog', { name: 'Adana Dürüm Menü' });
  await expectTouchTargets(options.locator('.zv-dialog-body'));
  await expectTouchTargets(options.locator('.zv-dialog-footer'));
  await options.getByRole('button', { name: 'Kapat' }).click();

  await page.getByRole('button', { name: 'Hızlı Ürün' }).click();
  const quick = page.getByRole('dialog', { name: 'Hızlı ürün ekle' });
  await expect(quick.getByRole('radiogroup', { name: 'İşletme (zorunlu)' }).getByRole('radio')).toHaveText(['A İşletme 1', 'T Tatlıcı Hüseyin']);
  await quick.getByRole('switch', { name: 'Box Menü — ücretsiz içecek seçimi' }).click();
  await expect(quick.getByRole('radio', { name: 'Çay', exact: true })).toBeVisible();
  await expectTouchTargets(quick.locator('.zv-dialog-body'));
  await expectTouchTargets(quick.locator('.zv-dialog-footer'));
  await quick.getByRole('button', { name: 'Vazgeç' }).click();

  await cart.getByRole('button', { name: 'FİŞ BAS & SIRAYA AL' }).click();
  const sheet = page.getByRole('dialog', { name: 'Ödeme' });
  await sheet.getByRole('radio', { name: 'Parçalı' }).click();
  await sheet.getByRole('button', { name: '₺ Tutar' }).click();
  await expect(sheet.getByRole('radiogroup', { name: 'Ödeme yöntemi' }).getByRole('radio')).toHaveText(['Nakit', 'Kart', 'Yemek Kartı', 'Parçalı', 'Cari (Veresiye)']);
  await expectTouchTargets(sheet.locator('.zv-dialog-body'));
});

test('with the discount capability off the free-text product cannot be priced or added', async ({ page, host, harness }) => {
  await host.seed.menu(menuSeed());
  await host.seed.capabilities({ cap_discount: false });
  await openSale(page, harness);
  await page.getByRole('button', { name: 'Hızlı Ürün' }).click();
  const quick = page.getByRole('dialog', { name: 'Hızlı ürün ekle' });
  await expect(quick.getByRole('button', { name: 'Birim Fiyat' })).toHaveText('Yetki kapalı');
  await expect(quick.getByRole('button', { name: 'Birim Fiyat' })).toHaveAttribute(
    'title',
    'İndirim/serbest fiyat yetkisi kapalı — bilinen ürünü menüden ekleyin',
  );
  await quick.getByPlaceholder('örn. Açık Çay').fill('Simit');
  // Announced as unavailable, it still takes a tap, and does nothing with it.
  await quick.getByRole('button', { name: 'Yetki Kapalı' }).click({ force: true });
  await expect(quick).toBeVisible();
  await expect(cartOf(page).getByText('Adisyon boş')).toBeVisible();
});

test('a long menu builds its tiles as staff scroll to them, and the last product is there at the end', async ({ page, host, harness }) => {
  const names = Array.from({ length: 130 }, (_, n) => `Ürün ${String(n + 1).padStart(3, '0')}`);
  const { items } = await host.seed.menu([{ name: 'Uzun Liste', items: names.map((name) => ({ name, price: 10 })) }]);
  await openSale(page, harness);
  const last = tile(page, items[items.length - 1].id);
  await expect(page.getByRole('heading', { name: 'Uzun Liste (130)' })).toBeVisible();
  await expect(last).toHaveCount(0);
  await page.locator('.zv-picker-body').evaluate((el) => el.scrollTo(0, el.scrollHeight));
  await expect(last).toBeVisible();
  await last.click();
  await expect(lineItems(cartOf(page))).toContainText('Ürün 130');
});
