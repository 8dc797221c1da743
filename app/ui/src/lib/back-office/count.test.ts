import { describe, expect, it } from 'vitest';
import { countLinesToSend, countState, invalidEntriesText, parseCount, resultSummary } from './count';

describe('parseCount', () => {
  it.each([
    ['', { kind: 'empty' }],
    ['   ', { kind: 'empty' }],
    ['0', { kind: 'value', value: 0 }],
    ['0.125', { kind: 'value', value: 0.125 }],
    ['0,250', { kind: 'value', value: 0.25 }],
    ['.125', { kind: 'value', value: 0.125 }],
    ['-0.125', { kind: 'invalid' }],
    ['1.250', { kind: 'value', value: 1250 }],
    ['1,250', { kind: 'value', value: 1250 }],
    ['1,5', { kind: 'value', value: 1.5 }],
    ['1.5', { kind: 'value', value: 1.5 }],
    ['1.250,5', { kind: 'value', value: 1250.5 }],
    ['1 250', { kind: 'value', value: 1250 }],
    ['-2', { kind: 'invalid' }],
    ['abc', { kind: 'invalid' }],
    ['0x10', { kind: 'invalid' }],
    ['1e3', { kind: 'invalid' }],
  ])('%j → %j', (text, entry) => {
    expect(parseCount(text)).toEqual(entry);
  });
});

const items = [
  { local_id: 1, name: 'Süt', unit: 'lt', qty_on_hand: 0.1, unit_cost_cents: 0 },
  { local_id: 2, name: 'Un', unit: 'kg', qty_on_hand: 10, unit_cost_cents: 2000 },
  { local_id: 3, name: 'Şeker', unit: 'kg', qty_on_hand: 5, unit_cost_cents: 0 },
  { local_id: 4, name: 'Çay', unit: 'kg', qty_on_hand: 1, unit_cost_cents: 40000 },
];

describe('countState', () => {
  it('takes the difference to three decimals', () => {
    const state = countState(items, { 1: '0.3' });
    expect(state.lines.map((l) => l.diff)).toEqual([0.2]);
  });

  it('leaves empty entries out and lists unreadable ones', () => {
    const state = countState(items, { 1: '', 2: 'abc', 3: '5', 4: '-2' });
    expect(state.lines.map((l) => [l.item.name, l.diff])).toEqual([['Şeker', 0]]);
    expect(state.invalid.map((i) => i.name)).toEqual(['Un', 'Çay']);
    expect(invalidEntriesText(state.invalid)).toBe(
      '2 kalemde sayım değeri anlaşılamadı — kaydetmeden önce düzeltin (Un, Çay).',
    );
  });

  it('values shortfalls at the unit cost; an item without cost adds nothing', () => {
    expect(countState(items, { 2: '8,5', 4: '0.125' }).waste).toBeCloseTo(1.5 * 20 + 0.875 * 400, 9);
    expect(countState(items, { 3: '4' }).waste).toBe(0);
    expect(countState(items, { 2: '11' }).waste).toBe(0);
  });

  it('sends every counted line, a reason only for a shortfall', () => {
    const state = countState(items, { 2: '9', 3: '6', 4: '1' });
    expect(countLinesToSend(state, { 2: 'waste', 3: 'loss' })).toEqual([
      { stock_item_id: 2, counted_qty: 9, reason: 'waste' },
      { stock_item_id: 3, counted_qty: 6, reason: 'count_adjustment' },
      { stock_item_id: 4, counted_qty: 1, reason: 'count_adjustment' },
    ]);
  });
});

describe('resultSummary', () => {
  it('counts differing lines and adds the waste', () => {
    const summary = resultSummary([
      { stock_item_id: 1, system_qty: 2, counted_qty: 2, diff: 0, waste_cents: 0 },
      { stock_item_id: 2, system_qty: 10, counted_qty: 8.5, diff: -1.5, waste_cents: 3000 },
      { stock_item_id: 3, system_qty: 5, counted_qty: 6, diff: 1, waste_cents: 0 },
    ]);
    expect(summary.differing.map((l) => l.stock_item_id)).toEqual([2, 3]);
    expect(summary.totalWaste).toBe(30);
  });
});
