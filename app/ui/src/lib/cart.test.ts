import { describe, expect, it } from 'vitest';
import { cartSignature, modifierSignature, sameLine, type CartLine } from './cart';
import { formatDateTime } from './datetime';

const line = (over: Partial<CartLine> = {}): CartLine => ({
  menu_item_id: 7,
  name: 'Lahmacun',
  qty: 1,
  unit_price: 90,
  modifiers: [],
  ...over,
});

describe('modifierSignature', () => {
  it('ignores the order of the modifiers and reads a missing quantity as 1', () => {
    const a = modifierSignature([
      { name: 'Acılı', price_delta: 0 },
      { name: 'Ekstra peynir', price_delta: 15, qty: 2 },
    ]);
    const b = modifierSignature([
      { name: 'Ekstra peynir', price_delta: 15, qty: 2 },
      { name: 'Acılı', price_delta: 0, qty: 1 },
    ]);
    expect(a).toBe(b);
    expect(a).toBe('Acılı\u00000\u00001Ekstra peynir\u000015\u00002');
    expect(modifierSignature(null)).toBe('');
  });

  it('keeps name and price apart, so "a"+"1" and "a1" differ', () => {
    expect(modifierSignature([{ name: 'a', price_delta: 11 }])).not.toBe(modifierSignature([{ name: 'a1', price_delta: 1 }]));
  });
});

describe('sameLine', () => {
  it.each([
    ['an empty note and no note', line({ line_note: '' }), line({ line_note: null }), true],
    ['no course and course 1', line({ course: undefined }), line({ course: 1 }), true],
    ['no service type and dinein', line(), line({ service_type: 'dinein' }), true],
    ['another quantity', line({ qty: 1 }), line({ qty: 3 }), true],
    ['another business', line({ business_id: 1 }), line({ business_id: 2 }), true],
    ['modifiers in another order', line({ modifiers: [{ name: 'a', price_delta: 1 }, { name: 'b', price_delta: 2 }] }), line({ modifiers: [{ name: 'b', price_delta: 2 }, { name: 'a', price_delta: 1 }] }), true],
    ['free-text lines with null and absent item', line({ menu_item_id: null }), line({ menu_item_id: undefined }), true],
    ['another note', line({ line_note: 'soğansız' }), line(), false],
    ['another course', line({ course: 2 }), line(), false],
    ['take-away', line({ service_type: 'takeaway' }), line(), false],
    ['another price', line({ unit_price: 95 }), line(), false],
    ['another name', line({ name: 'Pide' }), line(), false],
    ['another item', line({ menu_item_id: 8 }), line(), false],
    ['another modifier quantity', line({ modifiers: [{ name: 'a', price_delta: 1, qty: 2 }] }), line({ modifiers: [{ name: 'a', price_delta: 1 }] }), false],
  ])('%s → %s', (_label, a, b, same) => {
    expect(sameLine(a, b)).toBe(same);
    expect(sameLine(b, a)).toBe(same);
  });
});

describe('cartSignature', () => {
  it('is the same for the same lines in another order', () => {
    const cart = [line(), line({ menu_item_id: null, name: 'Serbest', unit_price: 10, qty: 2 })];
    expect(cartSignature(cart)).toBe(cartSignature([...cart].reverse()));
    expect(cartSignature(cart)).toBe('7:1:90:dinein:|Serbest:2:10:dinein:');
  });

  it.each([
    ['quantity', line({ qty: 2 })],
    ['price', line({ unit_price: 91 })],
    ['service type', line({ service_type: 'takeaway' })],
    ['modifiers', line({ modifiers: [{ name: 'Acılı', price_delta: 0 }] })],
  ])('changes with the %s', (_label, changed) => {
    expect(cartSignature([changed])).not.toBe(cartSignature([line()]));
  });

  it('ignores what does not change the price: the note', () => {
    expect(cartSignature([line({ line_note: 'az pişmiş' })])).toBe(cartSignature([line()]));
  });
});

describe('formatDateTime', () => {
  // The tenant in Istanbul (UTC+3 all year), whatever zone the test runs in.
  it.each([
    ['2025-03-01T07:05:00Z', '01.03.2025 10:05'],
    ['2024-12-31T21:30:00+00:00', '01.01.2025 00:30'],
    ['2025-07-09T23:59:59.999+03:00', '09.07.2025 23:59'],
    ['', '-'],
    [null, '-'],
    [undefined, '-'],
    ['dün', 'dün'],
  ])('%j → %s', (timestamp, text) => {
    expect(formatDateTime(timestamp)).toBe(text);
  });
});
