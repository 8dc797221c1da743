import { describe, expect, it } from 'vitest';
import { compareTr, formatLira, formatQty, formatSignedQty, matchesQuery } from './format';
import {
  adjustDelta,
  canImport,
  isLow,
  previewCounts,
  rawText,
  stockFormOf,
  stockInputOf,
  stockFormValid,
  unitChoices,
  visibleStock,
  type ImportPreview,
  type StockItem,
} from './stock';

const item = (over: Partial<StockItem>): StockItem => ({
  local_id: 1,
  name: 'Süt',
  unit: 'lt',
  qty_on_hand: 0,
  low_threshold: null,
  unit_cost_cents: 0,
  ...over,
});

describe('isLow', () => {
  it.each([
    [5, 5, true],
    [5.01, 5, false],
    [0, 0, true],
    [-1, null, false],
    [3, undefined, false],
  ])('quantity %d with threshold %s → %s', (qty, threshold, low) => {
    expect(isLow({ qty_on_hand: qty, low_threshold: threshold as number | null })).toBe(low);
  });
});

describe('adjustDelta', () => {
  it.each([
    [1, -3, 3],
    [1, 2.5, 2.5],
    [-1, 3, -3],
    [-1, -3, -3],
    [1, 0, 0],
    [1, Number.NaN, 0],
  ] as const)('direction %d, typed %d → %d', (direction, typed, delta) => {
    expect(adjustDelta(direction, typed)).toBe(delta);
  });
});

describe('search and order', () => {
  it('finds in Turkish lower case on name or SKU', () => {
    expect(matchesQuery('İÇECEK', 'içecek dolabı')).toBe(true);
    expect(matchesQuery('ISIRGAN', 'ısırgan otu')).toBe(true);
    expect(matchesQuery('  sut-1  ', 'Süt', 'SUT-1L')).toBe(true);
    expect(matchesQuery('un', 'Süt', null)).toBe(false);
  });

  it('sorts by Turkish collation', () => {
    const items = ['Çay', 'Dondurma', 'Cacık', 'ıhlamur', 'İncir', 'Şeker', 'Su'].map((name, i) =>
      item({ local_id: i + 1, name }),
    );
    expect(visibleStock(items, '').map((i) => i.name)).toEqual(['Cacık', 'Çay', 'Dondurma', 'ıhlamur', 'İncir', 'Su', 'Şeker']);
    expect(compareTr('Çay', 'Cacık')).toBeGreaterThan(0);
  });
});

describe('item dialog', () => {
  it('fills a new item and an existing one', () => {
    expect(stockFormOf(null)).toEqual({ name: '', sku: '', unit: 'adet', qty: 0, threshold: null, cost: 0 });
    expect(stockFormOf(item({ sku: 'S-1', qty_on_hand: 4, low_threshold: 2, unit_cost_cents: 1250 }))).toEqual({
      name: 'Süt',
      sku: 'S-1',
      unit: 'lt',
      qty: 4,
      threshold: 2,
      cost: 12.5,
    });
  });

  it('needs a name and a quantity of at least 0', () => {
    expect(stockFormValid({ ...stockFormOf(null), name: '  ' })).toBe(false);
    expect(stockFormValid({ ...stockFormOf(null), name: 'Un', qty: -1 })).toBe(false);
    expect(stockFormValid({ ...stockFormOf(null), name: 'Un' })).toBe(true);
  });

  it('sends trimmed texts, no threshold unless set, and the cost in kuruş', () => {
    expect(stockInputOf({ name: ' Un ', sku: ' ', unit: ' ', qty: 2.5, threshold: null, cost: 12.5 })).toEqual({
      sku: null,
      name: 'Un',
      unit: 'adet',
      qty_on_hand: 2.5,
      low_threshold: null,
      unit_cost_cents: 1250,
    });
    expect(stockInputOf({ name: 'Un', sku: 'U1', unit: 'kg', qty: Number.NaN, threshold: 0, cost: 1.005 })).toMatchObject({
      sku: 'U1',
      qty_on_hand: 0,
      low_threshold: 0,
      unit_cost_cents: 101,
    });
  });

  it('offers an imported unit after the fixed ones', () => {
    expect(unitChoices('porsiyon')).toEqual(['adet', 'kg', 'gr', 'lt', 'ml', 'paket', 'kutu', 'porsiyon']);
    expect(unitChoices('kg')).toHaveLength(7);
  });
});

describe('formats', () => {
  it.each([
    [5, '5'],
    [2.5, '2,50'],
    [0.125, '0,13'],
  ])('quantity %d → %s', (q, text) => expect(formatQty(q)).toBe(text));

  it.each([
    [3, '+3'],
    [-0.875, '-0,875'],
    [0, '0'],
    [0.2, '+0,2'],
  ])('signed %d → %s', (q, text) => expect(formatSignedQty(q)).toBe(text));

  it('writes lira with the sign first', () => {
    expect(formatLira(1234.5)).toBe('₺1.234,50');
  });
});

describe('import preview', () => {
  const preview = (over: Partial<ImportPreview>): ImportPreview => ({
    rows: [
      { row_no: 2, action: 'create', resolved: "Yeni 'Un'", raw: { ad: 'Un', birim: 'kg' } },
      { row_no: 3, action: 'skip', resolved: 'HATA: ad boş olamaz', raw: { ad: '', birim: 'kg' } },
    ],
    errors: ['Satır 3: ad boş olamaz'],
    totals: { create: 1, update: 0, skip: 1 },
    ...over,
  });

  it('counts rows and shows the raw columns', () => {
    expect(previewCounts(preview({}))).toEqual({ valid: 1, invalid: 1 });
    expect(rawText({ ad: 'Un', birim: 'kg', miktar: null })).toBe('ad=Un · birim=kg · miktar=');
  });

  it('imports only a chosen file whose preview has no error, while nothing runs', () => {
    expect(canImport('/a.csv', preview({}), false)).toBe(false);
    expect(canImport('/a.csv', preview({ errors: [] }), false)).toBe(true);
    expect(canImport('/a.csv', preview({ errors: [] }), true)).toBe(false);
    expect(canImport(null, preview({ errors: [] }), false)).toBe(false);
    expect(canImport('/a.csv', null, false)).toBe(false);
  });
});
