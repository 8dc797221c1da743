import { describe, expect, it } from 'vitest';
import { formatMoney } from '$lib/money';
import { canSend, notCollectedText, paymentArgs, paymentDue, paymentForm, roundingNote, type PaidOrder, type PaymentForm } from './payment-choice';

const order = (over: Partial<PaidOrder> = {}): PaidOrder => ({
  status: 'sent',
  payment_status: 'unpaid',
  payment_method: 'nakit',
  subtotal: 57.37,
  total: 57.25,
  discount_applied: 0,
  cash_amount: 57.25,
  card_amount: 0,
  meal_card_amount: null,
  meal_card_provider: null,
  ...over,
});

const form = (over: Partial<PaymentForm> = {}): PaymentForm => ({
  method: 'nakit',
  provider: null,
  cash: 0,
  card: 0,
  mealCard: 0,
  splitProvider: null,
  ...over,
});

describe('the form read from the order', () => {
  it.each([
    ['a cash order', order(), form({ cash: 57.25 })],
    [
      'a meal-card order keeps its provider',
      order({ payment_method: 'meal_card', cash_amount: 0, meal_card_amount: 57.37, meal_card_provider: 'pluxee' }),
      form({ method: 'meal_card', provider: 'pluxee', splitProvider: 'pluxee', mealCard: 57.37 }),
    ],
    ['an account order starts from cash', order({ payment_method: 'account', cash_amount: 0 }), form()],
    ['an order without amounts', order({ payment_method: null, cash_amount: null, card_amount: null }), form()],
  ])('%s', (_label, o, expected) => {
    expect(paymentForm(o)).toEqual(expected);
  });
});

describe('what is booked', () => {
  // [case, order, method, mode, cash step, due]
  const cases: [string, PaidOrder, PaymentForm['method'], 'collect' | 'switch', number, number][] = [
    ['a cash collection is rounded to the step', order(), 'nakit', 'collect', 0.25, 57.25],
    ['a card collection takes the rounding off again', order(), 'kart', 'collect', 0.25, 57.37],
    ['a meal card is never rounded', order(), 'meal_card', 'collect', 0.25, 57.37],
    ['without a step cash is the subtotal less the discount', order({ discount_applied: 7.37 }), 'nakit', 'collect', 0, 50],
    ['a switch keeps the stored total', order(), 'kart', 'switch', 0.25, 57.25],
  ];
  it.each(cases)('%s', (_label, o, method, mode, step, due) => {
    expect(paymentDue(o, method, mode, step)).toBe(due);
  });

  it('notes the cash step only where it changed the amount', () => {
    expect(roundingNote(order(), 57.25, formatMoney)).toBe('Nakit yuvarlama uygulanır — kayıtlı tutar 57,25 ₺.');
    expect(roundingNote(order(), 57.37, formatMoney)).toBeNull();
  });
});

describe('when the choice can be sent, and what is sent', () => {
  // [case, form, due, sendable]
  const cases: [string, PaymentForm, number, boolean][] = [
    ['cash', form(), 50, true],
    ['card', form({ method: 'kart' }), 50, true],
    ['a meal card without its provider', form({ method: 'meal_card' }), 50, false],
    ['a meal card with its provider', form({ method: 'meal_card', provider: 'multinet' }), 50, true],
    ['a split that adds up', form({ method: 'parcali', cash: 20, card: 30 }), 50, true],
    ['a split short of the total', form({ method: 'parcali', cash: 20, card: 20 }), 50, false],
    ['a split with a meal-card part and no provider', form({ method: 'parcali', cash: 20, mealCard: 30 }), 50, false],
    ['a split with a meal-card part and its provider', form({ method: 'parcali', cash: 20, mealCard: 30, splitProvider: 'setcard' }), 50, true],
    ['an account', form({ method: 'account' }), 50, false],
  ];
  it.each(cases)('%s', (_label, f, due, sendable) => {
    expect(canSend(f, due)).toBe(sendable);
  });

  it.each([
    ['cash sends no amounts and no provider kept from an earlier choice', form({ provider: 'multinet', cash: 9 }), { paymentMethod: 'nakit', mealCardProvider: null, cashAmount: null, cardAmount: null, mealCardAmount: null }],
    ['a meal card sends its provider', form({ method: 'meal_card', provider: 'edenred' }), { paymentMethod: 'meal_card', mealCardProvider: 'edenred', cashAmount: null, cardAmount: null, mealCardAmount: null }],
    [
      'a split sends its amounts and the provider of its meal-card part',
      form({ method: 'parcali', cash: 10, card: 20, mealCard: 30, splitProvider: 'paye', provider: 'multinet' }),
      { paymentMethod: 'parcali', mealCardProvider: 'paye', cashAmount: 10, cardAmount: 20, mealCardAmount: 30 },
    ],
    ['a split without a meal-card part sends no provider', form({ method: 'parcali', cash: 10, card: 20, splitProvider: 'paye' }), { paymentMethod: 'parcali', mealCardProvider: null, cashAmount: 10, cardAmount: 20, mealCardAmount: 0 }],
  ] as const)('%s', (_label, f, args) => {
    expect(paymentArgs(f)).toEqual(args);
  });
});

describe('why a collection changed nothing', () => {
  it.each([
    ['a cancelled order', order({ status: 'void' }), 'T-0012 iptal edilmiş — tahsilat yapılmadı.'],
    ['collected already', order({ payment_status: 'paid' }), 'T-0012 zaten tahsil edilmiş — ikinci kez işaretlenmedi.'],
    ['paid at the sale', order({ payment_status: null }), 'T-0012 satışta ödenmiş — tahsil edilecek bir şey yok.'],
    ['still unpaid', order(), 'T-0012 ödendi olarak işaretlenmedi — listeyi yenileyip tekrar deneyin.'],
    ['an order that could not be read', null, 'T-0012 ödendi olarak işaretlenmedi — sipariş okunamadı.'],
  ])('%s', (_label, o, text) => {
    expect(notCollectedText('T-0012', o)).toBe(text);
  });
});
