import { describe, expect, it } from 'vitest';
import { IdempotencyKeeper } from '$lib/idempotency';
import {
  accountInput,
  balanceWord,
  limitBox,
  limitChanged,
  limitText,
  limitToKeep,
  matchesSearch,
  moreMayExist,
  paymentRequest,
  paymentToast,
  receivableTotal,
  transactionAmount,
  transactionTitle,
} from './accounts';

describe('limitBox', () => {
  it.each<[number, number | null | undefined, string | null, string | null]>([
    [89, 100, 'Kredi limiti', '89,00 ₺ / 100,00 ₺'],
    [90, 100, 'Limite yaklaşıldı', '90,00 ₺ / 100,00 ₺'],
    [100, 100, 'Limite yaklaşıldı', '100,00 ₺ / 100,00 ₺'],
    [101, 100, 'Limit aşıldı', '101,00 ₺ / 100,00 ₺'],
    [-20, 100, 'Kredi limiti', '0,00 ₺ / 100,00 ₺'],
    [500, 0, null, null],
    [500, null, null, null],
    [500, undefined, null, null],
  ])('debt %d with limit %s', (balance, limit, title, value) => {
    const box = limitBox(balance, limit);
    expect(box?.title ?? null).toBe(title);
    expect(box?.value ?? null).toBe(value);
  });
});

describe('the limit a save keeps', () => {
  it.each<[string, number | null]>([
    ['', null],
    ['   ', null],
    ['0', null],
    ['0,00', null],
    ['-50', null],
    ['abc', null],
    ['100', 100],
    ['1.250,50', 1250.5],
    ['99.999', 99999],
  ])('%j keeps %s', (text, kept) => {
    expect(limitToKeep(text)).toBe(kept);
  });

  it.each<[number | null, number | null | undefined, boolean]>([
    [null, null, false],
    [null, 0, false],
    [null, 100, true],
    [100, null, true],
    [100, 100, false],
    [150, 100, true],
  ])('keeping %s over %s sets the limit: %s', (keep, current, changed) => {
    expect(limitChanged(keep, current)).toBe(changed);
  });

  it('prefills only a limit above 0', () => {
    expect([limitText(null), limitText(0), limitText(1250.5)]).toEqual(['', '', '1250,5']);
    expect(limitToKeep(limitText(1250.5))).toBe(1250.5);
  });
});

describe('list', () => {
  const accounts = [
    { name: 'IŞIK Büfe', phone: '0555 111 22 33', balance: 120.1 },
    { name: 'İsmail Usta', phone: null, balance: -40 },
    { name: 'Komşu Fırın', phone: '0532 999', balance: 0.2 },
  ];

  it.each<[string, string[]]>([
    ['ışık', ['IŞIK Büfe']],
    ['  isMAİL ', ['İsmail Usta']],
    ['0532', ['Komşu Fırın']],
    ['', ['IŞIK Büfe', 'İsmail Usta', 'Komşu Fırın']],
    ['yok', []],
  ])('search %j', (query, names) => {
    expect(accounts.filter((a) => matchesSearch(a, query)).map((a) => a.name)).toEqual(names);
  });

  it('sums only what customers owe', () => {
    expect(receivableTotal(accounts)).toBe(120.3);
    expect(receivableTotal([{ balance: -5 }])).toBe(0);
  });

  it.each<[number, string]>([
    [0.01, 'borçlu'],
    [-0.01, 'alacaklı'],
    [0, 'kapalı'],
  ])('balance %d is %s', (balance, word) => {
    expect(balanceWord(balance)).toBe(word);
  });
});

describe('statement', () => {
  it.each<[number, boolean]>([
    [200, true],
    [199, false],
    [0, false],
  ])('%d rows received: more may exist %s', (n, more) => {
    expect(moreMayExist(n)).toBe(more);
  });

  it.each([
    [{ kind: 'debit', method: null, order_local_id: 42 }, 'Borç Adisyon #42'],
    [{ kind: 'credit', method: 'nakit', order_local_id: null }, 'Tahsilat · Nakit'],
    [{ kind: 'credit', method: 'kart' }, 'Tahsilat · Kart'],
  ])('%o reads %j', (t, title) => {
    expect(transactionTitle(t)).toBe(title);
  });

  it('signs debits and payments', () => {
    expect(transactionAmount({ kind: 'debit', amount: 95 })).toBe('+95,00 ₺');
    expect(transactionAmount({ kind: 'credit', amount: 1250.5 })).toBe('−1.250,50 ₺');
  });
});

describe('payments', () => {
  it('keys a payment by every field it sends', () => {
    let n = 0;
    const keeper = new IdempotencyKeeper(() => `k${++n}`);
    const first = keeper.keyFor(paymentRequest(7, '95', 'nakit', ' Ekim '));
    expect(keeper.keyFor(paymentRequest(7, '95,00', 'nakit', 'Ekim'))).toBe(first);
    for (const changed of [
      paymentRequest(8, '95', 'nakit', 'Ekim'),
      paymentRequest(7, '94', 'nakit', 'Ekim'),
      paymentRequest(7, '95', 'kart', 'Ekim'),
      paymentRequest(7, '95', 'nakit', ''),
    ]) {
      expect(keeper.keyFor(changed)).not.toBe(first);
    }
    keeper.settle();
    expect(keeper.keyFor(paymentRequest(7, '95', 'nakit', 'Ekim'))).not.toBe(first);
  });

  it('reports cash apart from card', () => {
    expect(paymentToast(95, 'nakit', 0)).toBe('95,00 ₺ tahsil edildi (nakit — kasaya girdi). Kalan: 0,00 ₺');
    expect(paymentToast(40, 'kart', 55)).toBe('40,00 ₺ tahsil edildi. Kalan: 55,00 ₺');
  });

  it('sends trimmed texts and none for blanks', () => {
    expect(accountInput('  Ahmet ', ' ', ' Komşu ')).toEqual({ name: 'Ahmet', phone: null, note: 'Komşu' });
  });
});
