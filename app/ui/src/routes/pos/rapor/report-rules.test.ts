import { describe, expect, it } from 'vitest';
import {
  addDays,
  auditOrder,
  auditTotals,
  averageCheck,
  barPercent,
  cancelAllowed,
  paymentShares,
  daySpan,
  hasData,
  hasRefunds,
  initials,
  largestRevenue,
  recordItems,
  refundLetter,
  refundSideParts,
  revenueTitle,
  timeOfDay,
  tipRangeSuffix,
  wideRangeNote,
  type EndOfDayReport,
  type StaffAuditRow,
} from './report-rules';

const report = (over: Partial<EndOfDayReport>): EndOfDayReport =>
  ({ order_count: 0, refund_count: 0, total_revenue: 0, products: [], refunds: [], ...over }) as EndOfDayReport;

describe('the day has something to show', () => {
  it.each([
    ['no report', null, false, false, null],
    ['an empty day', report({}), false, false, 'Toplam Ciro'],
    ['sales', report({ order_count: 3 }), true, false, 'Toplam Ciro'],
    ['only refunds', report({ refund_count: 1 }), true, true, 'Brüt Ciro'],
  ])('%s', (_name, r, data, refunds, title) => {
    expect(hasData(r)).toBe(data);
    expect(hasRefunds(r)).toBe(refunds);
    if (r) expect(revenueTitle(r)).toBe(title);
  });
});

describe('figures of the summary', () => {
  it.each([
    [900, 4, 225],
    [150, 0, 0],
  ])('average of %s over %s orders is %s', (total, orders, average) => {
    expect(averageCheck(total, orders)).toBe(average);
  });

  it.each([
    [300, 100, 0, { cash: 75, card: 25, mealCard: 0 }],
    [0, 0, 0, { cash: 0, card: 0, mealCard: 0 }],
    [1, 2, 0, { cash: 33, card: 67, mealCard: 0 }],
    [500, 300, 200, { cash: 50, card: 30, mealCard: 20 }],
  ])('cash %s, card %s and meal card %s share as %j', (cash, card, mealCard, shares) => {
    expect(paymentShares(cash, card, mealCard)).toEqual(shares);
  });

  it('scales product bars to the largest revenue, never below 4 %', () => {
    const products = [
      { name: 'Adana', qty: 10, revenue: 2000 },
      { name: 'Su', qty: 1, revenue: 10 },
    ];
    const largest = largestRevenue(products);
    expect(products.map((p) => barPercent(p.revenue, largest))).toEqual([100, 4]);
    expect(barPercent(900, 2000)).toBe(45);
    expect(largestRevenue([{ name: 'İkram', qty: 1, revenue: 0 }])).toBe(0.0001);
  });
});

describe('the tip and audit range', () => {
  it.each([
    ['2026-01-01', '2026-03-31', 89, null],
    ['2026-01-01', '2026-04-01', 90, null],
    ['2026-01-01', '2026-04-02', 91, 'Geniş aralık (91 gün) — sorgu yavaş olabilir.'],
  ])('%s to %s spans %s days', (from, to, span, note) => {
    expect(daySpan(from, to)).toBe(span);
    expect(wideRangeNote(from, to)).toBe(note);
  });

  it('names the range after the tip note only when it covers several days', () => {
    expect(tipRangeSuffix('2026-03-13', '2026-03-14')).toBe('· 13.03.2026 – 14.03.2026');
    expect(tipRangeSuffix('2026-03-14', '2026-03-14')).toBe('');
  });

  it('moves by calendar days across months and years', () => {
    expect(addDays('2025-03-01', -1)).toBe('2025-02-28');
    expect(addDays('2025-12-31', 1)).toBe('2026-01-01');
  });
});

describe('the staff audit', () => {
  const row = (name: string, v: number, c: number, d: number): StaffAuditRow => ({
    staff_id: null,
    staff_name: name,
    sales_total: 0,
    void_total: v,
    void_count: v > 0 ? 1 : 0,
    comp_total: c,
    comp_count: c > 0 ? 1 : 0,
    discount_total: d,
  });

  it('puts who gave away the most by void, complimentary and discount first', () => {
    const rows = [row('Ali', 50, 0, 0), row('Ece', 10, 30, 20), row('Can', 0, 0, 0), row('Naz', 0, 0, 50)];
    expect(auditOrder(rows).map((r) => r.staff_name)).toEqual(['Ece', 'Ali', 'Naz', 'Can']);
    expect(auditTotals(rows)).toEqual({ void: 60, comp: 30, discount: 70 });
  });
});

describe('records and refunds', () => {
  it.each([
    ['2026-03-14', '2026-03-14', true, true],
    ['2026-03-13', '2026-03-14', true, false],
    ['2026-03-14', '2026-03-14', false, false],
  ])('a record of %s seen on %s with void %s may be cancelled: %s', (day, today, capVoid, allowed) => {
    expect(cancelAllowed(day, today, capVoid)).toBe(allowed);
  });

  it.each([
    ['kart', 'K'],
    ['meal_card', 'YK'],
    ['account', 'Cari'],
    ['nakit', 'N'],
  ])('prints a %s refund as %s', (method, letter) => {
    expect(refundLetter(method)).toBe(letter);
  });

  it('sums the meal-card and account refunds from the list', () => {
    const r = (method: string, amount: number) => ({ order_local_ref: 'A', method, amount, scope: 'full', created_at: '' });
    expect(refundSideParts([r('meal_card', 40), r('account', 25), r('nakit', 10), r('meal_card', 5)])).toEqual({
      mealCard: 45,
      account: 25,
    });
  });

  it('writes items, times and initials as the lists show them', () => {
    expect(recordItems([{ qty: 2, name_snapshot: 'Çay' }, { qty: 1, name_snapshot: 'Simit' }])).toBe('2× Çay, 1× Simit');
    expect(timeOfDay('2026-03-14T09:05:00+00:00')).toBe('12:05');
    expect(timeOfDay('dün')).toBe('—');
    expect(initials('ilker yılmaz')).toBe('İY');
    expect(initials('Işık')).toBe('IŞ');
  });
});
