import { describe, expect, it } from 'vitest';
import {
  clampQuantity,
  discountRatio,
  itemRefundAmount,
  otherWaysLeft,
  presetMethod,
  refundAmount,
  refundRequest,
  refundValid,
  refundableAmount,
  selectedAmount,
  type RefundOrder,
  type RefundQuote,
  type RefundState,
} from './refund';

// 110 before a discount of 10: each lira of an item pays back 10/11.
const order: RefundOrder = {
  local_id: 41,
  local_order_ref: 'POS-41',
  subtotal: 110,
  discount_applied: 10,
  total: 100,
  refunded_total: 0,
  items: [
    { local_id: 1, name_snapshot: 'Köfte', qty: 2, line_total: 60, menu_item_id: 8 },
    { local_id: 2, name_snapshot: 'Künefe', qty: 1, line_total: 50, menu_item_id: null },
  ],
};

const state: RefundState = { method: 'nakit', provider: 'multinet', reason: '', full: true, disposition: '', quantities: {}, pin: '' };

describe('amounts', () => {
  it('share the discount over the items', () => {
    expect(discountRatio(order)).toBeCloseTo(1 / 11, 12);
    expect(itemRefundAmount(order.items![0], 1, discountRatio(order))).toBe(27.27);
    expect(selectedAmount(order, { 1: 1 })).toBe(27.27);
    expect(selectedAmount(order, { 1: 2, 2: 1 })).toBe(100);
  });

  it.each([
    [{ subtotal: 0, discount_applied: 5 }, 0],
    [{ subtotal: 50, discount_applied: 80 }, 1],
    [{ subtotal: 50, discount_applied: -5 }, 0],
  ])('a ratio kept within 0 … 1: %j', (patch, ratio) => {
    expect(discountRatio({ ...order, ...patch })).toBe(ratio);
  });

  it('a full refund offers what the till would pay, its service charge and rounding included', () => {
    // 100 of items, a service charge and the rounding on top: the till took 108.00 and 40.00 went back.
    const quote: RefundQuote = { amount: 68, remaining: 68 };
    expect(refundAmount({ ...order, refunded_total: 40 }, true, {}, quote)).toBe(68);
    expect(refundAmount(order, true, {}, null)).toBe(0);
    expect(refundAmount(order, false, { 1: 1 }, quote)).toBe(27.27);
  });

  it('tells from the order whether anything of its own total is left', () => {
    expect(refundableAmount(order)).toBe(100);
    expect(refundableAmount({ ...order, refunded_total: 130 })).toBe(0);
  });

  const quote: RefundQuote = { amount: 100, remaining: 100 };
  it.each([
    [true, {}, 'yanlış ürün', true],
    [false, { 1: 0, 2: 0 }, 'yanlış ürün', false],
    [false, { 1: 1 }, '  ', false],
    [false, { 1: 1 }, 'soğuk geldi', true],
  ])('full %s, quantities %j, reason %j: valid %s', (full, quantities, reason, valid) => {
    expect(refundValid(order, quote, refundAmount(order, full, quantities, quote), reason)).toBe(valid);
  });

  it('allows half a kuruş above what the till would pay that way, not more, and nothing before it answered', () => {
    const left: RefundQuote = { amount: 27.27, remaining: 60 };
    expect(refundValid(order, left, 27.274, 'x')).toBe(true);
    expect(refundValid(order, left, 27.28, 'x')).toBe(false);
    expect(refundValid(null, left, 10, 'x')).toBe(false);
    expect(refundValid(order, null, 10, 'x')).toBe(false);
  });

  it('names what the other ways may still give back, none before the till answered', () => {
    // 470.00 taken as 170.00 cash and 300.00 by card; 50.00 of the cash went back.
    const quote: RefundQuote = { amount: 300, remaining: 420, by_method: { nakit: 120, kart: 300, meal_card: 0, account: 0 } };
    expect(otherWaysLeft(quote, 'kart')).toEqual([{ label: 'Nakit', amount: 120 }]);
    expect(otherWaysLeft(quote, 'meal_card')).toEqual([
      { label: 'Nakit', amount: 120 },
      { label: 'Kart', amount: 300 },
    ]);
    expect(otherWaysLeft({ amount: 1, remaining: 1 }, 'nakit')).toEqual([]);
    expect(otherWaysLeft(null, 'nakit')).toEqual([]);
  });

  it('keeps a chosen quantity within the item', () => {
    expect([clampQuantity(-1, order.items![0]), clampQuantity(3, order.items![0]), clampQuantity(1, order.items![0])]).toEqual([0, 2, 1]);
  });
});

describe('the refund method', () => {
  it.each([
    ['kart', 'kart'],
    ['meal_card', 'meal_card'],
    ['account', 'account'],
    ['parcali', 'nakit'],
    ['online', 'nakit'],
    [null, 'nakit'],
  ])('an order paid %s is paid back %s', (paid, method) => {
    expect(presetMethod(paid)).toBe(method);
  });
});

describe('the request', () => {
  it('a full refund sends no lines, empty texts as none', () => {
    expect(refundRequest(order, { ...state, reason: '  müşteri şikayeti ' })).toEqual({
      order_local_id: 41,
      method: 'nakit',
      provider: null,
      reason: 'müşteri şikayeti',
      full: true,
      lines: [],
      stock_disposition: null,
      approver_pin: null,
    });
  });

  it('by item sends the chosen items with their share; the provider only for a meal card', () => {
    const request = refundRequest(order, {
      ...state,
      full: false,
      quantities: { 1: 1, 2: 0 },
      method: 'meal_card',
      provider: 'edenred',
      disposition: 'waste',
      pin: ' 0420 ',
      reason: 'bozuk',
    });
    expect(request).toMatchObject({
      method: 'meal_card',
      provider: 'edenred',
      full: false,
      lines: [{ name: 'Köfte', qty: 1, amount: 27.27, menu_item_id: 8, item_local_id: 1 }],
      stock_disposition: 'waste',
      approver_pin: '0420',
    });
  });
});
