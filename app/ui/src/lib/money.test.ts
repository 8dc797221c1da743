import { describe, expect, it } from 'vitest';
import {
  discountAmount,
  effectiveDiscount,
  formatMoney,
  formatMoneyTL,
  lineTotal,
  parseMoney,
  proportionalShare,
  round2,
  roundToStep,
} from './money';

describe('round2', () => {
  it.each([
    [2.675, 2.68],
    [1.005, 1.01],
    [-0.025, -0.03],
    [-2.675, -2.68],
    [0.125, 0.13],
    [10.004, 10],
    [10.0049, 10],
    [0.1 + 0.2, 0.3],
    [1234.5678, 1234.57],
    [-0.001, 0],
    [0, 0],
  ])('%d → %d', (input, expected) => {
    expect(round2(input)).toBe(expected);
  });

  it('never answers negative zero', () => {
    expect(Object.is(round2(-0.001), 0)).toBe(true);
    expect(Object.is(round2(-0), 0)).toBe(true);
  });
});

describe('roundToStep', () => {
  it.each([
    [12.37, 0.25, 12.25],
    [12.38, 0.25, 12.5],
    [12.5, 0.25, 12.5],
    [12.62, 0.25, 12.5],
    [12.63, 0.25, 12.75],
    [12.35, 0.1, 12.4],
    [12.34, 0.1, 12.3],
    [12.49, 1, 12],
    [12.5, 1, 13],
    [99.99, 0.5, 100],
    [-12.37, 0.25, -12.25],
    [12.345, 0, 12.35],
    [12.345, -1, 12.35],
    [12.345, 0.004, 12.35],
  ])('%d to a step of %d → %d', (amount, step, expected) => {
    expect(roundToStep(amount, step)).toBe(expected);
  });

  it('passes a non-finite amount through the two-decimal rounding', () => {
    expect(roundToStep(Number.NaN, 0.25)).toBeNaN();
    expect(roundToStep(Number.POSITIVE_INFINITY, 0.25)).toBe(Number.POSITIVE_INFINITY);
  });
});

describe('formatMoney', () => {
  it.each([
    [1234.5, '1.234,50 ₺'],
    [0, '0,00 ₺'],
    [-0, '0,00 ₺'],
    [Number.NaN, '0,00 ₺'],
    [Number.POSITIVE_INFINITY, '0,00 ₺'],
    [-0.001, '0,00 ₺'],
    [2.675, '2,68 ₺'],
    [-1234567.891, '-1.234.567,89 ₺'],
    [999.999, '1.000,00 ₺'],
    [12, '12,00 ₺'],
  ])('%d → %s', (amount, text) => {
    expect(formatMoney(amount)).toBe(text);
  });

  it('takes another sign, and TL in its short form', () => {
    expect(formatMoney(5, 'TL')).toBe('5,00 TL');
    expect(formatMoneyTL(1250)).toBe('1.250,00 TL');
  });
});

describe('parseMoney', () => {
  it.each([
    ['1.250,5', 1250.5],
    ['1,250', 1250],
    ['12,5', 12.5],
    ['2.500', 2500],
    ['2.50', 2.5],
    ['', 0],
    ['   ', 0],
    ['abc', 0],
    ['12', 12],
    [' 1 250,75 ', 1250.75],
    ['1.234.567,89', 1234567.89],
    ['1,234,567.89', 1234567.89],
    ['12,', 12],
    ['-5,5', -5.5],
    ['1.2.3', 12.3],
    ['12,5x', 0],
  ])('%j → %d', (text, value) => {
    expect(parseMoney(text)).toBe(value);
  });
});

describe('lineTotal', () => {
  it.each([
    [{ unit_price: 100, qty: 2 }, 200],
    [{ unit_price: 100, qty: 2, modifiers: [{ price_delta: 15 }] }, 230],
    [{ unit_price: 100, qty: 2, modifiers: [{ price_delta: 15, qty: 2 }, { price_delta: -5, qty: null }] }, 250],
    [{ unit_price: 33.335, qty: 3, modifiers: [] }, 100.01],
    [{ unit_price: 10, qty: 0 }, 0],
  ])('%j → %d', (line, total) => {
    expect(lineTotal(line)).toBe(total);
  });
});

describe('discounts', () => {
  it.each([
    ['yuzde', 150, 80, 80],
    ['yuzde', 10, 80, 8],
    ['yuzde', 12.5, 99.99, 12.5],
    ['tutar', 100, 80, 80],
    ['tutar', 20.555, 80, 20.56],
    [null, 10, 80, 0],
    ['', 10, 80, 0],
    ['tutar', 0, 80, 0],
    ['tutar', -5, 80, 0],
    ['yuzde', 10, 0, 0],
    ['bedava', 10, 80, 0],
  ])('discountAmount(%j, %d, %d) → %d', (type, value, base, amount) => {
    expect(discountAmount(type, value, base)).toBe(amount);
  });

  it.each([
    [true, 30, 20, 5, 3, 20],
    [true, 10, 20, 5, 3, 10],
    [false, 30, 20, 5, 3, 5],
    [false, 30, 20, 0, 3, 3],
    [false, 0, 20, 0, 0, 0],
  ])('effectiveDiscount(coupon %s, %d, subtotal %d, manual %d, campaign %d) → %d', (applied, coupon, subtotal, manual, campaign, d) => {
    expect(effectiveDiscount(applied, coupon, subtotal, manual, campaign)).toBe(d);
  });

  it.each([
    [100, 300, 150, 0, 50],
    [100, 300, 150, 0.1, 45],
    [10, 3, 1, 0, 3.33],
    [100, 0, 50, 0, 0],
    [100, 300, 0, 0, 0],
    [100, 300, -1, 0, 0],
  ])('proportionalShare(%d, %d, %d, %d) → %d', (amount, base, part, rate, share) => {
    expect(proportionalShare(amount, base, part, rate)).toBe(share);
  });
});
