import { describe, expect, it } from 'vitest';
import { couponDiscount, readCouponAnswer } from './coupon';
import {
  cashChange,
  normaliseSplit,
  pickMethod,
  readDiscountValue,
  splitByLine,
  splitStatus,
  toggleDiscountKind,
  typeCard,
  typeCash,
  typeMealCard,
} from './counter-payment';

describe('method picker', () => {
  it.each([
    ['meal card without a provider takes the first', 'nakit', 'meal_card', null, false, { method: 'meal_card', provider: 'multinet' }],
    ['meal card keeps a chosen provider', 'nakit', 'meal_card', 'paye', false, { method: 'meal_card', provider: 'paye' }],
    ['the current method again', 'kart', 'kart', null, false, null],
    ['anything while disabled', 'nakit', 'kart', null, true, null],
  ] as const)('%s', (_label, current, next, provider, disabled, expected) => {
    expect(pickMethod(current, next, provider, disabled)).toEqual(expected);
  });
});

describe('split', () => {
  it.each([
    ['cash 90 with meal 30 of 100', () => typeCash(100, 30, 90), { cash: 70, card: 0, mealCard: 30 }],
    ['card 20 with meal 30 of 100', () => typeCard(100, 30, 20), { cash: 50, card: 20, mealCard: 30 }],
    ['negative cash', () => typeCash(100, 0, -5), { cash: 0, card: 100, mealCard: 0 }],
    ['meal 120 of 100 keeps no cash', () => typeMealCard(100, 40, 120), { cash: 0, card: 0, mealCard: 100 }],
    ['meal 30 keeps cash 40', () => typeMealCard(100, 40, 30), { cash: 40, card: 30, mealCard: 30 }],
    ['by line 60 cash + 40 card, total 90', () => splitByLine([{ unit_price: 60, qty: 1, pay_method: 'nakit' }, { unit_price: 40, qty: 1, pay_method: 'kart' }], 90), { cash: 54, card: 36, mealCard: 0 }],
    ['by line with no lines', () => splitByLine([], 90), { cash: 0, card: 90, mealCard: 0 }],
  ])('%s', (_label, run, expected) => {
    expect(run()).toEqual(expected);
  });

  it('a total that falls below the shares brings them back inside it', () => {
    expect(normaliseSplit(50, { cash: 40, card: 30, mealCard: 30 })).toEqual({ cash: 20, card: 0, mealCard: 30 });
    expect(normaliseSplit(100, { cash: 40, card: 30, mealCard: 30 })).toBeNull();
  });

  it.each([
    [{ cash: 33.33, card: 33.33, mealCard: 33.34 }, 100, { kind: 'denk', paid: 100 }],
    [{ cash: 50, card: 20, mealCard: 0 }, 100, { kind: 'eksik', difference: 30, paid: 70 }],
    [{ cash: 80, card: 30, mealCard: 0 }, 100, { kind: 'fazla', difference: 10, paid: 110 }],
  ])('status of %o against %i', (amounts, total, expected) => {
    expect(splitStatus(amounts, total)).toEqual(expected);
  });

  it('change for the cash share', () => {
    expect([cashChange(100, 72.5), cashChange(50, 72.5)]).toEqual([27.5, -22.5]);
  });
});

describe('discount', () => {
  it.each([
    ['"yuzde" 150', '150', 'yuzde', 100],
    ['"tutar" over the subtotal', '500', 'tutar', 240],
    ['"12,5"', '12,5', 'tutar', 12.5],
    ['unreadable', 'on', 'yuzde', 0],
    ['negative', '-5', 'tutar', 0],
  ] as const)('%s → %s', (_label, text, type, expected) => {
    expect(readDiscountValue(text, type, 240)).toBe(expected);
  });

  it('the chosen kind again removes the discount; another kind starts from 0', () => {
    expect(toggleDiscountKind('yuzde', 'yuzde')).toEqual({ type: null, value: 0 });
    expect(toggleDiscountKind('yuzde', 'tutar')).toEqual({ type: 'tutar', value: 0 });
  });
});

describe('coupon', () => {
  it('applies the answer\'s coupon, else its error, else the default sentence; the discount in lira', () => {
    const coupon = { campaign_id: 3, campaign_name: 'Hoş Geldin', discount_cents: 1255 };
    expect(readCouponAnswer({ ok: true, coupon })).toEqual({ coupon });
    expect(readCouponAnswer({ ok: false, coupon: null, error: 'Kupon geçersiz.' })).toEqual({ error: 'Kupon geçersiz.' });
    expect(readCouponAnswer({ ok: true, coupon: null })).toEqual({ error: 'Kupon uygulanamadı.' });
    expect(couponDiscount(coupon)).toBe(12.55);
  });
});
