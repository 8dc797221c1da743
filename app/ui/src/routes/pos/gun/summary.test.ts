import { describe, expect, it } from 'vitest';
import type { DayRow } from './reconcile';
import {
  pictureFileName,
  pictureHeight,
  pictureSections,
  pictureSubtitle,
  shareUrl,
  summaryText,
  zBlocks,
  zHeading,
  type SummaryReport,
} from './summary';

const report: SummaryReport = {
  day: '2026-03-14',
  order_count: 42,
  total_revenue: 5230,
  refund_total: 0,
  refund_count: 0,
  net_revenue: 5230,
  cash_revenue: 2100,
  card_revenue: 3130,
  meal_card_revenue: 0,
  account_revenue: 0,
  ar_cash_collected: 0,
  products: [
    { name: 'Adana', qty: 30, revenue: 2400 },
    { name: 'Ayran', qty: 25, revenue: 500 },
  ],
};
const openDay: DayRow = { id: 5, z_no: 12, opened_at: '2026-03-14T06:00:00Z', opening_float: 500 };
const closedDay: DayRow = { ...openDay, closed_at: '2026-03-14T21:00:00Z', counted_cash: 2590, expected_cash: 2600, over_short: -10 };

describe('the summary text', () => {
  it('of an open day, without refunds', () => {
    expect(summaryText({ report, day: openDay, expected: 2600, viewingClosed: false })).toBe(
      [
        '📋 Gün Sonu Özeti',
        '🗓 2026-03-14  ·  Z-12',
        '',
        '💰 CİRO',
        'Brüt satış: 5.230,00 TL',
        'Net ciro: 5.230,00 TL',
        'Sipariş: 42',
        '',
        '💳 TAHSİLAT',
        'Nakit: 2.100,00 TL',
        'Kart: 3.130,00 TL',
        '',
        '🧾 KASA',
        'Beklenen nakit: 2.600,00 TL',
        '',
        '🏆 EN ÇOK SATAN',
        '1. Adana — 30 adet · 2.400,00 TL',
        '2. Ayran — 25 adet · 500,00 TL',
        '',
        '— Zelvano Morvika',
      ].join('\n'),
    );
  });

  it('of a viewed closed day, with refunds, an account sale and no products', () => {
    const refunded: SummaryReport = {
      ...report,
      refund_total: 80,
      net_revenue: undefined,
      account_revenue: 150,
      ar_cash_collected: 40,
      products: [],
    };
    const text = summaryText({ report: refunded, day: closedDay, expected: 2600, viewingClosed: true });
    expect(text).toContain('Brüt satış: 5.230,00 TL\nİade: -80,00 TL\nNet ciro: 5.230,00 TL\n');
    expect(text).toContain('Cari (veresiye, tahsil edilmedi): 150,00 TL\n\n🧾 KASA');
    expect(text).toContain('Beklenen nakit: 2.600,00 TL\nSayılan nakit: 2.590,00 TL\nCari nakit tahsilat: 40,00 TL\n\n— Zelvano Morvika');
    expect(text).not.toContain('EN ÇOK SATAN');
  });

  it('without payments or a Z number leaves those lines out', () => {
    const text = summaryText({ report: { day: '2026-03-14', total_revenue: 0 }, day: null, expected: 0, viewingClosed: false });
    expect(text.split('\n').slice(0, 3)).toEqual(['📋 Gün Sonu Özeti', '🗓 2026-03-14', '']);
    expect(text).not.toContain('TAHSİLAT');
  });

  it('travels encoded in the share link', () => {
    expect(shareUrl('Net ciro: 5 TL\n— Z&M')).toBe('https://wa.me/?text=Net%20ciro%3A%205%20TL%0A%E2%80%94%20Z%26M');
  });
});

describe('the summary picture', () => {
  it('has the rows of the text, the refund only when there is one', () => {
    const sections = pictureSections({ report, day: openDay, expected: 2600, viewingClosed: false });
    expect(sections.map((s) => [s.title, s.rows.map((r) => r.label)])).toEqual([
      ['CİRO', ['Brüt satış', 'Net ciro', 'Sipariş adedi']],
      ['TAHSİLAT', ['Nakit', 'Kart']],
      ['KASA', ['Beklenen nakit']],
      ['EN ÇOK SATAN', ['1. Adana  ·  30 adet', '2. Ayran  ·  25 adet']],
    ]);
    const withRefund = pictureSections({ report: { ...report, refund_total: 80, account_revenue: 10 }, day: closedDay, expected: 2600, viewingClosed: true });
    expect(withRefund[0].rows[1]).toEqual({ label: 'İade', value: '-80,00 TL' });
    expect(withRefund[1].rows.at(-1)).toEqual({ label: 'Cari (veresiye — tahsil edilmedi)', value: '10,00 TL', muted: true });
    expect(withRefund[2].rows.map((r) => r.label)).toEqual(['Beklenen nakit', 'Sayılan nakit']);
  });

  it('grows by 40 per row', () => {
    const sections = pictureSections({ report, day: openDay, expected: 2600, viewingClosed: false });
    // 150 + (46+3×40+22) + (46+2×40+22) + (46+1×40+22) + (46+2×40+22) + 84
    expect(pictureHeight(sections)).toBe(150 + 188 + 148 + 108 + 148 + 84);
    const more = pictureSections({ report: { ...report, refund_total: 5 }, day: openDay, expected: 2600, viewingClosed: false });
    expect(pictureHeight(more) - pictureHeight(sections)).toBe(40);
  });

  it('is saved under the day and its Z', () => {
    expect(pictureFileName(report, openDay)).toBe('gun-sonu-2026-03-14-Z12.png');
    expect(pictureFileName(report, null)).toBe('gun-sonu-2026-03-14.png');
    expect(pictureSubtitle(report, openDay)).toBe('2026-03-14  ·  Z-12');
    expect(pictureSubtitle(report, null)).toBe('2026-03-14');
  });
});

describe('the printable Z', () => {
  const base = { report, day: closedDay, expected: 2600, breakdown: [], products: [], staffNames: new Map<number, string>() };

  it('heads with the Z and its window', () => {
    expect(zHeading(closedDay)).toEqual({ zNo: 'Z No: 12', window: '14.03.2026 09:00 → 15.03.2026 00:00' });
    expect(zHeading(openDay).window).toBe('14.03.2026 09:00 → - (açık)');
  });

  it('with one business has no business sections; its reconciliation shows the count', () => {
    const blocks = zBlocks(base);
    expect(blocks.map((b) => b.title)).toEqual(['KASA MUTABAKATI', undefined]);
    expect(blocks[0].rows.map((r) => r.label)).toEqual(['Açılış Kasası', '+ Nakit Satış', '- Nakit İade', 'Beklenen Kasa', 'Sayılan Kasa', 'Fark']);
    expect(blocks[0].rows.at(-1)).toEqual({ label: 'Fark', value: '-10,00 TL', bold: true });
    expect(blocks[1].rows.at(-1)).toEqual({ label: 'NET CİRO', value: '5.230,00 TL', bold: true, large: true });
  });

  it('takes the refunds of closed days off the net on a line of their own, and names what is still owed', () => {
    const evening: SummaryReport = {
      ...report,
      total_revenue: 936.5,
      refund_total: 160,
      refund_count: 3,
      net_revenue: 746.5,
      cross_day_refund_total: 30,
      cross_day_refund_count: 1,
      cross_day_refunds: [{ id: 1, item_name: 'Künefe', is_cash: true, amount: 30 }],
      unpaid_counter_count: 1,
      unpaid_counter_total: 55,
    };
    const text = summaryText({ report: evening, day: closedDay, expected: 2600, viewingClosed: true });
    expect(text).toContain('İade: -160,00 TL\nCross-gün iade: -30,00 TL\nNet ciro: 746,50 TL');
    expect(text).toContain('Tahsil Edilmemis: 1 sipariş / 55,00 TL');
    const rows = zBlocks({ ...base, report: evening })[1].rows;
    expect(rows.slice(-4)).toEqual([
      { label: 'İadeler (3)', value: '-160,00 TL' },
      { label: 'Cross-gün İade', value: '-30,00 TL' },
      { label: 'NET CİRO', value: '746,50 TL', bold: true, large: true },
      { label: 'Tahsil Edilmemis', value: '1 sipariş / 55,00 TL' },
    ]);
  });

  it("compares the terminals' counts with their takings less what was refunded to them", () => {
    const counted = { ...closedDay, counted_card: 595, counted_meal_card: 390 };
    const refunded: SummaryReport = { ...report, card_revenue: 975, refund_card: 380, meal_card_revenue: 425, refund_meal_card: 45 };
    const rows = zBlocks({ ...base, report: refunded, day: counted })[0].rows;
    expect(rows.slice(-4)).toEqual([
      { label: 'Sayılan Kart', value: '595,00 TL' },
      { label: '\u00a0\u00a0Kart Farkı', value: '0,00 TL' },
      { label: 'Sayılan Yemek Kartı', value: '390,00 TL' },
      { label: '\u00a0\u00a0Yemek Kartı Farkı', value: '10,00 TL' },
    ]);
  });

  it('shows a terminal counted at 0 or below zero, and none not counted', () => {
    const onlyRefunded: SummaryReport = { ...report, card_revenue: 0, meal_card_revenue: 0, refund_meal_card: 62.4 };
    const rows = (day: DayRow) => zBlocks({ ...base, report: onlyRefunded, day })[0].rows.slice(6);
    expect(rows({ ...closedDay, counted_card: 0, counted_meal_card: -62.4 })).toEqual([
      { label: 'Sayılan Kart', value: '0,00 TL' },
      { label: '\u00a0\u00a0Kart Farkı', value: '0,00 TL' },
      { label: 'Sayılan Yemek Kartı', value: '-62,40 TL' },
      { label: '\u00a0\u00a0Yemek Kartı Farkı', value: '0,00 TL' },
    ]);
    expect(rows({ ...closedDay, counted_card: null, counted_meal_card: null })).toEqual([]);
  });

  it('with several businesses adds the breakdown and the products of each', () => {
    const blocks = zBlocks({
      ...base,
      breakdown: [
        { business_id: 1, short_code: 'KB', name: 'Kebapçı', qty: 12, order_count: 5, net_cents: 150000, refund_cents: 10000 },
        { business_id: 2, short_code: 'TT', name: 'Tatlıcı', qty: 3, order_count: 2, net_cents: 30000, refund_cents: 0 },
      ],
      products: [
        { business_id: 1, name: 'Adana', qty: 10, revenue_cents: 120000 },
        { business_id: 1, name: 'Ayran', qty: 2, revenue_cents: 0 },
      ],
    });
    const business = blocks.find((b) => b.title === 'İŞLETME KIRILIMI')!;
    expect(business.rows.map((r) => [r.label, r.value])).toEqual([
      ['[KB] Kebapçı', undefined],
      ['\u00a0\u00a0Çeşit', '2 ürün'],
      ['\u00a0\u00a0Adet', '12 (5 fiş)'],
      ['\u00a0\u00a0Ciro', '1.400,00 TL'],
      ['[TT] Tatlıcı', undefined],
      ['\u00a0\u00a0Adet', '3 (2 fiş)'],
      ['\u00a0\u00a0Ciro', '300,00 TL'],
    ]);
    const products = blocks.find((b) => b.title === 'İŞLETME × ÜRÜN')!;
    expect(products.rows.map((r) => [r.label, r.value])).toEqual([
      ['[KB] Kebapçı', undefined],
      ['  Adana 10×120,00 TL', '1.200,00 TL'],
      ['  Ayran 2×0,00 TL', '0,00 TL'],
      ['  Ara Toplam (12 adet)', '1.200,00 TL'],
    ]);
  });

  it('lists shifts with their cashier, and what went out of turnover', () => {
    const blocks = zBlocks({
      ...base,
      report: {
        ...report,
        shifts: [
          { opened_at: '2026-03-14T06:00:00Z', closed_at: '2026-03-14T14:00:00Z', staff_id: 2, over_short: 5 },
          { opened_at: '2026-03-14T14:00:00Z', closed_at: null, staff_id: 9, over_short: null },
        ],
        bedelsiz_items: [{ name: 'Çay', qty: 4 }],
        personnel_items: [{ name: 'Pilav', qty: 2 }],
      },
      staffNames: new Map([[2, 'Ayşe']]),
    });
    expect(blocks.find((b) => b.title === 'VARDİYALAR')!.rows).toEqual([
      { label: '09:00→17:00 ', aside: '· Ayşe', value: '5,00 TL' },
      { label: '17:00→açık ', aside: undefined, value: '-' },
    ]);
    expect(blocks.at(-2)).toEqual({ title: 'İKRAM / BEDELSİZ — CİRO DIŞI', rows: [{ label: 'Çay', value: '4×' }] });
    expect(blocks.at(-1)).toEqual({ title: 'PERSONEL TÜKETİM — CİRO DIŞI', rows: [{ label: 'Pilav', value: '2×' }] });
  });
});
