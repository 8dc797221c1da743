import { describe, expect, it } from 'vitest';
import {
  cashToSettle,
  closeArgs,
  closedToday,
  crossDayInNet,
  denominationLabel,
  denominationPairs,
  denominationTotal,
  emptyCounts,
  expectedCard,
  expectedCash,
  expectedMealCard,
  needsReason,
  overShort,
  overThreshold,
  parseCount,
  signedMoney,
  terminalDifference,
  unpaidCounterLine,
  unpaidOwed,
  varianceWord,
  type CloseForm,
  type DayRow,
  type DayReport,
} from './reconcile';

const day = (over: Partial<DayRow> = {}): DayRow => ({ id: 4, z_no: 12, opened_at: '2026-03-14T06:00:00.000000+00:00', opening_float: 500, ...over });

const full: DayReport = {
  cash_revenue: 1200,
  ar_cash_collected: 150.5,
  tip_cash: 40,
  cash_movements_net: -75.25,
  refund_cash: 30,
};

describe('expectedCash', () => {
  it.each<[string, DayRow | null, DayReport | null, number]>([
    ['float plus every cash term, less cash refunds', day(), full, 1785.25],
    ['movements into the drawer add', day(), { cash_movements_net: 100 }, 600],
    ['missing figures count as 0', day({ opening_float: 250 }), {}, 250],
    ["a closed day's stored figure wins", day({ expected_cash: 999.99, closed_at: '2026-03-14T20:00:00.000000+00:00' }), full, 999.99],
    ['a stored 0 still wins', day({ expected_cash: 0, closed_at: '2026-03-14T20:00:00.000000+00:00' }), full, 0],
    ["a reopened day's old figure gives way to the running one", day({ expected_cash: 999.99, closed_at: null }), full, 1785.25],
    ['no report', day(), null, 0],
    ['no day', null, full, 0],
  ])('%s', (_name, d, report, expected) => {
    expect(expectedCash(d, report)).toBe(expected);
  });
});

describe('what the terminals should show', () => {
  it.each<[string, DayReport | null, number, number]>([
    ['takings less the refunds paid back the same way', { card_revenue: 975, refund_card: 380, meal_card_revenue: 425, refund_meal_card: 45 }, 595, 380],
    ['a cash refund touches neither terminal', { card_revenue: 975, meal_card_revenue: 425, refund_cash: 40 }, 975, 425],
    [
      'tips and account payments each on the terminal that took them',
      { card_revenue: 120, tip_card: 12, ar_card_collected: 50, meal_card_revenue: 80, tip_meal_card: 4, tip_cash: 9, ar_cash_collected: 40 },
      182,
      84,
    ],
    [
      "a closed day's tip refunded to a card today is off the card terminal, a cash one off neither",
      { card_revenue: 120, tip_card: 10, cross_day_refund_total: 35, cross_day_refund_cash: 30, meal_card_revenue: 80 },
      125,
      80,
    ],
    ['missing figures count as 0', {}, 0, 0],
    ['no report', null, 0, 0],
  ])('%s', (_name, report, card, mealCard) => {
    expect(expectedCard(report)).toBe(card);
    expect(expectedMealCard(report)).toBe(mealCard);
  });

  // The day that only paid back by meal card expects -62.40 on the terminal.
  const refundOnly = expectedMealCard({ refund_meal_card: 62.4 });
  it.each<[string, number | null, number, number | null, 'fazla' | 'eksik' | 'tam' | null]>([
    ['not counted: no difference at all', null, 182, null, null],
    ['a typed 0 is a count', 0, 182, -182, 'eksik'],
    ['a typed 0 where nothing was taken balances', 0, 0, 0, 'tam'],
    ['the exact count below zero balances', -62.4, refundOnly, 0, 'tam'],
    ['a count below zero short of it', -70, refundOnly, -7.6, 'eksik'],
    ['0 where a refund was paid back is over', 0, refundOnly, 62.4, 'fazla'],
  ])('terminal difference: %s', (_name, counted, expected, diff, word) => {
    const d = terminalDifference(counted, expected);
    expect(d).toBe(diff);
    expect(d === null ? null : varianceWord(d)).toBe(word);
  });
});

describe('counting by banknotes', () => {
  const counts = (entries: Record<number, number | null>) => {
    const c = emptyCounts();
    for (const [index, n] of Object.entries(entries)) c[Number(index)] = n;
    return c;
  };

  it.each<[string, Record<number, number | null>, number, [number, number][]]>([
    ['200 × 3 and 0.50 × 4', { 0: 3, 7: 4 }, 602, [[200, 3], [0.5, 4]]],
    ['empty and zero counts are left out', { 0: null, 1: 0, 2: 1, 8: 0 }, 50, [[50, 1]]],
    ['every denomination once, in order', { 0: 1, 1: 1, 2: 1, 3: 1, 4: 1, 5: 1, 6: 1, 7: 1, 8: 1 }, 386.75,
      [[200, 1], [100, 1], [50, 1], [20, 1], [10, 1], [5, 1], [1, 1], [0.5, 1], [0.25, 1]]],
    ['quarters do not drift', { 8: 7 }, 1.75, [[0.25, 7]]],
    ['nothing counted', {}, 0, []],
  ])('%s', (_name, entries, total, pairs) => {
    const c = counts(entries);
    expect(denominationTotal(c)).toBe(total);
    expect(denominationPairs(c)).toEqual(pairs);
  });

  it.each<[string | number | null, number | null]>([
    ['3', 3], [' 12 ', 12], ['0', 0], ['', null], ['-1', null], ['1.5', null], ['abc', null], [null, null], [4, 4], [2.5, null],
  ])('count %j reads as %j', (text, n) => {
    expect(parseCount(text)).toBe(n);
  });

  it('labels whole notes plainly and the coins with two decimals', () => {
    expect([200, 1, 0.5, 0.25].map(denominationLabel)).toEqual(['200', '1', '0.50', '0.25']);
  });
});

describe('the difference and what it needs', () => {
  it.each<[number, number, number, 'fazla' | 'eksik' | 'tam', boolean]>([
    [1000, 1000, 0, 'tam', false],
    [1000.01, 1000, 0.01, 'fazla', true],
    [999.99, 1000, -0.01, 'eksik', true],
    [0.3, 0.1 + 0.2, 0, 'tam', false],
  ])('%d counted against %d', (counted, expected, diff, word, reason) => {
    expect(overShort(counted, expected)).toBe(diff);
    expect(varianceWord(overShort(counted, expected))).toBe(word);
    expect(needsReason(overShort(counted, expected))).toBe(reason);
  });

  it.each<[number, number | null | undefined, boolean]>([
    [50, 50, false],
    [50.01, 50, true],
    [-50.01, 50, true],
    [-50, 50, false],
    [1000, 0, false],
    [1000, -5, false],
    [1000, undefined, false],
    [0.01, 0.005, true],
  ])('a difference of %d over a threshold of %j asks for a PIN: %j', (diff, threshold, pin) => {
    expect(overThreshold(diff, threshold)).toBe(pin);
  });

  it('shows a plus before a positive difference only', () => {
    expect([12.5, -12.5, 0].map(signedMoney)).toEqual(['+12,50 ₺', '-12,50 ₺', '0,00 ₺']);
  });
});

describe('closeArgs', () => {
  const form = (over: Partial<CloseForm> = {}): CloseForm => ({
    counted: 602,
    countedCard: null,
    countedMealCard: null,
    note: '',
    reason: '',
    pin: '',
    byDenomination: false,
    counts: emptyCounts(),
    ...over,
  });

  it('sends none for empty texts, terminals not counted and a typed count', () => {
    expect(closeArgs(form({ note: '   ', reason: '', pin: ' ' }))).toEqual({
      countedCash: 602,
      note: null,
      denominations: null,
      varianceReason: null,
      approverPin: null,
      countedCard: null,
      countedMealCard: null,
    });
  });

  it('trims the texts and sends the banknote pairs and the terminal totals', () => {
    const counts = emptyCounts();
    counts[0] = 3;
    counts[7] = 4;
    counts[3] = 0;
    expect(
      closeArgs(form({ note: ' akşam ', reason: ' bozuk para ', pin: ' 0420 ', byDenomination: true, counts, countedCard: 350.5, countedMealCard: 80 })),
    ).toEqual({
      countedCash: 602,
      note: 'akşam',
      denominations: [[200, 3], [0.5, 4]],
      varianceReason: 'bozuk para',
      approverPin: '0420',
      countedCard: 350.5,
      countedMealCard: 80,
    });
  });

  it.each<[number | null, number | null]>([
    [0, -62.4],
    [-0.01, null],
  ])('sends a typed terminal total of 0 or below zero as typed: %j, %j', (countedCard, countedMealCard) => {
    expect(closeArgs(form({ countedCard, countedMealCard }))).toMatchObject({ countedCard, countedMealCard });
  });
});

describe('closedToday (the tenant in Istanbul, today the 14th by its clock)', () => {
  const today = '2026-03-14';
  it.each<[string | null, boolean]>([
    ['2026-03-13T21:05:00.000000+00:00', true], // 00:05 on the 14th in Istanbul
    ['2026-03-13T20:30:00.000000+00:00', false], // 23:30 on the 13th
    ['2026-03-14T20:59:00.000000+00:00', true], // 23:59 on the 14th
    ['2026-03-14T21:00:00.000000+00:00', false], // the 15th has begun
    [null, false],
    ['dün', false],
  ])('%j', (closedAt, allowed) => {
    expect(closedToday(closedAt, today)).toBe(allowed);
  });

  it('is never allowed before today is known', () => {
    expect(closedToday('2026-03-13T21:05:00Z', null)).toBe(false);
  });
});

describe('cashToSettle', () => {
  const row = (business_id: number, cash_cents: number) => ({ business_id, name: `İşletme ${business_id}`, color: '#123456', cash_cents });
  it.each<[string, ReturnType<typeof row>[], number[]]>([
    ['another business holding cash', [row(1, 50000), row(2, 12000)], [2]],
    ['cash only in the first business', [row(1, 50000), row(2, 0)], []],
    ['a negative share is shown too', [row(1, 0), row(3, -500)], [3]],
  ])('%s', (_name, rows, ids) => {
    expect(cashToSettle(rows).map((r) => r.business_id)).toEqual(ids);
  });
});

describe('the pay-later orders a close leaves to collect', () => {
  const line = (n: number, sum: string) =>
    `Tahsil edilmemiş ${n} tezgah siparişi (${sum}) — Sıra ekranındaki ödenmemiş listesinde kalır, Z'de gösterilir.`;
  const cases: [string, DayReport | null, string | null][] = [
    ['none left', { unpaid_counter_count: 0, unpaid_counter_total: 0 }, null],
    ['a report stored before the count', { net_revenue: 500 }, null],
    ['no report', null, null],
    ['one order', { unpaid_counter_count: 1, unpaid_counter_total: 105 }, line(1, '105,00 ₺')],
    ['several, over a thousand', { unpaid_counter_count: 3, unpaid_counter_total: 1234.5 }, line(3, '1.234,50 ₺')],
    ['a count without its sum', { unpaid_counter_count: 2 }, line(2, '0,00 ₺')],
  ];
  it.each(cases)('%s', (_, report, expected) => {
    expect(unpaidCounterLine(report)).toBe(expected);
  });
});

describe('what the net takes off and what is still owed, as the Z names them', () => {
  const cross = (amount: number, is_tip = false, id = 1) => ({ id, item_name: 'x', is_cash: true, amount, is_tip });
  it.each([
    ['no cross-day refund', {}, 0],
    ['a sale refunded on a later day', { cross_day_refund_total: 30, cross_day_refunds: [cross(30)] }, 30],
    ['a tip paid back is no takings', { cross_day_refund_total: 35, cross_day_refunds: [cross(30), cross(5, true, 2)] }, 30],
    ['a report without the list counts its total', { cross_day_refund_total: 12.35 }, 12.35],
  ] as [string, DayReport, number][])('%s', (_, report, inNet) => {
    expect(crossDayInNet(report)).toBe(inNet);
  });

  it('gross less the refunds of the day and of closed days is the net', () => {
    const report: DayReport = {
      total_revenue: 936.5,
      refund_total: 160,
      net_revenue: 746.5,
      cross_day_refund_total: 30,
      cross_day_refunds: [cross(30)],
    };
    expect(936.5 - 160 - crossDayInNet(report)).toBe(report.net_revenue);
  });

  it.each([
    [{ unpaid_counter_count: 1, unpaid_counter_total: 55 }, '1 sipariş / 55,00 ₺'],
    [{ unpaid_counter_count: 0, unpaid_counter_total: 0 }, null],
    [{ net_revenue: 10 }, null],
  ] as [DayReport, string | null][])('owed of %j', (report, text) => {
    expect(unpaidOwed(report)).toBe(text);
  });
});
