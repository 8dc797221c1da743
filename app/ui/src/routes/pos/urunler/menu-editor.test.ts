import { describe, expect, it } from 'vitest';
import {
  itemsOf,
  listTitle,
  newProductForm,
  productFormOf,
  productInputOf,
  productValid,
  syncAge,
  withoutCategory,
  type Menu,
  type MenuItem,
} from './menu-editor';

const NOW = Date.parse('2026-03-14T12:00:00Z');
const ago = (seconds: number) => new Date(NOW - seconds * 1000).toISOString();

describe('syncAge', () => {
  it.each([
    [null, 'hiç senkronlanmadı'],
    ['dün', 'hiç senkronlanmadı'],
    [ago(59), 'az önce'],
    [ago(60), '1 dk önce'],
    [ago(59 * 60 + 59), '59 dk önce'],
    [ago(61 * 60), '1 sa önce'],
    [ago(23 * 3600 + 3599), '23 sa önce'],
    [ago(2 * 86400 + 5), '2 gün önce'],
  ])('%s → %s', (at, text) => {
    expect(syncAge(at, NOW)).toBe(text);
  });
});

const item = (over: Partial<MenuItem>): MenuItem => ({
  id: 1,
  category_id: 1,
  name: 'Ayran',
  price: 25,
  is_available: true,
  sort_order: 0,
  is_box_menu: false,
  no_solo_ticket: false,
  business_id: 1,
  cost_cents: 0,
  ...over,
});

const menu: Menu = {
  categories: [
    { id: 1, name: 'İçecekler', station: 'bar', sort_order: 1, is_active: true },
    { id: 2, name: 'Tatlılar', station: 'dessert', sort_order: 0, is_active: true },
  ],
  items: [
    item({ id: 3, category_id: 1, sort_order: 2 }),
    item({ id: 1, category_id: 1, sort_order: 2 }),
    item({ id: 2, category_id: 2, sort_order: 0 }),
    item({ id: 4, category_id: null, sort_order: 5 }),
  ],
  synced_at: null,
};

describe('filters', () => {
  it('lists by order then id, and gathers products without a category', () => {
    expect(itemsOf(menu, 'all').map((i) => i.id)).toEqual([2, 1, 3, 4]);
    expect(itemsOf(menu, 1).map((i) => i.id)).toEqual([1, 3]);
    expect(itemsOf(menu, null).map((i) => i.id)).toEqual([4]);
    expect([listTitle('all', menu.categories), listTitle(null, menu.categories), listTitle(2, menu.categories)]).toEqual([
      'Tüm Ürünler',
      'Kategorisiz',
      'Tatlılar',
    ]);
  });

  it('moves a deleted category’s products to "Kategorisiz" and the filter back to all', () => {
    const after = withoutCategory(menu, 1, 1);
    expect(after.filter).toBe('all');
    expect(after.menu.categories.map((c) => c.id)).toEqual([2]);
    expect(itemsOf(after.menu, null).map((i) => i.id)).toEqual([1, 3, 4]);
    expect(withoutCategory(menu, 1, 2).filter).toBe(2);
  });
});

describe('product dialog', () => {
  it('preselects the filtered category, none for "all"', () => {
    expect(newProductForm(2, false).category_id).toBe(2);
    expect(newProductForm('all', false).category_id).toBeNull();
    expect(newProductForm(null, false).category_id).toBeNull();
  });

  it('needs a name, a price of at least 0, a category and, with several businesses, a business', () => {
    const form = { ...newProductForm('all', true), name: 'Künefe' };
    expect(productValid(form, true)).toBe(false);
    expect(productValid({ ...form, category_id: 2 }, true)).toBe(false);
    expect(productValid({ ...form, category_id: 2, business_id: 3 }, true)).toBe(true);
    expect(productValid({ ...newProductForm(2, false), name: ' ' }, false)).toBe(false);
    expect(productValid({ ...newProductForm(2, false), name: 'Su', price: -1 }, false)).toBe(false);
  });

  it('sends business 1 with one business, and a cost only above 0', () => {
    const one = productInputOf({ ...newProductForm(2, false), name: ' Su ', sort_order: '3.7', cost: -2 }, false);
    expect(one).toEqual({
      category_id: 2,
      name: 'Su',
      price: 0,
      is_available: true,
      sort_order: 3,
      is_box_menu: false,
      no_solo_ticket: false,
      business_id: 1,
      cost_cents: 0,
    });
    const multi = productInputOf({ ...newProductForm(2, true), name: 'Su', business_id: 4, cost: '12,5', sort_order: 'x' }, true);
    expect(multi).toMatchObject({ business_id: 4, cost_cents: 1250, sort_order: 0 });
    expect(productFormOf(item({ cost_cents: 990 })).cost).toBe(9.9);
  });
});
