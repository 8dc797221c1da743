import { describe, expect, it } from 'vitest';
import type { MenuData, MenuItemView, MenuModifierGroup } from './menu';
import {
  boxMenuDrinks,
  buildMenuIndex,
  categoryTabStep,
  chooseOption,
  directLine,
  filterMenu,
  initialOptions,
  menuSections,
  optionsLine,
  optionsPrice,
  optionsProblem,
  parseImagePrefs,
  parseViewMode,
  pickerBody,
  productImageSrc,
  quickDrinks,
  quickInitial,
  quickLine,
  quickValid,
  setOptionCount,
  type QuickState,
} from './menu-picker';

const item = (id: number, name: string, over: Partial<MenuItemView> = {}): MenuItemView => ({
  id,
  category_id: 1,
  name,
  price: 10,
  is_available: true,
  sort_order: id,
  business_id: 1,
  is_box_menu: false,
  modifier_groups: [],
  ...over,
});

const menu: MenuData = {
  categories: [
    { id: 2, name: 'Tatlılar', station: 'dessert', sort_order: 2, is_active: true },
    { id: 1, name: 'Sıcak İçecekler', station: 'bar', sort_order: 1, is_active: true },
    { id: 3, name: 'Meşrubat', station: 'kitchen', sort_order: 3, is_active: true },
  ],
  items: [
    item(1, 'Çay'),
    item(2, 'Açık Çay'),
    item(3, 'Kahve'),
    item(4, 'ırmık helvası', { category_id: 2 }),
    item(5, 'Künefe', { category_id: 2, is_available: false }),
    item(6, 'Kola', { category_id: 3 }),
    item(7, 'Eski Pide', { category_id: 99 }),
  ],
};
const index = buildMenuIndex(menu.items);
const names = (list: MenuItemView[]) => list.map((i) => i.name);
const fixedId = () => 'satir-1';

describe('filtering', () => {
  it.each([
    ['"cay" finds Çay and Açık Çay', 'cay', null, ['Çay', 'Açık Çay']],
    ['"IRMIK" finds ırmık', 'IRMIK', null, ['ırmık helvası']],
    ['a search ignores the chosen category', 'kahve', 2, ['Kahve']],
    ['an unavailable product is never found', 'künefe', null, []],
    ['without a search, the category', '', 2, ['ırmık helvası']],
    ['blank text is no search', '   ', 3, ['Kola']],
  ])('%s', (_label, query, category, expected) => {
    expect(names(filterMenu(index, query, category))).toEqual(expected);
  });

  it('sections follow sort_order, leave out empty ones and end with "Diğer" for an unknown category', () => {
    expect(menuSections(menu).map((s) => [s.name, names(s.items)])).toEqual([
      ['Sıcak İçecekler', ['Çay', 'Açık Çay', 'Kahve']],
      ['Tatlılar', ['ırmık helvası']],
      ['Meşrubat', ['Kola']],
      ['Diğer', ['Eski Pide']],
    ]);
  });

  it.each([
    ['no products at all', { categories: [], items: [] }, '', null, { kind: 'no-products' }],
    ['a search that finds nothing', menu, 'lahmacun', null, { kind: 'empty', text: 'Eşleşen ürün yok.' }],
    ['an empty category', { ...menu, items: [item(5, 'Künefe', { category_id: 2, is_available: false })] }, '', 2, { kind: 'empty', text: 'Bu kategoride ürün yok.' }],
  ])('body: %s', (_label, data, query, category, expected) => {
    expect(pickerBody(data as MenuData, buildMenuIndex((data as MenuData).items), query, category)).toEqual(expected);
  });

  it.each([
    ['ArrowRight', 3, 0],
    ['ArrowLeft', 0, 3],
    ['Home', 2, 0],
    ['End', 1, 3],
    ['a', 1, null],
  ])('category bar %s from %i → %s', (key, from, to) => {
    expect(categoryTabStep(4, from, key)).toBe(to);
  });
});

describe('options dialog', () => {
  const group = (over: Partial<MenuModifierGroup>): MenuModifierGroup => ({
    id: 10,
    name: 'Seçim',
    type: 'multi',
    is_required: false,
    min_select: 0,
    max_select: 0,
    options: [
      { id: 101, name: 'Acılı', price_delta: 0, is_default: false, max_qty: 5 },
      { id: 102, name: 'Kaşarlı', price_delta: 15, is_default: false, max_qty: 5 },
      { id: 103, name: 'Soğanlı', price_delta: 5, is_default: false, max_qty: 5 },
    ],
    ...over,
  });
  const withGroup = (g: MenuModifierGroup, over: Partial<MenuItemView> = {}) =>
    item(20, 'Adana Dürüm', { price: 150, category_id: 2, modifier_groups: [g], ...over });

  it.each([
    ['required, min_select 0, none chosen', group({ is_required: true }), [], 'Zorunlu seçimleri tamamlayın.'],
    ['required, min_select 0, one chosen', group({ is_required: true }), [101], null],
    ['optional, min_select 2, one chosen', group({ min_select: 2 }), [101], 'Zorunlu seçimleri tamamlayın.'],
    ['optional, min_select 2, two chosen', group({ min_select: 2 }), [101, 102], null],
    ['optional, nothing chosen', group({}), [], null],
  ])('%s → %s', (_label, g, picks, problem) => {
    const dish = withGroup(g);
    let state = initialOptions(dish, 'dinein');
    for (const id of picks) state = chooseOption(state, g, id);
    expect(optionsProblem(dish, state, [])).toBe(problem);
  });

  it('a third choice of a multi group at max_select 2 is ignored; a single group replaces', () => {
    const multi = group({ max_select: 2 });
    let state = initialOptions(withGroup(multi), 'dinein');
    for (const id of [101, 102, 103]) state = chooseOption(state, multi, id);
    expect(state.chosen[10]).toEqual([101, 102]);
    const single = group({ type: 'single' });
    state = chooseOption(chooseOption(initialOptions(withGroup(single), 'dinein'), single, 101), single, 103);
    expect(state.chosen[10]).toEqual([103]);
  });

  it('a box menu with drinks needs one; without drinks it goes alone', () => {
    const box = item(30, 'Dürüm Menü', { is_box_menu: true, category_id: 2 });
    const state = initialOptions(box, 'dinein');
    const drinks = boxMenuDrinks(menu);
    expect(names(drinks)).toEqual(['Çay', 'Açık Çay', 'Kahve', 'Kola']);
    expect(optionsProblem(box, state, drinks)).toBe('İçecek seçimi zorunludur.');
    expect(optionsProblem(box, state, [])).toBeNull();
    const line = optionsLine(box, { ...state, drinkId: 6, note: '  az pişmiş ', serviceType: 'paket' }, drinks, {
      menu,
      serviceType: 'dinein',
      newId: fixedId,
    });
    expect(line).toMatchObject({
      modifiers: [{ name: 'Yanında: Kola', price_delta: 0, menu_item_id: 6 }],
      line_note: 'az pişmiş',
      service_type: 'paket',
      station: 'dessert',
      is_drink: false,
    });
  });

  it('a "qty" option counted 3 at 5 adds 15 to the live price and goes out with qty 3', () => {
    const extras = group({ type: 'qty', options: [{ id: 201, name: 'Ekstra lavaş', price_delta: 5, is_default: false, max_qty: 4 }] });
    const dish = withGroup(extras);
    let state = setOptionCount(initialOptions(dish, 'dinein'), extras.options[0], 3);
    expect(optionsPrice(dish, state)).toBe(165);
    expect(optionsPrice(dish, { ...state, qty: 2 })).toBe(330);
    expect(optionsLine(dish, state, [], { menu, serviceType: 'dinein', newId: fixedId })?.modifiers).toEqual([
      { name: 'Ekstra lavaş', price_delta: 5, id: 201, qty: 3 },
    ]);
    state = setOptionCount(state, extras.options[0], 9);
    expect(state.counts[201]).toBe(4);
  });

  it('a plain product becomes a line at once with its category station and drink mark', () => {
    expect(directLine(menu.items[0], { menu, serviceType: 'paket', newId: fixedId })).toEqual({
      temp_id: 'satir-1',
      menu_item_id: 1,
      name: 'Çay',
      qty: 1,
      unit_price: 10,
      modifiers: [],
      line_note: null,
      station: 'bar',
      service_type: 'paket',
      business_id: 1,
      is_drink: true,
    });
    expect(directLine(item(30, 'Menü', { is_box_menu: true }), { menu, serviceType: 'dinein' })).toBeNull();
  });
});

describe('quick product', () => {
  const valid: QuickState = { ...quickInitial(true), name: 'Açık Çay', price: 12, businessId: 2 };
  const ctx = { multiBusiness: true, drinks: [] };

  it.each([
    ['no name', { name: '  ' }],
    ['price 0', { price: 0 }],
    ['qty 0', { qty: 0 }],
    ['no business with two', { businessId: null }],
  ])('%s → invalid', (_label, over) => {
    expect(quickValid(valid, ctx)).toBe(true);
    expect(quickValid({ ...valid, ...over }, ctx)).toBe(false);
  });

  it('with cap_discount off nothing is added', () => {
    const on = quickLine(valid, { ...ctx, capDiscount: true, serviceType: 'dinein', newId: fixedId });
    expect(on).toMatchObject({ menu_item_id: null, name: 'Açık Çay', unit_price: 12, business_id: 2, station: 'kitchen' });
    expect(quickLine(valid, { ...ctx, capDiscount: false, serviceType: 'dinein' })).toBeNull();
  });

  it('drinks come only from categories named "içecek": "Meşrubat" does not count', () => {
    expect(names(quickDrinks(menu))).toEqual(['Çay', 'Açık Çay', 'Kahve']);
    expect(quickInitial(false).businessId).toBe(1);
  });
});

describe('preferences and images', () => {
  it.each([
    ['missing', null, { showProductImages: true, tileDensity: 'comfortable' }],
    ['not JSON', '{', { showProductImages: true, tileDensity: 'comfortable' }],
    ['no boolean', '{"showProductImages":"evet","tileDensity":"compact"}', { showProductImages: true, tileDensity: 'comfortable' }],
    ['another density', '{"showProductImages":false,"tileDensity":"dev"}', { showProductImages: true, tileDensity: 'comfortable' }],
    ['valid', '{"showProductImages":false,"tileDensity":"compact"}', { showProductImages: false, tileDensity: 'compact' }],
  ])('image preferences %s', (_label, text, expected) => {
    expect(parseImagePrefs(text)).toEqual(expected);
  });

  it('view mode is "list" or else "grid"', () => {
    expect([parseViewMode('list'), parseViewMode('tablo'), parseViewMode(null)]).toEqual(['list', 'grid', 'grid']);
  });

  it('an image comes from the download cache, else the stored file, through the host; a plain browser uses the remote one', () => {
    const convert = (p: string) => `asset:${p}`;
    const product = { id: 4, image_local: '/c/4-eski.jpg', image_url: 'https://cdn.ornek/4.jpg' };
    expect(productImageSrc(product, new Map([[4, '/c/4.jpg']]), convert)).toBe('asset:/c/4.jpg');
    expect(productImageSrc(product, new Map(), convert)).toBe('asset:/c/4-eski.jpg');
    expect(productImageSrc({ ...product, image_local: null }, new Map(), convert)).toBeNull();
    expect(productImageSrc(product, new Map(), null)).toBe('https://cdn.ornek/4.jpg');
  });
});
