import { describe, expect, it } from 'vitest';
import { IdempotencyKeeper } from './idempotency';
import type { SaleLine } from './menu';
import {
  consumptionItems,
  countsByStaff,
  dailyQuota,
  daysBetween,
  quotaLine,
  rangeNote,
  rangeRefusal,
} from './off-revenue';

const line = (over: Partial<SaleLine> = {}): SaleLine => ({
  temp_id: 't1',
  menu_item_id: 4,
  name: 'Mercimek Çorbası',
  qty: 2,
  unit_price: 60,
  modifiers: [],
  line_note: null,
  station: 'kitchen',
  business_id: null,
  ...over,
});

describe('the quota line', () => {
  const counts = countsByStaff([
    { staffId: 3, name: 'Ayşe', count: 2, total: 180 },
    { staffId: 0, name: null, count: 5, total: 400 },
  ]);

  it.each<[number, number | null, string | null]>([
    [2, 3, 'Kota aşımı: bu kişi bugün 2 kez tüketti (kota 2).'],
    [3, 3, null],
    [1, 3, 'Kota aşımı: bu kişi bugün 2 kez tüketti (kota 1).'],
    [0, 3, null],
    [2, null, null],
    [2, 9, null],
  ])('quota %d, beneficiary %s', (quota, who, text) => {
    expect(quotaLine(quota, who, counts)).toBe(text);
  });

  it.each<[unknown, number]>([
    [2, 2],
    [2.9, 2],
    ['3', 3],
    [-1, 0],
    [null, 0],
    [undefined, 0],
    ['çok', 0],
  ])('the setting %j is a quota of %d', (value, quota) => {
    expect(dailyQuota(value)).toBe(quota);
  });
});

describe('the report range', () => {
  it.each<[string, string, number, string | null]>([
    ['2026-01-01', '2026-04-01', 90, null],
    ['2026-01-01', '2026-04-02', 91, 'Geniş aralık (91 gün) — sorgu yavaş olabilir.'],
    ['2026-03-14', '2026-03-14', 0, null],
    ['2025-12-31', '2026-03-31', 90, null],
  ])('%s to %s spans %d days', (from, to, days, note) => {
    expect(daysBetween(from, to)).toBe(days);
    expect(rangeNote(from, to)).toBe(note);
  });

  it('refuses a start after its end and nothing else', () => {
    expect(rangeRefusal('2026-03-15', '2026-03-14')).toBe('Başlangıç tarihi bitiş tarihinden sonra olamaz.');
    expect(rangeRefusal('2026-03-14', '2026-03-14')).toBeNull();
  });
});

describe('the record', () => {
  it('sends exactly the order line keys, eaten in by default', () => {
    const mods = [{ name: 'Limon', price_delta: 0, qty: 1, id: 7 }];
    const extra = { temp_id: 'x', is_drink: false } as Partial<SaleLine>;
    expect(consumptionItems([line({ modifiers: mods, ...extra })])).toEqual([
      {
        menu_item_id: 4,
        name: 'Mercimek Çorbası',
        qty: 2,
        unit_price: 60,
        modifiers: [{ name: 'Limon', price_delta: 0, qty: 1, id: 7, menu_item_id: null }],
        line_note: null,
        station: 'kitchen',
        service_type: 'dinein',
      },
    ]);
    expect(consumptionItems([line({ service_type: 'paket' })])[0].service_type).toBe('paket');
  });

  it('keys a meal by its cart, beneficiary, note and PIN', () => {
    let n = 0;
    const keeper = new IdempotencyKeeper(() => `k${++n}`);
    const meal = (lines: SaleLine[], who: number | null = null) => ({
      note: null,
      items: consumptionItems(lines),
      beneficiary_staff_id: who,
      approver_pin: null,
    });
    const first = keeper.keyFor(meal([line()]));
    expect(keeper.keyFor(meal([line({ temp_id: 'another' })]))).toBe(first);
    expect(keeper.keyFor(meal([line({ qty: 3 })]))).not.toBe(first);
    expect(keeper.keyFor(meal([line()], 3))).not.toBe(first);
    keeper.settle();
    expect(keeper.keyFor(meal([line()]))).not.toBe(first);
  });
});
