// The reports page "/pos/rapor" through the test bridge: the day's figures, printing, the tip pool, the record
// cancellation, the business comparison and the filtered report, on a seeded Saturday.
import type { Locator, Page } from '@playwright/test';
import { expect, test } from './fixtures';
import { hostOf, type Host, type LoggedCall } from './host';
import { expectTouchTargets, gotoFramePage, installClock, installRecorders, pageRecords } from './page-tools';
import {
  BUSINESS_COMMANDS,
  EVENING,
  MARKUP_PRODUCT,
  MARKUP_REASON,
  REPORT_COMMANDS,
  seedReportDay,
  TODAY,
  YESTERDAY,
} from './report-day';

const calls = async (host: Host, command: string): Promise<LoggedCall[]> =>
  (await host.log()).filter((c) => c.command === command);

const toast = (page: Page, text: string) => page.getByRole('alert').or(page.getByRole('status')).filter({ hasText: text });

/** The page and the bridge both at that Istanbul time (the page takes today from the bridge). */
async function openReports(page: Page, bridge: { url: string }, clock = EVENING): Promise<void> {
  await installClock(page, clock, hostOf(bridge.url));
  await gotoFramePage(page, `${bridge.url}/pos/rapor`);
}

/** The names of the controls met while tabbing forward from the page's first control (a date field's parts once). */
async function tabStops(page: Page, count: number): Promise<string[]> {
  await page.getByRole('button', { name: 'Ana Hasılat Fişi' }).focus();
  const names: string[] = [];
  for (let i = 0; i < count; i++) {
    const name = await page.evaluate(() => {
      const el = document.activeElement as HTMLInputElement | null;
      const label = el?.labels?.[0]?.querySelector('.label')?.textContent;
      return (el?.getAttribute('aria-label') || label || el?.textContent || el?.tagName || '').trim();
    });
    if (names[names.length - 1] !== name) names.push(name);
    await page.keyboard.press('Tab');
  }
  return names;
}

const section = (page: Page, id: string): Locator => page.getByTestId(id);

test('with reports off on this device the page says so and asks for no figures', async ({ page, bridge, host }) => {
  await host.seed.capabilities({ cap_reports: false });
  await openReports(page, bridge);
  await expect(page.getByText('Bu cihazda rapor kapalı', { exact: true })).toBeVisible();
  await expect(
    page.getByText('Gün sonu raporu ve hasılat görüntüleme bu cihaz için devre dışı bırakılmış.', { exact: true }),
  ).toBeVisible();
  // The frame reads the businesses and their number conflicts on every page; the page asks for no figures.
  const FRAME = ['pos_business_conflict_status', 'pos_business_is_multi', 'pos_business_list'];
  const sent = (await host.log()).map((c) => c.command).filter((c) => !FRAME.includes(c));
  expect(sent).toContain('pos_get_capabilities');
  expect(sent.filter((c) => REPORT_COMMANDS.includes(c) || c.startsWith('pos_business_'))).toEqual([]);
});

test('main road: the day in figures, yesterday, the takings slip and every ticket', async ({
  page,
  bridge,
  host,
  printer,
}) => {
  await seedReportDay(bridge, host, { printerPort: printer.port });
  await openReports(page, bridge);

  const summary = page.getByRole('region', { name: 'Özet' });
  await expect(summary).toContainText('Brüt Ciro');
  // 400 + 290 + 180 + 90 at the counter and 180 at table 5; the written-off table is no takings.
  await expect(summary).toContainText('1.140,00 ₺');
  await expect(summary).toContainText('Net: 1.050,00 ₺ (−90,00 ₺ iade)');
  await expect(summary).toContainText('228,00 ₺');
  await expect(summary).toContainText('Sipariş Sayısı');
  await expect(summary).not.toContainText('Tüm işletmeler');

  const payments = page.getByRole('region', { name: 'Ödeme Kırılımı' });
  // Five orders paid, whatever their quantities; the shares are of all three ways the money came in.
  await expect(payments.locator('header')).toContainText('5 adet');
  await expect(payments.getByTestId('odeme-Nakit')).toContainText('%43');
  await expect(payments.getByTestId('odeme-Nakit')).toContainText('490,00 ₺');
  await expect(payments.getByTestId('odeme-Kart')).toContainText('%41');
  await expect(payments.getByTestId('odeme-Kart')).toContainText('470,00 ₺');
  await expect(payments.getByTestId('odeme-Yemek Kartı')).toContainText('%16');
  await expect(payments).toContainText('Yemek Kartı');
  await expect(payments).toContainText('Multinet · 1 adet');

  const products = page.getByRole('region', { name: 'Ürün Bazlı Satış' });
  await expect(products.getByText(MARKUP_PRODUCT, { exact: true })).toBeVisible();
  await expect(products.locator('b')).toHaveCount(0);
  await expect(products).toContainText('Toplam');

  const refunds = section(page, 'iadeler');
  await expect(refunds).toContainText('PARA İADESİ');
  await expect(refunds).toContainText('#4');
  await expect(refunds).toContainText(`13:45 · Nakit · Tam · ${MARKUP_REASON}`);
  await expect(refunds.locator('i')).toHaveCount(0);
  await expect(section(page, 'zayi')).toContainText('Süt (2 lt)');
  await expect(section(page, 'kayip')).toContainText('Masa 7 · Kaçak');
  await expect(section(page, 'referanssiz')).toContainText('Masa 5 (Kart)');
  await expect(section(page, 'eski-fiyat')).toContainText('Adana Dürüm');
  await expect(section(page, 'personel-tuketim')).toContainText('CİRO DIŞI');

  await expectTouchTargets(page.locator('.rp-screen'));
  const stops = await tabStops(page, 24);
  expect(stops.slice(0, 10)).toEqual([
    'Ana Hasılat Fişi',
    'Tüm Fişler (5)',
    'PDF',
    'Yenile',
    'Bugün',
    'Dün',
    'Rapor günü',
    'Bahşiş/Denetim başlangıç',
    'Bitiş',
    'Uygula',
  ]);

  await page.getByRole('button', { name: 'Dün', exact: true }).click();
  await expect(summary).toContainText('Toplam Ciro');
  await expect(summary).toContainText('180,00 ₺');
  expect((await calls(host, 'pos_end_of_day')).map((c) => (c.args as { day: string }).day)).toEqual([TODAY, YESTERDAY]);

  await page.getByRole('button', { name: 'Ana Hasılat Fişi' }).click();
  await expect(toast(page, 'Ana hasılat fişi basıldı.')).toBeVisible();
  const [slip] = await printer.waitForJobs(1);
  expect(slip.length).toBeGreaterThan(100);
  expect([...slip.subarray(0, 2)]).toEqual([0x1b, 0x40]);
  // Yesterday's takings, in the printer's own code page (plain digits and a comma either way).
  expect(slip.toString('latin1')).toContain('180,00');

  await page.getByRole('button', { name: 'Tüm Fişler (1)' }).click();
  await expect(toast(page, '1 fiş basıldı.')).toBeVisible();
  await printer.waitForJobs(2);

  await host.answerNext('pos_print_all_tickets', { printed: 10, failed: 2 });
  await page.getByRole('button', { name: 'Tüm Fişler (1)' }).click();
  await expect(
    toast(page, '10 fiş basıldı, 2 basılamadı (atlandı). Yazıcıyı kontrol edip yeniden deneyin.').and(page.getByRole('alert')),
  ).toBeVisible();
  expect((await calls(host, 'pos_print_all_tickets')).map((c) => [c.args, c.steered])).toEqual([
    [{ day: YESTERDAY }, null],
    [{ day: YESTERDAY }, 'answer'],
  ]);
});

test('"PDF" prints the 80 mm summary alone', async ({ context, page, bridge, host }) => {
  await installRecorders(context);
  await seedReportDay(bridge, host);
  await openReports(page, bridge);
  await expect(page.getByRole('region', { name: 'Özet' })).toBeVisible();

  await page.getByRole('button', { name: 'PDF' }).click();
  expect((await pageRecords(page)).prints).toBe(1);

  await page.emulateMedia({ media: 'print' });
  const view = page.getByTestId('yazdirma-gorunumu');
  await expect(view).toBeVisible();
  await expect(view.getByText('GÜN SONU RAPORU', { exact: true })).toBeVisible();
  await expect(view).toContainText('Tarih: 14.03.2026');
  await expect(view).toContainText('BRÜT CİRO');
  await expect(view).toContainText('#4 N');
  await expect(view).toContainText('4× \u00a0700,00 TL');
  await expect(view).toContainText('Özgür Usta Kebap');
  await expect(page.locator('.rp-screen')).toBeHidden();
  await expect(page.getByRole('button', { name: 'Yenile' })).toBeHidden();
  const font = await view.evaluate((el) => getComputedStyle(el).fontSize);
  expect(font).toBe('11.5px');

  // The paper: 80 mm wide (226.77 pt), the view 80 − 2 × 4 mm.
  // Nothing of the frame around it shifts it on the paper.
  expect(await view.evaluate((el) => [el.getBoundingClientRect().left, el.getBoundingClientRect().top])).toEqual([0, 0]);
  const widthMm = await view.evaluate((el) => el.getBoundingClientRect().width / (96 / 25.4));
  expect(Math.abs(widthMm - 72)).toBeLessThan(0.5);
  const pdf = (await page.pdf({ preferCSSPageSize: true })).toString('latin1');
  const box = /\/MediaBox\s*\[\s*0 0 ([\d.]+) ([\d.]+)\s*\]/.exec(pdf);
  expect(box).not.toBeNull();
  expect(Math.abs(Number(box![1]) - 226.77)).toBeLessThan(1);
});

test('tip pool with a manager PIN, paid outside the drawer', async ({ page, bridge, host }) => {
  const [manager] = await host.seed.cashiers([{ name: 'Ayşe <b>Yılmaz</b>', pin: '4821', role: 'yonetici' }]);
  await bridge.invoke('pos_staff_login', { staffId: manager.id, pin: '4821' });
  await seedReportDay(bridge, host, { tipCloser: manager.id });
  await openReports(page, bridge);

  const tips = section(page, 'bahsis');
  await expect(tips).toContainText('40,00 ₺');
  await expect(tips.getByText('Ayşe <b>Yılmaz</b>', { exact: true })).toBeVisible();
  await tips.getByRole('button', { name: 'Eşit' }).click();
  const proposal = page.getByTestId('bahsis-oneri');
  await expect(proposal).toContainText('Eşit dağıtım önerisi (toplam 40,00 ₺ korunur):');
  await expect(proposal).toContainText("Bu yalnız bir öneridir — kalıcı kayıt için yönetici PIN'iyle onaylayın.");
  const apply = proposal.getByRole('button', { name: 'Dağıtımı Uygula' });

  // Widening the range afterwards names it in the note; the proposal stays the one of its own range.
  const note = "Bahşiş ciro değildir (satışa/KDV'ye girmez); nakit bahşiş kasaya girer.";
  await expect(tips.getByText(note, { exact: true })).toBeVisible();
  await page.getByLabel('Bahşiş/Denetim başlangıç').fill(YESTERDAY);
  await page.getByRole('button', { name: 'Uygula', exact: true }).click();
  await expect(tips.getByText(`${note} · 13.03.2026 – 14.03.2026`, { exact: true })).toBeVisible();
  expect((await calls(host, 'pos_tip_report')).map((c) => c.args)).toEqual([
    { fromDay: TODAY, toDay: TODAY },
    { fromDay: YESTERDAY, toDay: TODAY },
  ]);
  expect((await calls(host, 'pos_staff_audit_report')).length).toBe(2);
  expect((await calls(host, 'pos_end_of_day')).length).toBe(1);

  const drawer = proposal.getByRole('checkbox');
  await expect(drawer).toBeChecked();
  await expect(apply).toBeDisabled();
  await proposal.getByPlaceholder('Yönetici PIN').fill('4821');
  await expect(apply).toBeEnabled();
  await drawer.uncheck();
  await apply.click();

  await expect(toast(page, 'Bahşiş dağıtımı uygulandı (kasaya dokunulmadı).')).toBeVisible();
  await expect(proposal).toContainText('Dağıtım kalıcı olarak uygulandı, denetim kaydına yazıldı.');
  await expect(apply).toHaveCount(0);
  const [applied] = await calls(host, 'pos_apply_tip_distribution');
  expect(applied.args).toEqual({ fromDay: TODAY, toDay: TODAY, mode: 'esit', approverPin: '4821', paidFromDrawer: false });
  expect(applied.answer?.ok).toBe(true);
  await expectTouchTargets(tips);
});

test("today's staff meal is cancelled with its stock; yesterday's can no longer be", async ({ page, bridge, host }) => {
  await seedReportDay(bridge, host);
  await openReports(page, bridge);

  const records = section(page, 'personel-kayitlari');
  await expect(records).toContainText('1 kayıt');
  await expect(records).toContainText('2× Çay');
  await expect(records).toContainText('Mutfak ekibi');
  // The records come with their own answer: the day's figures, read beside them, may still be on their way.
  const loads = async () => (await calls(host, 'pos_end_of_day')).length;
  await expect.poll(loads).toBeGreaterThan(0);
  const loadsBefore = await loads();
  await records.getByRole('button', { name: 'İptal', exact: true }).click();

  const dialog = page.getByRole('dialog', { name: 'Kaydı İptal Et' });
  await expect(dialog.getByText(/^Personel tüketimi iptal edilsin mi\? Stok geri alınır\. \(POS-\d+\)$/)).toBeVisible();
  await dialog.getByRole('button', { name: 'Evet, İptal Et' }).click();
  await expect(toast(page, 'Personel tüketimi iptal edildi — stok geri alındı.')).toBeVisible();
  await expect(dialog).toBeHidden();
  await expect(records).toBeHidden();
  await expect.poll(loads).toBe(loadsBefore + 1);

  const comps = section(page, 'bedelsiz-kayitlar');
  await comps.getByRole('button', { name: 'İptal', exact: true }).click();
  await expect(dialog.getByText(/^Bedelsiz kayıt iptal edilsin mi\? Stok geri alınır\. \(POS-\d+\)$/)).toBeVisible();
  await dialog.getByRole('button', { name: 'Evet, İptal Et' }).click();
  await expect(toast(page, 'Bedelsiz kayıt iptal edildi — stok geri alındı.')).toBeVisible();
  await expect(comps).toBeHidden();
  expect((await calls(host, 'pos_void_bedelsiz_order')).map((c) => c.answer?.ok)).toEqual([true]);

  await page.getByRole('button', { name: 'Dün', exact: true }).click();
  await expect(records).toContainText('1 kayıt · iptal yalnız bugün');
  await expect(records.getByRole('button')).toHaveCount(0);
});

test('failures: the day report and the record lists say so, other reads fall silent', async ({ page, bridge, host }) => {
  await seedReportDay(bridge, host);
  await host.failNext('pos_end_of_day', 'veritabani kilitli: database is locked');
  await host.failNext('pos_list_source_orders', 'POS_ERR:DAY_CLOSED:gün kapalı');
  await host.failNext('pos_stale_price_items', 'okunamadi');
  await openReports(page, bridge);

  await expect(
    toast(
      page,
      "Rapor yüklenemedi: Yerel veritabanı hatası oluştu. Uygulamayı yeniden başlatın; sorun sürerse Ayarlar → Yedekleme'den yedek alın.",
    ),
  ).toBeVisible();
  await expect(page.getByTestId('bos-gun')).toContainText('Bu gün satış yok');
  await expect(page.getByTestId('bos-gun')).toContainText('14.03.2026 tarihinde kayıtlı sipariş bulunamadı.');
  await expect(
    toast(page, 'Personel/bedelsiz kayıtları yüklenemedi (iptal edilemez): Gün açık değil. Önce Gün ekranından günü açın.'),
  ).toBeVisible();
  await expect(section(page, 'personel-tuketim')).toBeVisible();
  await expect(section(page, 'personel-kayitlari')).toHaveCount(0);
  await expect(section(page, 'bedelsiz-kayitlar')).toHaveCount(0);
  await expect(section(page, 'eski-fiyat')).toHaveCount(0);
  // One list failed: the second was never asked.
  expect((await calls(host, 'pos_list_source_orders')).map((c) => (c.args as { source: string }).source)).toEqual(['personel']);
  await expect(page.getByRole('alert')).toHaveCount(2);
});

test('with one business the comparison is neither asked for nor shown', async ({ page, bridge, host }) => {
  await seedReportDay(bridge, host);
  await openReports(page, bridge);
  await expect(page.getByRole('region', { name: 'Ürün Bazlı Satış' })).toBeVisible();
  await expect(page.getByRole('region', { name: 'Özet' })).not.toContainText('Tüm işletmeler');
  await expect.poll(async () => (await calls(host, 'pos_business_is_multi')).length).toBeGreaterThan(0);
  const sent = (await host.log()).map((c) => c.command);
  expect(sent.filter((c) => BUSINESS_COMMANDS.includes(c))).toEqual([]);
  await expect(page.getByTestId('isletme-karsilastirma')).toHaveCount(0);
});

test.describe('two businesses', () => {
  test('each business gets its row, zeros for one without sales, and the payment table filters alone', async ({
    page,
    bridge,
    host,
  }) => {
    await seedReportDay(bridge, host, { twoBusinesses: true });
    await openReports(page, bridge);
    // The comparison reads its nine reports once the day's figures are in: first those, then the comparison.
    await expect(page.getByRole('region', { name: 'Ürün Bazlı Satış' })).toBeVisible();

    const comparison = page.getByTestId('isletme-karsilastirma');
    await expect(comparison.getByTestId('isletme-satir-1')).toContainText('KB');
    const dessert = comparison.getByTestId('isletme-satir-2');
    await expect(dessert).toContainText('TT');
    await expect(dessert).toContainText('0,00 ₺');
    await expect(dessert).toContainText('%0');
    await expect(comparison).toContainText(
      'Bu aralıkta satış yok. Ürünler ekranından bu işletmeye ürün atandığından emin olun.',
    );
    await expect(page.getByRole('region', { name: 'Özet' }).getByText('Tüm işletmeler').first()).toBeVisible();
    for (const command of BUSINESS_COMMANDS) {
      const [call] = await calls(host, command);
      expect(call?.args, command).toMatchObject({ day: TODAY, from: null, to: null });
    }
    expect((await calls(host, 'pos_business_consumption'))[0].args).toMatchObject({ source: 'bedelsiz' });
    await expect(page.getByTestId('ikram-isletme')).toContainText('Künefe');

    const table = page.getByTestId('odeme-urun');
    await expect(table).toContainText('TOPLAM');
    await table.getByRole('button', { name: 'TT · Tatlıcı' }).click();
    await expect(table).toContainText('Yalnız Tatlıcı gösteriliyor — bu tablo süzülür, diğer kartlar tüm işletmeleri kapsar.');
    await expect(table.getByTestId('odeme-urun-bos')).toHaveText('Bu aralıkta bu işletmeye ait satış yok.');
    await expect(page.getByTestId('urun-karlilik')).toContainText('Adana Dürüm');
    await expect(page.getByTestId('isletme-urun')).toContainText('KB · Kebapçı');
    await expectTouchTargets(comparison);

    // "Yenile" reads the business figures again with the rest; the table keeps its filter.
    await page.getByRole('button', { name: 'Yenile' }).click();
    await expect.poll(async () => (await calls(host, 'pos_business_payment_breakdown')).length).toBe(2);
    await expect(table.getByTestId('odeme-urun-bos')).toBeVisible();
    await expect.poll(async () => (await calls(host, 'pos_end_of_day')).length).toBe(2);
  });

  test('one failing business report hides them all behind the error box', async ({ page, bridge, host }) => {
    await seedReportDay(bridge, host, { twoBusinesses: true });
    await host.failNext('pos_business_cross_basket', 'çapraz sepet okunamadı');
    await openReports(page, bridge);
    // The comparison reads its nine reports once the day's figures are in: first those, then the comparison.
    await expect(page.getByRole('region', { name: 'Ürün Bazlı Satış' })).toBeVisible();
    const comparison = page.getByTestId('isletme-karsilastirma');
    await expect(comparison.getByRole('alert')).toHaveText('İşletme raporu yüklenemedi: çapraz sepet okunamadı');
    await expect(comparison.locator('table')).toHaveCount(0);
    await expect(page.getByRole('region', { name: 'Ürün Bazlı Satış' })).toBeVisible();
  });
});

test('filtered report: a query on mount, quick ranges on the business day, a reversed range, a failure, the print', async ({
  page,
  bridge,
  host,
}) => {
  await seedReportDay(bridge, host);
  // Past midnight with the 14th's day still open: the ranges count from the 14th, not from the calendar's 15th.
  await openReports(page, bridge, '2026-03-15T00:30');
  const block = page.getByTestId('filtreli-rapor');
  await expect.poll(async () => (await calls(host, 'pos_filtered_report')).length).toBe(1);
  expect((await calls(host, 'pos_filtered_report'))[0].args).toEqual({
    args: {
      fromDay: '2026-03-14',
      toDay: '2026-03-14',
      businessId: null,
      categoryId: null,
      payMethod: null,
      groupBy: 'urun',
      includeBoxDrinks: false,
    },
  });

  await block.getByRole('button', { name: 'Son 7 gün' }).click();
  await expect(block.getByRole('button', { name: 'Son 7 gün' })).toHaveAttribute('aria-pressed', 'true');
  await expect.poll(async () => (await calls(host, 'pos_filtered_report')).length).toBe(2);
  expect((await calls(host, 'pos_filtered_report'))[1].args).toMatchObject({ args: { fromDay: '2026-03-08', toDay: '2026-03-14' } });

  // Typed day first, as the field shows it, or as a key.
  await block.getByLabel('Başlangıç').fill('09.03.2026');
  await block.getByLabel('Bitiş').fill('2026-03-08');
  await expect(block).toContainText('Bitiş tarihi başlangıçtan önce — aralık ters çevrilerek raporlanır.');
  await expect.poll(async () => (await calls(host, 'pos_filtered_report')).length).toBe(4);
  expect((await calls(host, 'pos_filtered_report'))[3].args).toMatchObject({ args: { fromDay: '2026-03-09', toDay: '2026-03-08' } });
  await expect(block).toContainText('Bu filtreye uyan satış yok.');

  await host.failNext('pos_filtered_report', 'rapor okunamadi');
  await block.getByLabel('Kırılım').selectOption('kategori');
  await expect(toast(page, 'rapor okunamadi')).toBeVisible();
  await expect(block.getByRole('button', { name: 'Filtreli Fiş Bas' })).toHaveCount(0);
  await expect(block.getByText('Fiş', { exact: true })).toHaveCount(0);

  await block.getByLabel('Kırılım').selectOption('gun');
  await block.getByRole('button', { name: 'Filtreli Fiş Bas' }).click();
  await expect(toast(page, 'Rapor fişi basıldı')).toBeVisible();
  const [printed] = await calls(host, 'pos_print_filtered_report');
  expect(printed.args).toMatchObject({ args: { fromDay: '2026-03-09', toDay: '2026-03-08', groupBy: 'gun' } });
  expect(printed.answer?.ok).toBe(true);
});
