import { describe, expect, it } from 'vitest';
import {
  duplicateIds,
  formatMargin,
  marginPercent,
  MISSING_COST_WARNING,
  nextLineItem,
  plateCostCents,
  recipeValid,
  recipeWarning,
  salePriceCents,
  ZERO_PRICE_WARNING,
} from './recipe';

const items = [
  { local_id: 7, name: 'Kıyma', unit: 'kg', unit_cost_cents: 45000 },
  { local_id: 3, name: 'Lavaş', unit: 'adet', unit_cost_cents: 250 },
  { local_id: 9, name: 'Sumak', unit: 'gr', unit_cost_cents: 0 },
];
const line = (stock_item_id: number, qty_per_unit = 1) => ({ stock_item_id, qty_per_unit });

describe('adding lines', () => {
  it('takes the first unused item in list order, then repeats the first, then none', () => {
    let lines: ReturnType<typeof line>[] = [];
    const picked: number[] = [];
    for (let i = 0; i < 4; i++) {
      const next = nextLineItem(lines, items);
      picked.push(next);
      lines = [...lines, line(next)];
    }
    expect(picked).toEqual([7, 3, 9, 7]);
    expect(duplicateIds(lines)).toEqual(new Set([7]));
    expect(recipeValid(lines)).toBe(false);
    expect(nextLineItem([], [])).toBe(0);
  });
});

describe('recipeValid', () => {
  it.each([
    [[], true],
    [[line(7, 0.15), line(3, 1)], true],
    [[line(7, 0)], false],
    [[line(0, 1)], false],
    [[line(7, 1), line(7, 2)], false],
  ])('%j → %s', (lines, valid) => {
    expect(recipeValid(lines)).toBe(valid);
  });
});

describe('cost and margin', () => {
  it('rounds the plate cost to whole kuruş', () => {
    expect(plateCostCents([line(7, 0.15), line(3, 1)], items)).toBe(6750 + 250);
    expect(plateCostCents([line(7, 0.0333)], items)).toBe(1499);
  });

  it('takes the given price, else the menu price', () => {
    expect(salePriceCents(120, 90)).toBe(12000);
    expect(salePriceCents(0, 89.9)).toBe(8990);
    expect(salePriceCents(undefined, null)).toBe(0);
  });

  it.each([
    [12000, 7000, '41,7%'],
    [5000, 7000, '-40,0%'],
    [0, 7000, '—'],
  ])('sale %d, plate %d → %s', (sale, plate, text) => {
    expect(formatMargin(marginPercent(sale, plate))).toBe(text);
  });

  it('warns of a missing cost before a price of 0', () => {
    expect(recipeWarning([line(9, 5)], items, 0)).toBe(MISSING_COST_WARNING);
    expect(recipeWarning([line(7, 0.1)], items, 0)).toBe(ZERO_PRICE_WARNING);
    expect(recipeWarning([line(7, 0.1)], items, 12000)).toBeNull();
  });
});
