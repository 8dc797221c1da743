import { get } from 'svelte/store';
import { beforeEach, describe, expect, it } from 'vitest';
import { clearCachedCalls } from '$lib/api/cache';
import type { CartLine } from '$lib/cart';
import { lineTotal } from '$lib/money';
import { installFakeHost, type FakeHost } from '$lib/testing/fake-host';
import {
  businessCode,
  businessColor,
  businessName,
  businessStore,
  businessTotals,
  defaultBusinessId,
  isDrinkCategory,
  lineBusinessIds,
  loadBusinesses,
  type Business,
  type BusinessState,
} from './business';

const biz = (id: number, sort_order: number, over: Partial<Business> = {}): Business => ({
  id,
  name: `İşletme ${id}`,
  short_code: `B${id}`,
  color: '#336699',
  is_active: true,
  sort_order,
  ...over,
});

const multi: BusinessState = { list: [biz(1, 2), biz(2, 1)], isMulti: true, loaded: true };
const single: BusinessState = { list: [biz(1, 1)], isMulti: false, loaded: true };

const food = (business_id: number | null, price = 100): CartLine => ({ name: 'Pide', qty: 1, unit_price: price, business_id });
const drink = (business_id: number | null, price = 30): CartLine => ({ name: 'Ayran', qty: 1, unit_price: price, business_id, is_drink: true });

describe('defaultBusinessId', () => {
  it.each([
    ['lowest order first', multi, 2],
    ['the id breaks a tie', { ...multi, list: [biz(5, 1), biz(3, 1)] }, 3],
    ['inactive ones are skipped', { ...multi, list: [biz(2, 0, { is_active: false }), biz(4, 9)] }, 4],
    ['1 without businesses', { list: [], isMulti: false, loaded: false }, 1],
  ])('%s', (_label, state, id) => {
    expect(defaultBusinessId(state)).toBe(id);
  });
});

describe('lineBusinessIds', () => {
  it.each([
    ['one business: own or default', single, [food(null), drink(5)], [1, 5]],
    ['drink follows the single food business', multi, [food(2), drink(1)], [2, 2]],
    ['drink keeps its own when food is spread', multi, [food(1), food(2), drink(1)], [1, 2, 1]],
    ['drink without business keeps the default when food is spread', multi, [food(1), food(2), drink(null)], [1, 2, 2]],
    ['only drinks go to the default', multi, [drink(1), drink(null)], [2, 2]],
    ['food without business counts as the default', multi, [food(null), drink(1)], [2, 2]],
  ])('%s', (_label, state, lines, ids) => {
    expect(lineBusinessIds(lines, state)).toEqual(ids);
  });
});

describe('businessTotals', () => {
  it('sums the routed amounts per business, by id', () => {
    const state: BusinessState = { ...multi, list: [...multi.list, biz(3, 3, { short_code: null, color: null })] };
    const lines = [food(3, 50), food(3, 25.5), drink(1, 30), food(9, 10)];
    expect(businessTotals(lines, lineTotal, state)).toEqual([
      { id: 1, code: 'B1', name: 'İşletme 1', color: '#336699', total: 30 },
      { id: 3, code: '?', name: 'İşletme 3', color: '#888888', total: 75.5 },
      { id: 9, code: '?', name: 'Atanmamış', color: '#888888', total: 10 },
    ]);
  });

  it('is empty with one business', () => {
    expect(businessTotals([food(1)], lineTotal, single)).toEqual([]);
  });
});

describe('business labels', () => {
  it('shows colour and code only on a device with several businesses', () => {
    expect([businessColor(1, multi), businessCode(1, multi)]).toEqual(['#336699', 'B1']);
    expect([businessColor(1, single), businessCode(1, single)]).toEqual([undefined, undefined]);
    expect(businessName(2, single)).toBe('Atanmamış');
    expect(businessName(null, multi)).toBe('Atanmamış');
    expect(businessName(2, multi)).toBe('İşletme 2');
  });

  it.each([
    ['İÇECEKLER', null, true],
    ['Soğuk Içecek', null, true],
    ['ICECEK', null, true],
    ['Meşrubat', null, true],
    ['mesrubatlar', null, true],
    ['Tatlılar', 'bar', true],
    ['Tatlılar', 'mutfak', false],
    [null, null, false],
  ])('isDrinkCategory(%j, %j) → %s', (name, station, drinkCategory) => {
    expect(isDrinkCategory(name, station)).toBe(drinkCategory);
  });
});

describe('loadBusinesses', () => {
  let host: FakeHost;
  beforeEach(() => {
    host = installFakeHost();
    clearCachedCalls();
    businessStore.set({ list: [], isMulti: false, loaded: false });
  });

  it('reads the active businesses and whether there are several', async () => {
    host.on('pos_business_list', () => [biz(1, 1), biz(2, 2, { is_active: false })]).on('pos_business_is_multi', () => true);
    await loadBusinesses();
    expect(get(businessStore)).toEqual({ list: [biz(1, 1)], isMulti: true, loaded: true });
    expect(host.callsOf('pos_business_list')[0].args).toEqual({ includeInactive: false });
  });

  it('a second caller waits for the read in flight, which is made once', async () => {
    let answer: (multi: boolean) => void = () => {};
    host.on('pos_business_list', () => [biz(1, 1), biz(2, 2)]).on('pos_business_is_multi', () => new Promise<boolean>((r) => (answer = r)));
    const first = loadBusinesses();
    let secondDone = false;
    const second = loadBusinesses().then(() => (secondDone = true));
    await Promise.resolve();
    expect(secondDone).toBe(false);
    answer(true);
    await Promise.all([first, second]);
    expect(get(businessStore).isMulti).toBe(true);
    expect(host.callsOf('pos_business_is_multi')).toHaveLength(1);
  });

  it('ignores a failure', async () => {
    host.on('pos_business_is_multi', () => {
      throw 'database is locked';
    });
    await loadBusinesses();
    expect(get(businessStore).loaded).toBe(false);
  });
});
