import { describe, expect, it } from 'vitest';
import { accountOption, interimAmount, type PaymentSummary } from './actions';

const summary: PaymentSummary = { total: 300, online_paid: 0, prepaid: 100, remaining: 200, closed: false };

describe('the interim amount', () => {
  it.each<[string, number, PaymentSummary | null, ReturnType<typeof interimAmount>]>([
    ['two decimals', 12.345, summary, { stop: false, amount: 12.35, clampToast: null }],
    ['the remaining amount itself', 200, summary, { stop: false, amount: 200, clampToast: null }],
    ['above the remaining amount: cut to it', 250, summary, { stop: false, amount: 200, clampToast: 'Tutar kalanı aşıyor — 200,00 ₺ olarak sınırlandı.' }],
    ['no summary: taken as typed', 250, null, { stop: false, amount: 250, clampToast: null }],
    ['0 stops', 0, summary, { stop: true }],
    ['a negative amount stops', -5, null, { stop: true }],
    ['an empty field stops', Number.NaN, summary, { stop: true }],
    ['nothing left to pay stops', 50, { ...summary, remaining: 0 }, { stop: true }],
  ])('%s', (_name, typed, s, result) => expect(interimAmount(typed, s)).toEqual(result));
});

it('shows an account with its phone and balance', () => {
  expect(accountOption({ name: 'Ahmet Usta', phone: '0532 111 22 33', balance: 1250.5 })).toBe('Ahmet Usta · 0532 111 22 33 (bakiye 1.250,50 ₺)');
  expect(accountOption({ name: 'Kantin', phone: null, balance: 0 })).toBe('Kantin (bakiye 0,00 ₺)');
});
