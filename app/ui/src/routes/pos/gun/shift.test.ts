import { describe, expect, it } from 'vitest';
import type { DayRow } from './reconcile';
import { shiftFloatPreset, xReportRows, type ShiftRow, type XReport } from './shift';

const day: DayRow = { id: 1, z_no: 3, opened_at: '2026-03-14T06:00:00.000000+00:00', opening_float: 500 };
const shift = (id: number, over: Partial<ShiftRow>): ShiftRow => ({ id, opened_at: `2026-03-14T0${id}:00:00.000000+00:00`, opening_float: 0, ...over });

describe('shiftFloatPreset', () => {
  it.each<[string, ShiftRow[], DayRow | null, number]>([
    ['no shift yet: the day opened with', [], day, 500],
    ['no shift and no day', [], null, 0],
    ['the count of the only closed shift', [shift(1, { closed_at: '2026-03-14T10:00:00.000000+00:00', counted_cash: 812.5 })], day, 812.5],
    [
      'the shift closed last wins, whatever the list order',
      [
        shift(2, { closed_at: '2026-03-14T14:00:00.000000+00:00', counted_cash: 900 }),
        shift(1, { closed_at: '2026-03-14T10:00:00.000000+00:00', counted_cash: 700 }),
      ],
      day,
      900,
    ],
    [
      'an open shift and a closed one without a count are passed over',
      [
        shift(1, { closed_at: '2026-03-14T10:00:00.000000+00:00', counted_cash: 650 }),
        shift(2, { closed_at: '2026-03-14T12:00:00.000000+00:00', counted_cash: null }),
        shift(3, { closed_at: null }),
      ],
      day,
      650,
    ],
    ['a reopened day: the cash its close counted', [shift(1, { closed_at: '2026-03-14T10:00:00.000000+00:00', counted_cash: 650 })], { ...day, counted_cash: 562.35 }, 562.35],
    [
      'a reopened day whose first shift opened on that cash: the shift closed last',
      [shift(2, { opening_float: 562.35, closed_at: '2026-03-14T20:00:00.000000+00:00', counted_cash: 603.85 })],
      { ...day, counted_cash: 562.35 },
      603.85,
    ],
    ['a closed day is no reopened one', [], { ...day, closed_at: '2026-03-14T22:00:00.000000+00:00', counted_cash: 562.35 }, 500],
  ])('%s', (_name, shifts, d, preset) => {
    expect(shiftFloatPreset(shifts, d)).toBe(preset);
  });
});

describe('xReportRows', () => {
  const x = (over: Partial<XReport>): XReport => ({
    generated_at: '2026-03-14T12:00:00.000000+00:00',
    order_count: 4,
    opening_float: 500,
    cash_sales: 320,
    ar_cash: 0,
    cash_refunds: 20,
    cash_tips: 0,
    cash_moves: 0,
    expected_cash: 800,
    ...over,
  });

  it('leaves out tips and movements when both are 0', () => {
    expect(xReportRows(x({})).map((r) => r.label)).toEqual([
      'Açılış kasası',
      'Nakit satış',
      'Nakit cari tahsilat',
      'Nakit iade',
      'Beklenen kasa',
    ]);
  });

  it.each<[number, '−' | '+']>([
    [-45, '−'],
    [45, '+'],
  ])('shows the tips and a movement of %d with its sign before the absolute amount', (moves, sign) => {
    const rows = xReportRows(x({ cash_tips: 15, cash_moves: moves }));
    expect(rows.find((r) => r.label === 'Nakit bahşiş')).toMatchObject({ amount: 15, sign: '' });
    expect(rows.find((r) => r.label === 'Kasa hareketi (net)')).toMatchObject({ amount: 45, sign });
    expect(rows.find((r) => r.label === 'Nakit iade')).toMatchObject({ amount: 20, sign: '−' });
    expect(rows.at(-1)).toMatchObject({ label: 'Beklenen kasa', strong: true });
  });
});
