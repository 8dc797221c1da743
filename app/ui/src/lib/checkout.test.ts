import { describe, expect, it } from 'vitest';
import { checkoutAmounts, chooseMethod, closeMethodOf, LatestOnly, missingChoice, singleCardAmount, type CheckoutFigures } from './checkout';

const base: CheckoutFigures = {
  subtotal: 100,
  remoteTotal: 20,
  onlinePaid: 0,
  prepaid: 0,
  serviceUnit: 'percent',
  serviceValue: 10,
  tip: { kind: 'percent', percent: 10 },
  method: 'cash',
  cashRounding: 0,
  cashReceived: 0,
};

describe('checkout amounts', () => {
  it.each([
    ['10 % service on the local subtotal only, tip on the total', {}, { service: 10, total: 130, tip: 13, remaining: 130, dueWithTip: 143, cashDue: 143 }],
    ['service as an amount', { serviceUnit: 'amount', serviceValue: 7.5 }, { service: 7.5, total: 127.5 }],
    ['a negative service value counts as none', { serviceUnit: 'amount', serviceValue: -5 }, { service: 0, total: 120 }],
    ['QR paid more than the total: nothing left, fully paid', { onlinePaid: 200 }, { qrPaid: 130, remaining: 0, fullyPaidByQr: true, dueWithTip: 13 }],
    ['interim payments come off', { serviceValue: 0, remoteTotal: 0, prepaid: 30, tip: { kind: 'percent', percent: 0 } }, { remaining: 70, fullyPaidByQr: false }],
    ['prepaid 30 on 130 leaves 100', { prepaid: 30 }, { remaining: 100, dueWithTip: 113 }],
    ['a negative custom tip is none', { tip: { kind: 'custom', amount: -5 } }, { tip: 0, dueWithTip: 130 }],
    ['a custom tip', { tip: { kind: 'custom', amount: 12.5 } }, { tip: 12.5, dueWithTip: 142.5 }],
    [
      'cash 47.30 at 0.50 is 47.50 plus the tip; the recorded amount stays 47.30',
      { subtotal: 47.3, remoteTotal: 0, serviceValue: 0, tip: { kind: 'custom', amount: 5 }, cashRounding: 0.5 },
      { remaining: 47.3, dueWithTip: 52.3, cashDue: 52.5, cashRounded: true },
    ],
    [
      'card at 0.50 stays unrounded',
      { subtotal: 47.3, remoteTotal: 0, serviceValue: 0, tip: { kind: 'custom', amount: 5 }, cashRounding: 0.5, method: 'card' },
      { cashDue: 52.3, cashRounded: false },
    ],
    ['change of the cash handed over', { cashReceived: 200 }, { change: 57 }],
    ['short cash is a negative change', { cashReceived: 100 }, { change: -43 }],
    ['nothing received, no change', { cashReceived: 0 }, { change: 0 }],
  ] as [string, Partial<CheckoutFigures>, Record<string, unknown>][])('%s', (_label, patch, expected) => {
    expect(checkoutAmounts({ ...base, ...patch })).toMatchObject(expected);
  });
});

describe('single payment', () => {
  it.each([
    ['cash', 'nakit'],
    ['card', 'kart'],
    ['transfer', 'kart'],
    ['meal_card', 'meal_card'],
    ['account', 'account'],
  ] as const)('%s closes as %s', (method, sent) => {
    expect(closeMethodOf(method)).toBe(sent);
  });

  const none = { method: 'cash', provider: null, accountId: null } as const;
  it.each([
    ['a meal card takes the first provider', none, 'meal_card', [], { method: 'meal_card', provider: 'multinet', accountId: null }],
    ['a meal card keeps its provider', { ...none, provider: 'paye' }, 'meal_card', [], { method: 'meal_card', provider: 'paye', accountId: null }],
    ['the only account is taken', none, 'account', [{ local_id: 4 }], { method: 'account', provider: null, accountId: 4 }],
    ['of two accounts none is taken', none, 'account', [{ local_id: 4 }, { local_id: 5 }], { method: 'account', provider: null, accountId: null }],
    ['a chosen account stays', { ...none, accountId: 5 }, 'account', [{ local_id: 4 }], { method: 'account', provider: null, accountId: 5 }],
  ] as const)('%s', (_label, current, next, accounts, expected) => {
    expect(chooseMethod(current, next, accounts)).toEqual(expected);
  });

  it.each([
    [{ method: 'meal_card', provider: null, accountId: null }, 'Yemek kartı için sağlayıcı seçin.'],
    [{ method: 'account', provider: null, accountId: null }, 'Cari (veresiye) için bir cari kart seçin veya oluşturun.'],
    [{ method: 'account', provider: null, accountId: 3 }, null],
    [{ method: 'transfer', provider: null, accountId: null }, null],
  ] as const)('missing choice of %j', (state, sentence) => {
    expect(missingChoice(state)).toBe(sentence);
  });

  it('charges the terminals with the tip for a card only', () => {
    const amounts = checkoutAmounts(base);
    expect([singleCardAmount('card', amounts), singleCardAmount('transfer', amounts), singleCardAmount('cash', amounts)]).toEqual([143, 0, 0]);
  });
});

describe('latest answer only', () => {
  it('drops the answer of an older request', () => {
    const latest = new LatestOnly();
    const first = latest.take();
    const second = latest.take();
    expect([latest.isCurrent(first), latest.isCurrent(second)]).toEqual([false, true]);
  });
});
