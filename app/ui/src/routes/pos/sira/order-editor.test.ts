import { describe, expect, it } from 'vitest';
import { formatMoney } from '$lib/money';
import { canSave, editDifference, editorAmounts, editorForm, paidBefore, pressRemove, roundingNote, updateInput, type StoredOrder } from './order-editor';

const item = (over: Partial<StoredOrder['items'][number]> = {}): StoredOrder['items'][number] => ({
  menu_item_id: 3,
  name_snapshot: 'Lahmacun',
  qty: 1,
  unit_price: 50.55,
  modifiers: [],
  line_note: null,
  station: 'kitchen',
  service_type: null,
  pay_method: null,
  business_id: 1,
  ...over,
});

const order = (over: Partial<StoredOrder> = {}): StoredOrder => ({
  customer_name: 'Ayşe',
  payment_method: 'nakit',
  total: 101.1,
  items: [item({ qty: 2 })],
  ...over,
});

let n = 0;
const ids = () => `t${++n}`;

describe('the order read for editing', () => {
  it('takes the order over; cash is the total unless split', () => {
    const f = editorForm(order(), ids);
    expect([f.customerName, f.method, f.cash, f.card, f.splitMode, f.lines[0].service_type, f.lines[0].pay_method]).toEqual([
      'Ayşe',
      'nakit',
      101.1,
      0,
      'tutar',
      'dinein',
      'nakit',
    ]);
    const split = editorForm(order({ payment_method: 'parcali', items: [item({ pay_method: 'kart' }), item({ pay_method: 'nakit' })] }), ids);
    expect([split.cash, split.splitMode, split.lines.map((l) => l.pay_method)]).toEqual([0, 'kalem', ['kart', 'nakit']]);
    const mixed = editorForm(order({ payment_method: 'parcali', cash_amount: 60, items: [item({ pay_method: 'kart' }), item()] }), ids);
    expect([mixed.cash, mixed.splitMode]).toEqual([60, 'tutar']);
    expect(editorForm(order({ payment_method: null }), ids).method).toBe('nakit');
  });
});

describe('editor totals', () => {
  it('a cash total of 101.10 at a step of 0.25 records 101.00, with the note', () => {
    const a = editorAmounts(editorForm(order(), ids), 0.25);
    expect([a.subtotal, a.total, a.recorded, a.itemCount]).toEqual([101.1, 101.1, 101, 2]);
    expect(roundingNote(a, formatMoney)).toBe('Nakit yuvarlama uygulanır — kayıtlı tutar 101,00 ₺.');
    const card = editorAmounts({ ...editorForm(order(), ids), method: 'kart' }, 0.25);
    expect([card.recorded, roundingNote(card, formatMoney)]).toEqual([101.1, null]);
  });

  it('counts modifier quantities in the line totals and takes the discount off', () => {
    const f = editorForm(order({ items: [item({ unit_price: 40, qty: 2, modifiers: [{ name: 'Ekstra peynir', price_delta: 5, qty: 2 }] })] }), ids);
    const a = editorAmounts({ ...f, discountType: 'yuzde', discountValue: 10 }, 0);
    expect([a.subtotal, a.discount, a.total]).toEqual([100, 10, 90]);
  });
});

describe('saving', () => {
  const split = (cash: number, card: number) => ({ ...editorForm(order({ payment_method: 'parcali' }), ids), cash, card });
  it.each([
    ['a balanced split', split(60, 41.1), true],
    ['a split 0.01 off', split(60, 41.09), false],
    ['no lines', { ...editorForm(order(), ids), lines: [] }, false],
    ['a meal card without provider', { ...editorForm(order(), ids), method: 'meal_card' as const }, false],
    ['a split meal-card share without provider', { ...split(50, 1.1), mealCard: 50 }, false],
  ])('%s', (_label, form, ok) => {
    expect(canSave(form, 101.1)).toBe(ok);
  });

  it('sends a line method only for a split by line, and the shares only for a split', () => {
    const f = { ...editorForm(order({ payment_method: 'parcali', items: [item({ pay_method: 'kart' }), item({ pay_method: 'nakit', business_id: 2 })] }), ids), cash: 50.55, card: 50.55 };
    const byLine = updateInput(f);
    expect(byLine.items.map((i) => [i.pay_method, i.business_id])).toEqual([
      ['kart', 1],
      ['nakit', 2],
    ]);
    expect([byLine.cash_amount, byLine.card_amount, byLine.meal_card_amount]).toEqual([50.55, 50.55, 0]);
    expect(updateInput({ ...f, splitMode: 'tutar' }).items.map((i) => i.pay_method)).toEqual([null, null]);
    const cash = updateInput({ ...f, method: 'nakit', customerName: '  ', approverPin: ' 12 ', discountType: 'tutar', discountValue: 0 });
    expect([cash.cash_amount, cash.customer_name, cash.approver_pin, cash.discount_value, cash.items[0].pay_method]).toEqual([null, null, '12', null, null]);
  });

  it('removes a line on the second press of the same line', () => {
    expect(pressRemove(null, 'a')).toEqual({ armed: 'a', remove: false });
    expect(pressRemove('a', 'b')).toEqual({ armed: 'b', remove: false });
    expect(pressRemove('b', 'b')).toEqual({ armed: null, remove: true });
  });
});

describe('what was paid before the edit and what the edit leaves to settle', () => {
  it.each([
    ['cash', order({ total: 325 }), { total: 325, parts: [{ method: 'nakit', amount: 325 }] }],
    ['card', order({ payment_method: 'kart', total: 90 }), { total: 90, parts: [{ method: 'kart', amount: 90 }] }],
    [
      'split, the empty share left out',
      order({ payment_method: 'parcali', total: 100, cash_amount: 60, card_amount: 40, meal_card_amount: 0 }),
      { total: 100, parts: [{ method: 'nakit', amount: 60 }, { method: 'kart', amount: 40 }] },
    ],
    ['a pay-later order still to collect', order({ payment_status: 'unpaid' }), null],
  ])('%s', (_name, stored, want) => {
    expect(paidBefore(stored)).toEqual(want);
  });

  it('takes the difference to the recorded total, gives back what the new total leaves over, nothing for an unpaid order', () => {
    const paid = paidBefore(order({ total: 325 }));
    expect(editDifference(paid, { recorded: 415 })).toBe(90);
    expect(editDifference(paid, { recorded: 300.25 })).toBe(-24.75);
    expect(editDifference(null, { recorded: 415 })).toBeNull();
  });
});
