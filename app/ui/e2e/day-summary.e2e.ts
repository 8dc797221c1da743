// The day's figures without the receipt printer: the Z laid out for an 80 mm roll in the browser's print, and
// the day-end summary copied, shared through the messaging link and saved as a picture.
import { expect, test } from './fixtures';
import { callsOf, istanbul, openDayPage, shot, toast } from './day-tools';
import { installRecorders, pageRecords } from './page-tools';

const MARKUP = '<img src=x onerror=alert(1)>';

/** Width and height of a PNG from its header. */
function pngSize(bytes: Buffer): { width: number; height: number } {
  expect(bytes.subarray(0, 8).toString('hex')).toBe('89504e470d0a1a0a');
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}

test('printing shows only the Z, 80 mm wide; one business has no business sections, several have them', async ({
  page,
  bridge,
  host,
  context,
}) => {
  await installRecorders(context);
  await host.seed.settings({ restaurant_name: 'Lezzet Durağı' });
  await host.seed.day({ opened_at: new Date().toISOString(), opening_float: 200 });
  await host.seed.sale({ payment_method: 'nakit', items: [{ name: `Dürüm ${MARKUP}`, unit_price: 120 }] });
  const root = await openDayPage(page, bridge);
  const z = page.getByTestId('z-print');
  await expect(z).toBeHidden();
  await root.getByRole('button', { name: 'PDF' }).click();
  expect((await pageRecords(page)).prints).toBe(1);

  await page.emulateMedia({ media: 'print' });
  await expect(z).toBeVisible();
  await expect(root).toBeHidden();
  await expect(page.locator('.zv-frame')).toBeHidden();
  // The report and the restaurant's name come with answers of their own: every part is waited for.
  const parts = ['Z RAPORU', 'Z No: 1', 'KASA MUTABAKATI', 'Açılış Kasası', '200,00 TL', 'Beklenen Kasa', '320,00 TL', 'BRÜT SATIŞ', 'NET CİRO', 'Lezzet Durağı', 'Zelvano Morvika', 'Z gün sonu raporu', '- (açık)'];
  await expect.poll(async () => {
    const shown = await z.innerText();
    return parts.filter((part) => !shown.includes(part));
  }, 'parts of the Z not shown').toEqual([]);
  const text = await z.innerText();
  expect(text).not.toContain('İŞLETME KIRILIMI');
  expect(text).not.toContain('İŞLETME × ÜRÜN');
  expect(await z.evaluate((el) => getComputedStyle(el).fontFamily)).toMatch(/mono/i);
  expect(await z.evaluate((el) => getComputedStyle(el).fontSize)).toBe('11.5px');
  expect(await callsOf(host, 'pos_business_breakdown')).toEqual([]);
  await shot(page, '50-z-print');

  const pdf = await page.pdf({ preferCSSPageSize: true });
  const box = /\/MediaBox\s*\[\s*0 0 ([\d.]+) ([\d.]+)\s*\]/.exec(pdf.toString('latin1'));
  expect(box, 'the PDF names its page size').not.toBeNull();
  // 80 mm is 226.77 points; the page is as long as the report, one page for the whole roll.
  expect(Number(box![1])).toBeCloseTo(226.77, 0);
  expect(pdf.toString('latin1').match(/\/Type\s*\/Page[^s]/g)).toHaveLength(1);

  await page.emulateMedia({ media: 'screen' });
  await host.seed.businesses([{ name: 'Tatlıcı', short_code: 'TT' }]);
  await openDayPage(page, bridge);
  await page.emulateMedia({ media: 'print' });
  await expect(z).toContainText('İŞLETME KIRILIMI');
  const [breakdown] = await callsOf(host, 'pos_business_breakdown');
  expect(breakdown.args).toMatchObject({ day: null, to: null });
  expect((breakdown.args as { from: string }).from).toBeTruthy();
  expect((await callsOf(host, 'pos_business_product_profit'))[0].args).toMatchObject({ day: null, to: null, businessId: null });
  await expect(z).toContainText('İŞLETME × ÜRÜN');
  await expect(z).toContainText(`Dürüm ${MARKUP}`);
  await expect(z.locator('img')).toHaveCount(0);
});

test('"Kopyala" puts the summary on the clipboard, with the count of a viewed closed day; a refused clipboard says so', async ({
  page,
  bridge,
  host,
  context,
}) => {
  await host.seed.closedDay({ opened_at: istanbul('2026-03-13T09:00'), closed_at: istanbul('2026-03-13T23:00'), opening_float: 50, counted_cash: 50 });
  await host.seed.day({ opened_at: new Date().toISOString(), opening_float: 200 });
  await host.seed.sale({ payment_method: 'kart', items: [{ name: 'Adana', unit_price: 150, qty: 2 }] });
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: bridge.url });
  const root = await openDayPage(page, bridge);
  const copy = root.getByRole('button', { name: 'Kopyala' });
  await expect(copy).toHaveAttribute('title', 'Özeti panoya kopyala');
  await copy.click();
  await expect(toast(page, 'Gün sonu özeti panoya kopyalandı.')).toBeVisible();
  const today = await page.evaluate(() => navigator.clipboard.readText());
  const lines = today.split('\n');
  expect(lines[0]).toBe('📋 Gün Sonu Özeti');
  expect(lines[1]).toMatch(/^🗓 \d{4}-\d{2}-\d{2} {2}· {2}Z-2$/);
  expect(today).toContain('💰 CİRO\nBrüt satış: 300,00 TL\nNet ciro: 300,00 TL\nSipariş: 1\n\n💳 TAHSİLAT\nKart: 300,00 TL\n\n🧾 KASA\nBeklenen nakit: 200,00 TL\n\n');
  expect(today).toContain('🏆 EN ÇOK SATAN\n1. Adana — 2 adet · 300,00 TL\n\n— Zelvano Morvika');
  expect(today).not.toContain('İade:');
  expect(today).not.toContain('Sayılan nakit');

  await root.getByTestId('closed-day').getByRole('button', { name: 'Görüntüle' }).click();
  await expect(root.getByRole('region', { name: /^Z-1 · / })).toBeVisible();
  await copy.click();
  await expect.poll(() => page.evaluate(() => navigator.clipboard.readText())).toContain('Sayılan nakit: 50,00 TL');

  await page.evaluate(() => {
    navigator.clipboard.writeText = () => Promise.reject(new DOMException('Write permission denied.', 'NotAllowedError'));
  });
  await copy.click();
  await expect(toast(page, 'Panoya kopyalanamadı.')).toBeVisible();
});

test('"WhatsApp\'ta Paylaş" hands the encoded summary to the opener; "Görsel Kaydet" saves a PNG and opens it', async ({ page, bridge, host }) => {
  await host.seed.day({ opened_at: new Date().toISOString(), opening_float: 100 });
  await host.seed.sale({ payment_method: 'nakit', items: [{ name: 'Lahmacun', unit_price: 80 }] });
  const root = await openDayPage(page, bridge);
  await root.getByRole('button', { name: "WhatsApp'ta Paylaş" }).click();
  await expect.poll(async () => (await host.shell()).opener.length).toBe(1);
  const [url] = (await host.shell()).opener;
  expect(url.startsWith('https://wa.me/?text=')).toBe(true);
  const summary = decodeURIComponent(url.slice('https://wa.me/?text='.length));
  expect(summary.startsWith('📋 Gün Sonu Özeti\n')).toBe(true);
  expect(summary).toContain('Nakit: 80,00 TL\n');
  expect(summary).toContain('Beklenen nakit: 180,00 TL\n');
  expect(url).not.toMatch(/\s/);
  await host.clearShell();

  const save = root.getByRole('button', { name: 'Görsel Kaydet' });
  await expect(save).toHaveAttribute('title', "Özeti PNG olarak kaydet (WhatsApp'a sürükleyebilirsiniz)");
  await save.click();
  await expect(toast(page, 'Gün sonu görseli kaydedildi.')).toBeVisible();
  const [saved] = await callsOf(host, 'pos_save_share_image');
  const args = saved.args as { fileName: string; bytes: number[] };
  expect(args.fileName).toMatch(/^gun-sonu-\d{4}-\d{2}-\d{2}-Z1\.png$/);
  // CİRO 3 rows, TAHSİLAT 1, KASA 1, EN ÇOK SATAN 1: 150 + 188 + 108 + 108 + 108 + 84 units, drawn at scale 2.
  expect(pngSize(Buffer.from(args.bytes))).toEqual({ width: 1800, height: 2 * 746 });
  const path = (saved.answer as { ok: true; value: string }).value;
  expect(path).toMatch(/\/paylasim\/gun-sonu-.*\.png$/);
  await expect.poll(async () => (await host.shell()).opener).toEqual([path]);
  await shot(page, '51-summary-tools');

  // No program opens pictures on this desktop: the picture is saved all the same, and staff are told where.
  await host.clearShell();
  await host.failNext('plugin:opener|open_path', 'masaüstü bunu açamadı (ayrıntısı logda)');
  await save.click();
  await expect(toast(page, `Görsel kaydedildi (${path}) ama açılamadı: masaüstü bunu açamadı (ayrıntısı logda)`)).toBeVisible();
  await expect(toast(page, 'Gün sonu görseli kaydedildi.')).toBeVisible();
  await expect(toast(page, /^Görsel kaydedilemedi/)).toHaveCount(0);
  await shot(page, '51-summary-picture-not-opened');
  const saves = await callsOf(host, 'pos_save_share_image');
  expect(saves).toHaveLength(2);
  expect((saves[1].answer as { ok: true; value: string }).value).toBe(path);
  expect((await host.shell()).opener).toEqual([]);
  await expect(save).toBeEnabled();

  await host.failNext('pos_save_share_image', 'görsel yazılamadı: disk dolu');
  await save.click();
  await expect(toast(page, 'Görsel kaydedilemedi: görsel yazılamadı: disk dolu')).toBeVisible();
  await host.failNext('plugin:opener|open_url', 'bu adres açılamaz');
  await root.getByRole('button', { name: "WhatsApp'ta Paylaş" }).click();
  await expect(toast(page, 'Paylaşılamadı: bu adres açılamaz')).toBeVisible();
});
