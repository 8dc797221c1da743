import { describe, expect, it } from 'vitest';
import {
  averageBasketCents,
  comparisonHint,
  comparisonRows,
  formatQuantity,
  marginImplausible,
  marginPercent,
  NO_SALES_HINT,
  paymentPivot,
  PRICE_MISSING_HINT,
  productMargin,
  unitPrice,
  type BreakdownRow,
  type PaymentBreakdownRow,
} from './business-rules';

const breakdown = (over: Partial<BreakdownRow>): BreakdownRow => ({
  business_id: 1,
  name: 'Kebapçı',
  short_code: 'KB',
  color: '#b91c1c',
  qty: 0,
  order_count: 0,
  gross_cents: 0,
  discount_cents: 0,
  net_cents: 0,
  refund_cents: 0,
  cost_cents: 0,
  profit_cents: 0,
  unknown_cost_qty: 0,
  ...over,
});

describe('the business comparison', () => {
  it.each([
    ['a plain margin', 3000, 10000, '%30', false],
    ['a cost far above revenue', -15000, 10000, '%-150', true],
    ['exactly −100 %', -10000, 10000, '%-100', false],
    ['no revenue', -5000, 0, '%0', false],
  ])('%s', (_name, profit, base, text, alarm) => {
    expect(`%${marginPercent(profit, base)}`).toBe(text);
    expect(marginImplausible(profit, base)).toBe(alarm);
  });

  it.each([
    [10000, 4, 2500],
    [10000, 0, 0],
  ])('basket of %s over %s orders is %s', (base, orders, basket) => {
    expect(averageBasketCents(base, orders)).toBe(basket);
  });

  it('shows every active business in id order, zeros and a hint where it sold nothing', () => {
    const rows = comparisonRows(
      [
        { id: 2, name: 'Tatlıcı', short_code: 'TT', color: '#1d4ed8' },
        { id: 1, name: 'Kebapçı', short_code: 'KB', color: '#b91c1c' },
        { id: 3, name: 'Büfe', short_code: 'BF', color: null },
      ],
      [
        breakdown({ qty: 5, order_count: 2, net_cents: 50000, refund_cents: 5000, cost_cents: 20000, profit_cents: 25000 }),
        breakdown({ business_id: 3, name: 'Büfe', short_code: 'BF', qty: 2 }),
      ],
      [
        { business_id: 1, business_code: 'KB', menu_item_id: 1, name: 'Adana', qty: 5, revenue_cents: 50000, cost_cents: 0, profit_cents: 0, cost_unknown: false, unit_min_cents: 10000, unit_max_cents: 10000 },
      ],
    );
    expect(rows.map((r) => [r.businessId, r.baseCents, r.varieties, r.orderCount])).toEqual([
      [1, 45000, 1, 2],
      [2, 0, 0, 0],
      [3, 0, 0, 0],
    ]);
    expect(rows.map(comparisonHint)).toEqual([null, NO_SALES_HINT, PRICE_MISSING_HINT]);
  });
});

describe('payment method by product', () => {
  const row = (over: Partial<PaymentBreakdownRow>): PaymentBreakdownRow => ({
    business_id: 1,
    menu_item_id: 1,
    name: 'Adana',
    method: 'nakit',
    qty: 1,
    revenue_cents: 1000,
    ...over,
  });
  const rows = [
    row({ method: 'nakit', qty: 2, revenue_cents: 2000 }),
    row({ method: 'parcali', revenue_cents: 1500 }),
    row({ method: 'kart', revenue_cents: 1000 }),
    row({ method: 'bilinmiyor', menu_item_id: null, name: 'Elle girilen', revenue_cents: 9000 }),
    row({ method: 'meal_card', business_id: 2, menu_item_id: 7, name: 'Künefe', revenue_cents: 3000 }),
    row({ method: 'nakit', business_id: 2, menu_item_id: 7, name: 'Künefe', revenue_cents: 500 }),
  ];

  it('orders the columns by label in Turkish and the products by their total', () => {
    const pivot = paymentPivot(rows, null);
    expect(pivot.methods).toEqual(['bilinmiyor', 'kart', 'nakit', 'parcali', 'meal_card']);
    expect(pivot.groups.map((g) => [g.name, g.totalCents])).toEqual([
      ['Elle girilen', 9000],
      ['Adana', 4500],
      ['Künefe', 3500],
    ]);
    expect(pivot.totals.nakit).toEqual({ revenueCents: 2500, qty: 3 });
    expect(pivot.hasSplit).toBe(true);
  });

  it('keeps only the chosen business and is empty for one without sales', () => {
    const only = paymentPivot(rows, 2);
    expect(only.methods).toEqual(['nakit', 'meal_card']);
    expect(only.hasSplit).toBe(false);
    expect(paymentPivot(rows, 9).groups).toEqual([]);
  });
});

describe('products', () => {
  it.each([
    [{ unit_min_cents: 9000, unit_max_cents: 10000, revenue_cents: 19000, qty: 2 }, { range: true, minCents: 9000, maxCents: 10000 }],
    [{ unit_min_cents: 5000, unit_max_cents: 5000, revenue_cents: 15000, qty: 3 }, { range: false, cents: 5000 }],
    [{ unit_min_cents: 0, unit_max_cents: 0, revenue_cents: 0, qty: 0 }, { range: false, cents: 0 }],
  ])('unit price of %j', (row, unit) => {
    expect(unitPrice(row)).toEqual(unit);
  });

  it('shows margins, and quantities whole or with a decimal comma', () => {
    expect(productMargin(2500, 10000)).toBe('%25');
    expect(productMargin(0, 0)).toBe('—');
    expect(formatQuantity(3)).toBe('3');
    expect(formatQuantity(1.5)).toBe('1,50');
  });
});
