import { describe, expect, it } from 'vitest';
import { IdempotencyKeeper } from '$lib/idempotency';
import {
  cancelToast,
  dayLabel,
  dayTotals,
  emptyForm,
  expenseRequest,
  firstFailingRule,
  labelFor,
  metaLists,
  METHODS,
  readCents,
  readVatCents,
  reasonTooShort,
  withMethod,
  type ExpenseForm,
} from './expenses';

describe('reading an amount', () => {
  it.each<[string, number | null]>([
    ['1.250,50', 125050],
    ['1250.50', 125050],
    [' 99,9 ', 9990],
    ['0,01', 1],
    ['0', 0],
    ['12a', null],
    ['', null],
    ['-5', null],
    ['abc', null],
    [',5', null],
  ])('%j is %s kuruş', (text, cents) => {
    expect(readCents(text)).toBe(cents);
  });

  it('takes an empty VAT as 0', () => {
    expect(readVatCents('')).toBe(0);
    expect(readVatCents('  ')).toBe(0);
    expect(readVatCents('x')).toBeNull();
  });
});

const good: ExpenseForm = {
  ...emptyForm(null),
  supplier: 'Pazarcı Ali',
  amount: '100',
  vat: '',
  paidTo: 'Çırak Mehmet',
};
const manager = { isManager: true, multiBusiness: false };

describe('the form rules', () => {
  it.each<[string, Partial<ExpenseForm>, { isManager: boolean; multiBusiness: boolean }, string | null]>([
    ['a good cash form', {}, manager, null],
    ['a cashier', { supplier: '' }, { isManager: false, multiBusiness: true }, 'Bu ekran için yönetici girişi gerekli.'],
    ['no supplier, no amount', { supplier: '  ', amount: '' }, manager, 'Tedarikçi / firma adı girin.'],
    ['amount 0 and a bad VAT', { amount: '0', vat: 'x' }, manager, 'Geçerli bir tutar girin.'],
    ['amount with letters', { amount: '12a' }, manager, 'Geçerli bir tutar girin.'],
    ['VAT with letters and no receiver', { vat: 'KDV', paidTo: '' }, manager, 'KDV alanı sayı olmalı (boş bırakabilirsiniz).'],
    ['VAT equal to the amount', { vat: '100' }, manager, null],
    ['VAT one kuruş above', { vat: '100,01', paidTo: '' }, manager, 'KDV, toplam tutardan büyük olamaz.'],
    ['drawer with card and no receiver', { method: 'kart', paidTo: '' }, manager, 'Kasadan ödeme yalnız nakit için geçerlidir.'],
    ['drawer without receiver, no business', { paidTo: ' ' }, { isManager: true, multiBusiness: true }, 'Kasadan para alındıysa parayı alan kişiyi yazın.'],
    ['several businesses, none chosen', {}, { isManager: true, multiBusiness: true }, 'İşletme seçin.'],
    ['several businesses, one chosen', { businessId: 2 }, { isManager: true, multiBusiness: true }, null],
    ['card, not from the drawer', { method: 'kart', fromDrawer: false, paidTo: '' }, manager, null],
  ])('%s', (_label, patch, ctx, line) => {
    expect(firstFailingRule({ ...good, ...patch }, ctx)).toBe(line);
  });
});

describe('the request', () => {
  it('sends trimmed texts, kuruş and none for blanks', () => {
    const form = { ...good, supplier: ' Pazarcı Ali ', invoiceNo: ' ', amount: '1.250,50', vat: '190,75', note: '  ', businessId: 1 };
    expect(expenseRequest(form)).toEqual({
      business_id: 1,
      supplier: 'Pazarcı Ali',
      invoice_no: null,
      category: 'tedarik',
      amount_cents: 125050,
      vat_cents: 19075,
      payment_method: 'nakit',
      from_drawer: true,
      paid_to: 'Çırak Mehmet',
      note: null,
    });
    expect(expenseRequest({ ...form, method: 'banka', fromDrawer: false, paidTo: ' ' }).paid_to).toBeNull();
  });

  it('takes the drawer off for another method and leaves it off back on cash', () => {
    const card = withMethod(good, 'kart');
    expect(card.fromDrawer).toBe(false);
    expect(withMethod(card, 'nakit').fromDrawer).toBe(false);
    expect(withMethod(good, 'nakit').fromDrawer).toBe(true);
  });

  it('keys a save by every field it sends', () => {
    let n = 0;
    const keeper = new IdempotencyKeeper(() => `k${++n}`);
    const first = keeper.keyFor(expenseRequest(good));
    expect(keeper.keyFor(expenseRequest({ ...good, amount: '100,00' }))).toBe(first);
    expect(keeper.keyFor(expenseRequest({ ...good, amount: '101' }))).not.toBe(first);
    expect(keeper.keyFor(expenseRequest(withMethod(good, 'kart')))).not.toBe(first);
    keeper.settle();
    expect(keeper.keyFor(expenseRequest(good))).not.toBe(first);
  });
});

describe('the page', () => {
  it('sums the tiles', () => {
    const list = [
      { amount_cents: 125050, from_drawer: true },
      { amount_cents: 9950, from_drawer: false },
    ];
    expect(dayTotals(list)).toEqual({ count: 2, total: 1350, fromDrawer: 1250.5, outside: 99.5 });
  });

  it('labels keys and shows an unknown one as it is', () => {
    expect(labelFor(METHODS, 'veresiye')).toBe('Veresiye (ödenmedi)');
    expect(labelFor(METHODS, 'kripto')).toBe('kripto');
  });

  it('takes the command lists and falls back to its own', () => {
    expect(metaLists([['kira'], ['nakit']])).toEqual({ categories: ['kira'], methods: ['nakit'] });
    expect(metaLists(null).categories).toHaveLength(7);
    expect(metaLists([['kira'], 5]).methods).toEqual(['nakit', 'kart', 'banka', 'veresiye']);
  });

  it('names a closed day by its opening date and Z number', () => {
    expect(dayLabel({ id: 3, z_no: 12, opened_at: '2026-03-13T22:30:00.000000+00:00' })).toBe('14.03.2026 — Z-12');
  });

  it.each<[boolean, boolean, boolean, string]>([
    [true, false, false, 'Gider iptal edildi, kasa çıkışı geri alındı'],
    [true, true, false, 'Gider iptal edildi (kapalı günün gideri — bugünün kasasına dokunulmadı)'],
    [true, true, true, 'Gider iptal edildi, kasa çıkışı geri alındı'],
    [false, true, false, 'Gider iptal edildi'],
    [false, false, false, 'Gider iptal edildi'],
  ])('drawer %s, closed day %s, put back %s: %s', (drawer, closed, back, text) => {
    expect(cancelToast(drawer, closed, back)).toBe(text);
  });

  it('asks for three characters of reason', () => {
    expect([reasonTooShort('ab'), reasonTooShort(' ab '), reasonTooShort('abc'), reasonTooShort('Çığ')]).toEqual([true, true, false, false]);
  });
});
