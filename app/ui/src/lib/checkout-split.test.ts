import { describe, expect, it } from 'vitest';
import {
  accountCharges,
  addPart,
  assignedQty,
  balanceText,
  changePartMethod,
  checkSplit,
  evenSplit,
  formatQty,
  itemModeParts,
  partCashDue,
  removePart,
  scaleParts,
  sentSplits,
  splitBalance,
  splitCardAmount,
  splitBlocksClose,
  splitItemsOf,
  tapItem,
  type SplitItem,
  type SplitPartState,
} from './checkout-split';

const adana: SplitItem = { local_id: 11, name_snapshot: 'Adana', qty: 2, line_total: 60 };
const ayran: SplitItem = { local_id: 12, name_snapshot: 'Ayran', qty: 1, line_total: 30 };
const lines = [adana, ayran];
const p = (method: SplitPartState['method'], amount: number, extra: Partial<SplitPartState> = {}): SplitPartState => ({
  method,
  amount,
  provider: null,
  accountId: null,
  items: [],
  ...extra,
});

describe('even split', () => {
  it.each([
    [100, 3, [33.33, 33.33, 33.34]],
    [100, 2, [50, 50]],
    [0.05, 4, [0.01, 0.01, 0.01, 0.02]],
  ])('%d in %d', (amount, n, amounts) => {
    const parts = evenSplit(amount, n);
    expect(parts.map((x) => x.amount)).toEqual(amounts);
    expect(parts.every((x) => x.method === 'nakit' && x.items.length === 0)).toBe(true);
  });
});

describe('item mode', () => {
  it('an item of quantity 2 tapped three times goes 1, 2, then leaves the part', () => {
    let parts = itemModeParts();
    const seen: number[] = [];
    for (let i = 0; i < 3; i++) {
      parts = tapItem(parts, 0, adana, lines);
      seen.push(assignedQty(parts, adana.local_id));
    }
    expect(seen).toEqual([1, 2, 0]);
    expect(parts[0].amount).toBe(0);
  });

  it('prices a part by its items at their unit prices', () => {
    const parts = tapItem(tapItem(itemModeParts(), 0, adana, lines), 0, ayran, lines);
    expect(parts[0]).toMatchObject({ amount: 60, items: [{ item_local_id: 11, qty: 1 }, { item_local_id: 12, qty: 1 }] });
  });

  it('an item part 1 holds entirely leaves part 2 unchanged', () => {
    const held = tapItem(itemModeParts(), 0, ayran, lines);
    expect(tapItem(held, 1, ayran, lines)).toEqual(held);
  });

  it('another part takes what part 1 left', () => {
    const parts = tapItem(tapItem(itemModeParts(), 0, adana, lines), 1, adana, lines);
    expect(parts.map((x) => x.amount)).toEqual([30, 30]);
    expect(tapItem(parts, 1, adana, lines)[1].items).toEqual([]);
  });

  it('offers the lines that are not void of orders that are not void', () => {
    const orders = [
      { status: 'sent', items: [{ ...adana, status: 'active' }, { ...ayran, status: 'void' }] },
      { status: 'void', items: [{ ...ayran, local_id: 13 }] },
    ];
    expect(splitItemsOf(orders).map((i) => i.local_id)).toEqual([11]);
  });

  it.each([
    [2, '2'],
    [1.5, '1,5'],
    [0.33333, '0,3'],
  ])('quantity %d shows as %s', (qty, text) => {
    expect(formatQty(qty)).toBe(text);
  });
});

describe('balance and checks', () => {
  it.each([
    [[p('nakit', 50), p('kart', 50)], 100, 'Dengeli'],
    [[p('nakit', 50), p('kart', 49.996)], 100, 'Dengeli'],
    [[p('nakit', 50), p('kart', 40)], 100, 'Kalan: 10,00 ₺'],
    [[p('nakit', 50), p('kart', 60)], 100, 'Fazla: 10,00 ₺'],
  ])('%j against %d', (parts, amount, text) => {
    expect(balanceText(splitBalance(parts, amount))).toBe(text);
  });

  it('items worth 90 against 99 left (10 % service) are brought to 99 and the close stops once', () => {
    const parts = [p('nakit', 60, { items: [{ item_local_id: 11, qty: 2 }] }), p('kart', 30, { items: [{ item_local_id: 12, qty: 1 }] })];
    const first = checkSplit(parts, 99, true);
    expect(first).toEqual({
      ok: false,
      // The service charge is shared equally by the parts holding items, as the close accepts it.
      parts: [expect.objectContaining({ amount: 64.5 }), expect.objectContaining({ amount: 34.5 })],
      error: "Tutarlar kalan hesaba (99,00 ₺) göre güncellendi — kontrol edip tekrar Kapat'a basın.",
    });
    expect(checkSplit((first as { parts: SplitPartState[] }).parts, 99, true)).toEqual({ ok: true });
  });

  it.each([
    ['0.10 over three item parts', [60, 20, 10], [true, true, true], 90.1, [60.03, 20.03, 10.04]],
    ['an item-less part keeps its amount', [60, 5], [true, false], 70, [65, 5]],
    ['no part holds items: all share', [0.5, 0.5], [false, false], 1.5, [0.75, 0.75]],
    ['prepaid: scaled down by value', [60, 30], [true, true], 60, [40, 20]],
  ] as [string, number[], boolean[], number, number[]][])('scaling: %s', (_label, amounts, withItems, target, scaled) => {
    const parts = amounts.map((a, i) => p(i === 0 ? 'nakit' : 'kart', a, { items: withItems[i] ? [{ item_local_id: 11 + i, qty: 1 }] : [] }));
    expect(scaleParts(parts, target).map((x) => x.amount)).toEqual(scaled);
  });

  it.each([
    ['0.01 short by hand', [p('nakit', 50), p('kart', 49.99)], false, 'Parçaların toplamı 100,00 ₺ olmalı (şu an 99,99 ₺).'],
    ['empty items in item mode are not scaled', [p('nakit', 0), p('kart', 0)], true, 'Parçaların toplamı 100,00 ₺ olmalı (şu an 0,00 ₺).'],
    ['a meal card without provider', [p('meal_card', 100)], false, 'Yemek kartı için sağlayıcı seçin.'],
    ['an account part without account', [p('account', 100)], false, 'Cari (veresiye) için bir cari kart seçin veya oluşturun.'],
  ] as [string, SplitPartState[], boolean, string][])('refuses %s', (_label, parts, itemMode, error) => {
    expect(checkSplit(parts, 100, itemMode)).toEqual({ ok: false, error });
  });

  it.each([
    ['balanced', [p('nakit', 49), p('kart', 50)], false, false],
    ['unbalanced by hand', [p('nakit', 50), p('kart', 40)], false, true],
    ['items short of the service charge: the press that scales them', [p('nakit', 60), p('kart', 30)], true, false],
    ['no item chosen yet', [p('nakit', 0), p('kart', 0)], true, true],
  ] as [string, SplitPartState[], boolean, boolean][])('the close button with %s parts is blocked: %s', (_label, parts, itemMode, blocked) => {
    expect(splitBlocksClose(parts, 99, itemMode)).toBe(blocked);
  });

  it('a new part covers the shortfall, never below 0', () => {
    expect(addPart([p('nakit', 60)], 100).at(-1)).toEqual(p('nakit', 40));
    expect(addPart([p('nakit', 120)], 100).at(-1)).toEqual(p('nakit', 0));
  });

  it('the only part cannot be deleted', () => {
    expect(removePart([p('nakit', 1)], 0)).toHaveLength(1);
    expect(removePart([p('nakit', 1), p('kart', 2)], 0)).toEqual([p('kart', 2)]);
  });
});

describe('parts', () => {
  it.each([
    ['a meal card takes the first provider', p('nakit', 1), 'meal_card', [], { provider: 'multinet', accountId: null }],
    ['a meal card keeps its provider', p('meal_card', 1, { provider: 'paye' }), 'meal_card', [], { provider: 'paye' }],
    ['an account takes the only account', p('nakit', 1), 'account', [{ local_id: 7 }], { accountId: 7, provider: null }],
    ['an account keeps its account', p('account', 1, { accountId: 8 }), 'account', [{ local_id: 7 }], { accountId: 8 }],
    ['cash drops both', p('meal_card', 1, { provider: 'paye' }), 'nakit', [], { provider: null, accountId: null }],
  ] as const)('%s', (_label, part, method, accounts, expected) => {
    expect(changePartMethod(part, method, accounts)).toMatchObject({ method, ...expected });
  });

  it.each([
    [47.3, 0.5, 47.5],
    [47.3, 0, 47.3],
    [47.24, 0.5, 47],
  ])('a cash part of %d at step %d is due %d', (amount, step, due) => {
    expect(partCashDue(amount, step)).toBe(due);
  });

  it('sends each part with only its own method’s fields', () => {
    const parts = [
      p('meal_card', 40, { provider: 'paye', accountId: 3 }),
      p('account', 30, { accountId: 3, provider: 'paye' }),
      p('kart', 30, { items: [{ item_local_id: 12, qty: 1 }] }),
    ];
    expect(sentSplits(parts)).toEqual([
      { method: 'meal_card', amount: 40, meal_card_provider: 'paye', items: [], account_id: null },
      { method: 'account', amount: 30, meal_card_provider: null, items: [], account_id: 3 },
      { method: 'kart', amount: 30, meal_card_provider: null, items: [{ item_local_id: 12, qty: 1 }], account_id: null },
    ]);
    expect(splitCardAmount(parts)).toBe(30);
  });

  it('sums two parts of one account for the credit check', () => {
    const parts = [p('account', 20.1, { accountId: 3 }), p('nakit', 10), p('account', 30.2, { accountId: 3 }), p('account', 5, { accountId: 4 })];
    expect(accountCharges(parts)).toEqual([
      { accountId: 3, charge: 50.3 },
      { accountId: 4, charge: 5 },
    ]);
  });
});
