import { describe, expect, it } from 'vitest';
import {
  cancelWarning,
  cardActions,
  elapsedSeconds,
  elapsedText,
  filterChips,
  itemGroups,
  matchesQuery,
  paymentBadge,
  queueCancelTarget,
  queuePaymentTarget,
  statusStep,
  unpaidCancelTarget,
  unpaidEarlierDay,
  unpaidPaymentTarget,
  visibleRows,
  type OrderItemView,
  type QueueRow,
} from './queue';

const row = (queue_no: number, over: Partial<QueueRow> = {}): QueueRow => ({
  order_local_id: queue_no,
  queue_no,
  customer_name: null,
  payment_method: 'nakit',
  payment_status: 'paid',
  queue_status: 'beklemede',
  total: 100,
  created_at: '2026-03-14T09:00:00Z',
  served_at: null,
  item_count: 1,
  is_paket: false,
  business_ids: [1],
  ...over,
});

describe('search and order', () => {
  const rows = [1, 2, 3, 13, 23, 30, 31].map((n) => row(n)).concat(row(5, { customer_name: 'Masa 3 Şükrü' }), row(6, { customer_name: 'ŞÜKRÜ Çelik' }));

  it.each([
    ['"3": numbers containing it and a name with it', '3', [3, 5, 13, 23, 30, 31]],
    ['"23": one number', '23', [23]],
    ['a name, Turkish letters folded', 'sukru', [5, 6]],
    ['a name in other case', 'çelik', [6]],
    ['nothing', '  ', [1, 2, 3, 5, 6, 13, 23, 30, 31]],
  ])('%s', (_label, query, numbers) => {
    expect(visibleRows(rows, 'all', query).map((r) => r.queue_no)).toEqual(numbers);
  });

  it('sorts waiting before ready before handed over, then by number', () => {
    const mixed = [row(4, { queue_status: 'teslim' }), row(2, { queue_status: 'hazir' }), row(9), row(1, { queue_status: 'hazir' }), row(3)];
    expect(visibleRows(mixed, 'all', '').map((r) => r.queue_no)).toEqual([3, 9, 1, 2, 4]);
    expect(visibleRows(mixed, 'aktif', '').map((r) => r.queue_no)).toEqual([3, 9, 1, 2]);
    expect(visibleRows(mixed, 'hazir', '').map((r) => r.queue_no)).toEqual([1, 2]);
    expect(filterChips(mixed).map((c) => c.label)).toEqual(['Tümü (5)', 'Aktif (4)', 'Beklemede (2)', 'Hazır (2)']);
  });

  it('matches a digit query against the name too', () => {
    expect(matchesQuery(row(1, { customer_name: 'Oda 7' }), '7')).toBe(true);
  });
});

describe('elapsed time', () => {
  const at = (iso: string) => Date.parse(iso);
  it.each([
    [3599, '59:59'],
    [59, '00:59'],
    [3600, '1:00:00'],
    [3723, '1:02:03'],
  ])('%d s reads %s', (seconds, text) => {
    expect(elapsedText(seconds)).toBe(text);
  });

  it('stops at the hand-over', () => {
    const served = row(1, { queue_status: 'teslim', created_at: '2026-03-14T09:00:00Z', served_at: '2026-03-14T09:07:30Z' });
    expect(elapsedSeconds(served, at('2026-03-14T12:00:00Z'))).toBe(450);
    expect(elapsedSeconds(row(1), at('2026-03-14T09:00:42Z'))).toBe(42);
    expect(elapsedSeconds(row(1), at('2026-03-14T08:59:00Z'))).toBe(0);
  });
});

describe('what a card offers', () => {
  it.each([
    ['beklemede', 'Hazır', 'hazir'],
    ['hazir', 'Teslim Et', 'teslim'],
    ['teslim', 'Teslim Edildi · Geri Al', 'hazir'],
  ])('status %s: %s', (status, label, next) => {
    expect(statusStep(status)).toMatchObject({ label, next });
  });

  const yes = { collect: false, moveToTable: true, edit: true, editDisabled: false, cancel: true, refund: false };
  it.each([
    ['an unpaid waiting order', row(1, { payment_status: 'unpaid' }), true, null, { ...yes, collect: true }],
    ['a paid waiting order', row(1), true, null, { ...yes, moveToTable: false, refund: true }],
    ['an account order', row(1, { payment_method: 'account' }), true, null, { ...yes, moveToTable: false, editDisabled: true, refund: true }],
    [
      'a handed-over paid order',
      row(1, { queue_status: 'teslim' }),
      true,
      { can_void: true },
      { collect: false, moveToTable: false, edit: false, editDisabled: false, cancel: false, refund: true },
    ],
    [
      'a handed-over order still to collect',
      row(1, { queue_status: 'teslim', payment_status: 'unpaid' }),
      true,
      null,
      { collect: true, moveToTable: false, edit: false, editDisabled: false, cancel: false, refund: false },
    ],
    [
      'without the void capability',
      row(1, { payment_status: 'unpaid' }),
      false,
      null,
      { collect: true, moveToTable: false, edit: false, editDisabled: false, cancel: false, refund: false },
    ],
    ['a cashier barred from voids', row(1), true, { can_void: false }, { ...yes, moveToTable: false, refund: false }],
  ] as const)('%s', (_label, r, capVoid, cashier, actions) => {
    expect(cardActions(r, capVoid, cashier)).toEqual(actions);
  });

  // [method, status, payment status, changeable, label, title, unpaid]
  it.each([
    ['nakit', 'beklemede', 'paid', true, 'Nakit', 'Ödeme yöntemini değiştir', false],
    ['kart', 'hazir', null, true, 'Kart', 'Ödeme yöntemini değiştir', false],
    ['meal_card', 'beklemede', null, true, 'Yemek Kartı', 'Ödeme yöntemini değiştir', false],
    ['parcali', 'hazir', null, true, 'Parçalı', 'Ödeme yöntemini değiştir', false],
    ['kart', 'teslim', null, false, 'Kart', 'Kart', false],
    ['account', 'beklemede', null, false, 'Cari (Veresiye)', 'Cari (Veresiye)', false],
    ['nakit', 'beklemede', 'unpaid', true, 'Nakit', 'Planlanan ödeme yöntemini değiştir', true],
    ['nakit', 'teslim', 'unpaid', false, 'Nakit', 'Planlanan ödeme: Nakit', true],
  ] as const)('payment %s while %s, %s', (method, status, paid, changeable, label, title, unpaid) => {
    expect(paymentBadge({ payment_method: method, queue_status: status, payment_status: paid })).toEqual({ changeable, label, title, unpaid });
  });

  it('names the order the payment dialog acts on, by its number on a card and by its reference in the list', () => {
    expect(queuePaymentTarget(row(7, { order_local_id: 41, customer_name: 'Ayşe' }))).toEqual({
      orderId: 41,
      subject: 'Sıra #7 · Ayşe',
      done: 'Sıra No: 7 ödendi olarak işaretlendi.',
    });
    expect(queuePaymentTarget(row(8)).subject).toBe('Sıra #8');
    const unpaid = { orderLocalId: 12, orderRef: 'T-0012', customerName: null, total: 60, day: '2026-12-13' };
    expect(unpaidPaymentTarget(unpaid)).toEqual({ orderId: 12, subject: 'T-0012', done: 'T-0012 ödendi olarak işaretlendi.' });
  });

  it('warns before cancelling a paid order only', () => {
    expect(cancelWarning(row(1, { payment_method: 'parcali', total: 90 }))).toMatch(/^Bu sipariş ödenmiş \(parçalı · 90,00 ₺\)\. İptal edince/);
    expect(cancelWarning(row(1, { payment_status: 'unpaid' }))).toBeNull();
    expect(cancelWarning(row(1, { total: 0 }))).toBeNull();
  });
});

describe('items by business', () => {
  const item = (local_id: number, business_id: number | null, line_total: number): OrderItemView => ({
    local_id,
    qty: 1,
    name_snapshot: `Ürün ${local_id}`,
    modifiers: [],
    line_note: null,
    line_total,
    business_id,
  });
  const names: Record<number, string> = { 1: 'Kebapçı', 2: 'Tatlıcı' };
  const lookup = (id: number) => (names[id] ? { name: names[id], color: '#112233' } : undefined);

  it('groups by business id, the unassigned last', () => {
    const groups = itemGroups([item(1, 2, 30), item(2, null, 5), item(3, 1, 60), item(4, 2, 12.5)], true, lookup);
    expect(groups?.map((g) => [g.name, g.subtotal, g.items.map((i) => i.local_id)])).toEqual([
      ['Kebapçı', 60, [3]],
      ['Tatlıcı', 42.5, [1, 4]],
      ['Atanmamış', 5, [2]],
    ]);
  });

  it('keeps one list with one business or a single one in the order', () => {
    expect(itemGroups([item(1, 1, 1), item(2, 2, 1)], false, lookup)).toBeNull();
    expect(itemGroups([item(1, 1, 1), item(2, 1, 1)], true, lookup)).toBeNull();
  });
});

describe('the date beside an unpaid order', () => {
  // [case, the order's business day, the business day the list was asked for, date shown]
  const cases: [string, unknown, string, string | null][] = [
    ["the open day's own order", '2026-12-14', '2026-12-14', null],
    ['an order left unpaid at the close before', '2026-12-13', '2026-12-14', '13.12.2026'],
    ['an order of the last year', '2026-12-31', '2027-01-02', '31.12.2026'],
    ['an answer without the day', undefined, '2026-12-14', null],
    ['a day that does not read', '13.12.2026', '2026-12-14', null],
  ];
  it.each(cases)('%s', (_, day, asked, shown) => {
    expect(unpaidEarlierDay({ day } as { day: string }, asked)).toBe(shown);
  });
});

describe('what the cancel dialog says', () => {
  it('names a queue card by its number, and warns for a paid one', () => {
    expect(queueCancelTarget(row(7, { order_local_id: 41, customer_name: 'Ayşe', total: 90 }))).toEqual({
      orderId: 41,
      subject: 'Sıra No #7 (Ayşe)',
      warning: expect.stringMatching(/^Bu sipariş ödenmiş \(nakit · 90,00 ₺\)\./),
      done: 'Sıra No: 7 iptal edildi',
    });
  });
  it("names an earlier day's unpaid order by its reference, with nothing paid to give back", () => {
    const unpaid = { orderLocalId: 12, orderRef: 'T-0012', customerName: null, total: 60, day: '2026-12-13' };
    expect(unpaidCancelTarget(unpaid)).toEqual({ orderId: 12, subject: 'T-0012 (İsimsiz)', warning: null, done: 'T-0012 iptal edildi' });
  });
});
