import { describe, expect, it } from 'vitest';
import { IdempotencyKeeper } from '$lib/idempotency';
import type { MenuData, SaleLine } from '$lib/menu';
import {
  announcementText,
  cardAmount,
  cashChangeLine,
  collectionNeeded,
  counterOrderInput,
  customerWarning,
  freshForm,
  lookupWanted,
  quickCashForm,
  repeatLines,
  repeatText,
  requestContent,
  saleAllowed,
  saleAmounts,
  saleNotice,
  signedMoney,
  type AmountInput,
  type SaleForm,
  recordedUnpaid,
  footerSummary,
} from './counter-sale';

const line = (over: Partial<SaleLine> = {}): SaleLine => ({
  temp_id: over.temp_id ?? 't1',
  menu_item_id: 7,
  name: 'Adana Kebap',
  qty: 1,
  unit_price: 100,
  modifiers: [],
  line_note: null,
  station: 'kitchen',
  service_type: 'dinein',
  business_id: 1,
  ...over,
});

const CART = [line({ temp_id: 'a', name: 'Adana Kebap', unit_price: 60 }), line({ temp_id: 'b', menu_item_id: 8, name: 'Ayran', unit_price: 40 })];

const form = (over: Partial<SaleForm> = {}): SaleForm => ({ ...freshForm(CART, 100, []), ...over });

const amounts = (over: Partial<AmountInput>) =>
  saleAmounts({
    subtotal: 100,
    discountType: null,
    discountValue: 0,
    couponDiscount: null,
    campaignDiscount: 0,
    method: 'nakit',
    cashRounding: 0,
    ...over,
  });

describe('sale amounts', () => {
  it('a cash sale of 47.30 with a step of 0.50 asks for 47.50, shown as +0,20', () => {
    const a = amounts({ subtotal: 47.3, cashRounding: 0.5 });
    expect(a.payable).toBe(47.3);
    expect(a.cashDue).toBe(47.5);
    expect(signedMoney(a.roundingDiff)).toBe('+0,20 ₺');
    expect(amounts({ subtotal: 47.3, cashRounding: 0.5, method: 'kart' }).cashDue).toBe(47.3);
  });

  it.each([
    ['coupon over manual over campaign', { couponDiscount: 15, discountType: 'tutar', discountValue: 10, campaignDiscount: 5 }, 15],
    ['manual over campaign', { discountType: 'yuzde', discountValue: 20, campaignDiscount: 5 }, 20],
    ['campaign alone', { campaignDiscount: 5 }, 5],
    ['a coupon larger than the cart', { couponDiscount: 150 }, 100],
  ] as const)('%s', (_label, over, discount) => {
    const a = amounts(over);
    expect(a.discount).toBe(discount);
    expect(a.payable).toBe(100 - discount);
  });

  it('change and shortfall of the cash received', () => {
    expect(cashChangeLine(0, 47.5)).toBeNull();
    expect(cashChangeLine(50, 47.5)).toEqual({ kind: 'change', amount: 2.5 });
    expect(cashChangeLine(40, 47.5)).toEqual({ kind: 'short', amount: 7.5 });
  });
});

describe('allowed', () => {
  const unbalanced = { method: 'parcali' as const, cash: 50, card: 30, mealCard: 0 };
  it.each([
    ['a plain cash sale', {}, 2, true],
    ['an empty cart', {}, 0, false],
    ['delivery without any name', { delivery: { on: true, name: ' ', phone: '', address: '', note: '' } }, 2, false],
    ['delivery named by the customer', { customerName: 'Ayşe', delivery: { on: true, name: '', phone: '', address: '', note: '' } }, 2, true],
    ['an unbalanced split', unbalanced, 2, false],
    ['a balanced split', { method: 'parcali' as const, cash: 60, card: 40 }, 2, true],
    ['a meal-card share without provider', { method: 'parcali' as const, cash: 60, card: 10, mealCard: 30 }, 2, false],
    ['a meal card without provider', { method: 'meal_card' as const, provider: null }, 2, false],
    ['a meal card with provider', { method: 'meal_card' as const, provider: 'multinet' }, 2, true],
    ['an account sale without account', { method: 'account' as const }, 2, false],
  ] as const)('%s', (_label, over, count, allowed) => {
    expect(saleAllowed(form(over as Partial<SaleForm>), count, 100)).toBe(allowed);
  });

  it('the notice names what is missing', () => {
    expect(saleNotice(form({ delivery: { on: true, name: '', phone: '', address: '', note: '' } }), 2, 100)).toBe(
      'Paket servis için müşteri ya da alıcı adı zorunlu.',
    );
    expect(saleNotice(form(unbalanced), 2, 100)).toBe('Nakit + Kart toplamı 100,00 ₺ olmalı.');
    expect(saleNotice(form({ ...unbalanced, mealCard: 10 }), 2, 100)).toBe('Nakit + Kart + Yemek Kartı toplamı 100,00 ₺ olmalı.');
    expect(saleNotice(form(), 2, 100)).toBeNull();
  });
});

describe('card collection', () => {
  const two = [line({ business_id: 1 }), line({ temp_id: 'x', business_id: 2 })];
  it.each([
    ['businesses 1 and missing', [line({ business_id: 1 }), line({ temp_id: 'x', business_id: null })], 100, false],
    ['businesses 1 and 2', two, 100, true],
    ['businesses 1 and 2, nothing on card', two, 0.005, false],
    ['one business', [line(), line({ temp_id: 'x' })], 100, false],
  ] as const)('%s', (_label, lines, amount, needed) => {
    expect(collectionNeeded(amount, lines)).toBe(needed);
  });

  it.each([
    ['card pays everything', { method: 'kart' as const }, 90],
    ['cash pays nothing on card', { method: 'nakit' as const }, 0],
    ['a split by amount: the card share', { method: 'parcali' as const, splitMode: 'tutar' as const, card: 25 }, 25],
    [
      'a split by line: the card lines',
      { method: 'parcali' as const, splitMode: 'kalem' as const, splitLines: [{ ...CART[0], pay_method: 'nakit' as const }, { ...CART[1], pay_method: 'kart' as const }] },
      40,
    ],
  ])('%s', (_label, over, amount) => {
    expect(cardAmount(form(over), 90)).toBe(amount);
  });
});

describe('the order sent', () => {
  it('sends a line method only for a split by line', () => {
    const byLine = form({ method: 'parcali', splitMode: 'kalem', cash: 60, card: 40, splitLines: [{ ...CART[0], pay_method: 'kart' }, { ...CART[1], pay_method: 'nakit' }] });
    expect(counterOrderInput(byLine, CART).items.map((i) => i.pay_method)).toEqual(['kart', 'nakit']);
    const byAmount = { ...byLine, splitMode: 'tutar' as const };
    expect(counterOrderInput(byAmount, CART).items.map((i) => i.pay_method)).toEqual([null, null]);
    expect(counterOrderInput({ ...byLine, method: 'kart' }, CART).items.map((i) => i.pay_method)).toEqual([null, null]);
  });

  it('sends the shares only for a split and the provider of the method in use', () => {
    const split = counterOrderInput(form({ method: 'parcali', cash: 50, card: 20, mealCard: 30, splitProvider: 'paye', provider: 'multinet' }), CART);
    expect([split.cash_amount, split.card_amount, split.meal_card_amount, split.meal_card_provider]).toEqual([50, 20, 30, 'paye']);
    const meal = counterOrderInput(form({ method: 'meal_card', provider: 'multinet', splitProvider: 'paye' }), CART);
    expect([meal.cash_amount, meal.card_amount, meal.meal_card_amount, meal.meal_card_provider]).toEqual([null, null, null, 'multinet']);
    expect(counterOrderInput(form({ accountId: 4 }), CART).account_id).toBeNull();
    expect(counterOrderInput(form({ method: 'account', accountId: 4 }), CART).account_id).toBe(4);
  });

  it.each([
    ['a discount value of 0', { discountType: 'tutar' as const, discountValue: 0 }, null],
    ['a discount value above 0', { discountType: 'tutar' as const, discountValue: 12.5 }, 12.5],
  ])('%s', (_label, over, value) => {
    expect(counterOrderInput(form(over), CART).discount_value).toBe(value);
  });

  it.each([
    ['the receiver', 'Kapıdaki Ali', 'Müşteri Ayşe', 'Kapıdaki Ali'],
    ['else the customer', ' ', ' Müşteri Ayşe ', 'Müşteri Ayşe'],
    ['else nobody', '', '', null],
  ])('the delivery is named by %s', (_label, receiver, customer, name) => {
    const input = counterOrderInput(form({ customerName: customer, delivery: { on: true, name: receiver, phone: ' 0555 ', address: '', note: '' } }), CART);
    expect(input.delivery).toEqual({ name, phone: '0555', address: null, note: null });
    expect(counterOrderInput(form({ customerName: customer }), CART).delivery).toBeNull();
  });

  it('trims the name and the PIN and carries each line whole', () => {
    const input = counterOrderInput(form({ customerName: '  Ayşe ', approverPin: ' 1234 ' }), [line({ service_type: undefined, business_id: 2, line_note: 'acısız' })]);
    expect(input.customer_name).toBe('Ayşe');
    expect(input.approver_pin).toBe('1234');
    expect(input.items).toEqual([
      { menu_item_id: 7, name: 'Adana Kebap', qty: 1, unit_price: 100, modifiers: [], line_note: 'acısız', station: 'kitchen', pay_method: null, service_type: 'dinein', business_id: 2 },
    ]);
    expect(counterOrderInput(form(), CART).approver_pin).toBeNull();
  });
});

describe('the request id of a sale', () => {
  const keeper = () => {
    let n = 0;
    return new IdempotencyKeeper(() => `id-${++n}`);
  };
  const idOf = (k: IdempotencyKeeper, f: SaleForm, lines: SaleLine[] = CART) => k.keyFor(requestContent(counterOrderInput(f, lines)));

  const base = form({ delivery: { on: true, name: 'Ali', phone: '05551112222', address: '', note: '' } });
  const cases: [string, SaleForm, SaleLine[]][] = [
    ['the method', { ...base, method: 'kart' }, CART],
    ['a line', base, [CART[0], { ...CART[1], qty: 2 }]],
    ['the phone', { ...base, delivery: { ...base.delivery, phone: '05551112233' } }, CART],
    ['the discount', { ...base, discountType: 'tutar', discountValue: 5 }, CART],
  ];
  it.each(cases)('a change of %s draws another', (_label, changed, lines) => {
    const k = keeper();
    const first = idOf(k, base);
    expect(idOf(k, changed, lines)).not.toBe(first);
  });

  it('an unchanged retry keeps it, and so does a manager PIN added to it', () => {
    const k = keeper();
    const first = idOf(k, form());
    expect(idOf(k, form())).toBe(first);
    expect(idOf(k, form({ approverPin: '9999' }))).toBe(first);
  });

  it('the quick cash sale is the cash sale with the defaults', () => {
    const f = quickCashForm(form({ method: 'kart', customerName: 'Ayşe', accountId: 3, delivery: { on: true, name: 'Ali', phone: '1', address: '', note: '' } }));
    expect([f.method, f.customerName, f.accountId, f.delivery.on]).toEqual(['nakit', '', null, false]);
  });
});

describe('announcement', () => {
  it.each([
    [null, 12, [{ name: 'Ayran', qty: 2 }, { name: 'Adana Kebap', qty: 1 }], 'Yeni sipariş. 12 numara. 2 Ayran, Adana Kebap.'],
    ['Ayşe', 3, [{ name: 'Çay', qty: 1 }], 'Yeni sipariş. Ayşe. Çay.'],
    ['Ayşe', 3, [], ''],
  ])('%s, queue %d', (name, queue, items, text) => {
    expect(announcementText(name, queue, items)).toBe(text);
  });
});

describe('the delivery customer', () => {
  it.each([
    ['555 111 22 3', null, false, false],
    ['0555 111 22 33', null, false, true],
    ['0555-111-22-33', '05551112233', false, false],
    ['0555 111 22 33', null, true, false],
  ])('phone %s, last %s, running %s', (phone, last, running, wanted) => {
    expect(lookupWanted(phone, last, running)).toBe(wanted);
  });

  it.each([
    [{ is_blacklisted: true, note: 'ödemedi' }, 'Bu numara kara listede: ödemedi'],
    [{ is_blacklisted: true, note: null }, 'Bu numara kara listede.'],
    [{ require_prepaid: true, failed_deliveries: 2 }, 'Bu müşteriden peşin ödeme istenmeli (2 geçmiş teslim sorunu)'],
    [{ require_prepaid: true, failed_deliveries: 0 }, 'Bu müşteriden peşin ödeme istenmeli.'],
    [{}, null],
  ])('warning %#', (flags, text) => {
    expect(customerWarning({ name: 'Ali', flags, order_count: 1, last_orders: [] })).toBe(text);
  });

  it('repeats a past order at the menu of today, skipping what left it', () => {
    const menu: MenuData = {
      categories: [{ id: 1, name: 'İçecekler', station: 'bar', sort_order: 1, is_active: true }],
      items: [{ id: 8, category_id: 1, name: 'Ayran (büyük)', price: 45, is_available: true, sort_order: 1, business_id: 2, is_box_menu: false }],
    };
    const { lines, skipped } = repeatLines([{ menu_item_id: 8, qty: 3 }, { menu_item_id: 99, qty: 1 }], menu);
    expect(skipped).toBe(1);
    expect(lines.map((l) => [l.name, l.qty, l.unit_price, l.station, l.business_id, l.modifiers.length, l.line_note])).toEqual([
      ['Ayran (büyük)', 3, 45, 'bar', 2, 0, null],
    ]);
    expect(repeatText(1, 1)).toBe('Sepete 1 kalem eklendi, 1 kalem güncel menüde yok (atlandı).');
    expect(repeatText(2, 0)).toBe('Sepete 2 kalem eklendi.');
    expect(repeatText(0, 2)).toBeNull();
  });
});

describe('a sale recorded unpaid', () => {
  it.each([
    ['pay_later', 'nakit', true, '2 adet · Ödenmedi'],
    ['pay_later', 'kart', true, '2 adet · Ödenmedi'],
    ['pay_later', 'account', false, '2 adet · Cari (Veresiye)'],
    ['Pay_Later', 'nakit', false, '2 adet · Nakit'],
    ['immediate', 'nakit', false, '2 adet · Nakit'],
    [undefined, 'kart', false, '2 adet · Kart'],
  ] as const)('mode %s, method %s', (mode, method, unpaid, summary) => {
    expect(recordedUnpaid(mode, method)).toBe(unpaid);
    expect(footerSummary(2, method, recordedUnpaid(mode, method))).toBe(summary);
  });
});
