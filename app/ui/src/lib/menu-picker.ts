// What the menu picker decides: which products show, in which sections, what a product's options dialog
// and the free-text product make of a choice, and the display preferences kept on the device.
import { round2 } from './money';
import { isDrinkCategory } from './stores/business';
import { foldTr, lowerTr } from './text';
import { newIdempotencyKey } from './idempotency';
import type {
  MenuCategory,
  MenuData,
  MenuItemView,
  MenuModifierGroup,
  MenuOption,
  SaleLine,
  SelectedModifier,
  ServiceType,
} from './menu';

// ---- filtering ----------------------------------------------------------------------------------------------

/** The products with their names folded once, so that a keystroke folds only the query. */
export interface MenuIndex {
  items: readonly MenuItemView[];
  folded: readonly string[];
}

export function buildMenuIndex(items: readonly MenuItemView[]): MenuIndex {
  return { items, folded: items.map((item) => foldTr(item.name)) };
}

/** The search text as it is compared; empty when there is nothing to search for. */
export function searchKey(query: string): string {
  return foldTr(query.trim());
}

/**
 * The available products that a search or a category leaves. A search ignores the category: staff who type
 * a name want the product wherever it is filed.
 */
export function filterMenu(index: MenuIndex, query: string, categoryId: number | null): MenuItemView[] {
  const key = searchKey(query);
  const { items, folded } = index;
  const out: MenuItemView[] = [];
  if (key !== '') {
    for (let i = 0; i < items.length; i++) {
      if (items[i].is_available && folded[i].includes(key)) out.push(items[i]);
    }
    return out;
  }
  for (const item of items) {
    if (item.is_available && (categoryId === null || item.category_id === categoryId)) out.push(item);
  }
  return out;
}

const bySortOrder = <T extends { sort_order: number }>(list: readonly T[]): T[] =>
  [...list].sort((a, b) => a.sort_order - b.sort_order);

/** The categories staff can choose, in their order. */
export function activeCategories(categories: readonly MenuCategory[]): MenuCategory[] {
  return bySortOrder(categories.filter((c) => c.is_active !== false));
}

export interface MenuSection {
  /** The category, or null for the products of no known category. */
  id: number | null;
  name: string;
  items: MenuItemView[];
}

export const OTHER_SECTION = 'Diğer';

/** The whole menu by category; products of a missing or deleted category come last under "Diğer". */
export function menuSections(menu: MenuData): MenuSection[] {
  const available = menu.items.filter((item) => item.is_available);
  const known = new Set(menu.categories.map((c) => c.id));
  const sections: MenuSection[] = [];
  for (const category of activeCategories(menu.categories)) {
    const items = bySortOrder(available.filter((item) => item.category_id === category.id));
    if (items.length > 0) sections.push({ id: category.id, name: category.name, items });
  }
  const other = bySortOrder(available.filter((item) => item.category_id === null || !known.has(item.category_id)));
  if (other.length > 0) sections.push({ id: null, name: OTHER_SECTION, items: other });
  return sections;
}

export type PickerBody =
  | { kind: 'no-products' }
  | { kind: 'sections'; sections: MenuSection[] }
  | { kind: 'empty'; text: string }
  | { kind: 'items'; items: MenuItemView[] };

export function pickerBody(menu: MenuData, index: MenuIndex, query: string, categoryId: number | null): PickerBody {
  if (menu.items.length === 0) return { kind: 'no-products' };
  const searching = searchKey(query) !== '';
  if (!searching && categoryId === null) {
    const sections = menuSections(menu);
    if (sections.length > 0) return { kind: 'sections', sections };
  }
  const items = filterMenu(index, query, categoryId);
  if (items.length === 0) return { kind: 'empty', text: searching ? 'Eşleşen ürün yok.' : 'Bu kategoride ürün yok.' };
  return { kind: 'items', items };
}

/** Where the arrow keys, Home and End take the choice in the category bar; the arrows wrap around. */
export function categoryTabStep(count: number, current: number, key: string): number | null {
  if (count <= 0) return null;
  switch (key) {
    case 'ArrowRight':
      return (current + 1) % count;
    case 'ArrowLeft':
      return (current - 1 + count) % count;
    case 'Home':
      return 0;
    case 'End':
      return count - 1;
    default:
      return null;
  }
}

export type StationKind = 'kitchen' | 'bar' | 'dessert' | 'other';

export function stationKind(station: string | null | undefined): StationKind {
  if (station === 'kitchen' || station === 'bar' || station === 'dessert') return station;
  return 'other';
}

// ---- choosing a product -------------------------------------------------------------------------------------

export interface LineContext {
  menu: MenuData;
  serviceType: ServiceType;
  /** A fresh line id; tests pass their own. */
  newId?: () => string;
}

function categoryOf(menu: MenuData, item: MenuItemView): MenuCategory | undefined {
  return menu.categories.find((c) => c.id === item.category_id);
}

export function hasOptions(item: MenuItemView): boolean {
  return item.is_box_menu || (item.modifier_groups?.length ?? 0) > 0;
}

/** A product as a plain line: one piece, no options, no note. */
export function baseLine(item: MenuItemView, ctx: LineContext): SaleLine {
  const category = categoryOf(ctx.menu, item);
  return {
    temp_id: (ctx.newId ?? newIdempotencyKey)(),
    menu_item_id: item.id,
    name: item.name,
    qty: 1,
    unit_price: item.price,
    modifiers: [],
    line_note: null,
    station: category?.station || 'kitchen',
    service_type: ctx.serviceType,
    business_id: item.business_id,
    is_drink: isDrinkCategory(category?.name, category?.station),
  };
}

/** The line a product without options becomes at once; null when it needs its options dialog. */
export function directLine(item: MenuItemView, ctx: LineContext): SaleLine | null {
  return hasOptions(item) ? null : baseLine(item, ctx);
}

// ---- options dialog -----------------------------------------------------------------------------------------

export interface OptionsState {
  qty: number;
  note: string;
  serviceType: ServiceType;
  drinkId: number | null;
  /** Count of each option of a "qty" group, by option id. */
  counts: Record<number, number>;
  /** Chosen option ids of the other groups, by group id. */
  chosen: Record<number, number[]>;
}

const groupsOf = (item: MenuItemView): MenuModifierGroup[] => item.modifier_groups ?? [];

export function initialOptions(item: MenuItemView, serviceType: ServiceType): OptionsState {
  const counts: Record<number, number> = {};
  const chosen: Record<number, number[]> = {};
  for (const group of groupsOf(item)) {
    if (group.type === 'qty') {
      for (const option of group.options) counts[option.id] = option.is_default ? 1 : 0;
    } else {
      const defaults = group.options.filter((o) => o.is_default).map((o) => o.id);
      chosen[group.id] = group.type === 'single' ? defaults.slice(0, 1) : defaults;
    }
  }
  return { qty: 1, note: '', serviceType, drinkId: null, counts, chosen };
}

/** A single group replaces its choice; a multi group toggles, ignoring a choice past `max_select`. */
export function chooseOption(state: OptionsState, group: MenuModifierGroup, optionId: number): OptionsState {
  const current = state.chosen[group.id] ?? [];
  let next: number[];
  if (group.type === 'single') {
    next = [optionId];
  } else if (current.includes(optionId)) {
    next = current.filter((id) => id !== optionId);
  } else if (group.max_select > 0 && current.length >= group.max_select) {
    return state;
  } else {
    next = [...current, optionId];
  }
  return { ...state, chosen: { ...state.chosen, [group.id]: next } };
}

export function setOptionCount(state: OptionsState, option: MenuOption, count: number): OptionsState {
  const bounded = Math.max(0, Math.min(option.max_qty, Math.round(count)));
  return { ...state, counts: { ...state.counts, [option.id]: bounded } };
}

export function groupCount(state: OptionsState, group: MenuModifierGroup): number {
  if (group.type === 'qty') return group.options.reduce((sum, o) => sum + (state.counts[o.id] ?? 0), 0);
  return (state.chosen[group.id] ?? []).length;
}

/** How many choices a group needs: a required group at least one, and never fewer than its minimum. */
export function groupNeeds(group: MenuModifierGroup): number {
  const min = Math.max(0, group.min_select || 0);
  return group.is_required ? Math.max(1, min) : min;
}

/** The products a box menu offers as its free drink. */
export function boxMenuDrinks(menu: MenuData): MenuItemView[] {
  const drinkCategories = new Set(
    menu.categories.filter((c) => isDrinkCategory(c.name, c.station)).map((c) => c.id),
  );
  return menu.items.filter((item) => item.is_available && item.category_id !== null && drinkCategories.has(item.category_id));
}

export const DRINK_REQUIRED = 'İçecek seçimi zorunludur.';
export const CHOICES_REQUIRED = 'Zorunlu seçimleri tamamlayın.';

/** Null when the choice can go into the cart, else the hint that says what is missing. */
export function optionsProblem(item: MenuItemView, state: OptionsState, drinks: readonly MenuItemView[]): string | null {
  if (item.is_box_menu && drinks.length > 0 && state.drinkId === null) return DRINK_REQUIRED;
  for (const group of groupsOf(item)) {
    if (groupCount(state, group) < groupNeeds(group)) return CHOICES_REQUIRED;
  }
  return null;
}

function chosenModifiers(item: MenuItemView, state: OptionsState): SelectedModifier[] {
  const out: SelectedModifier[] = [];
  for (const group of groupsOf(item)) {
    if (group.type === 'qty') {
      for (const option of group.options) {
        const count = state.counts[option.id] ?? 0;
        if (count > 0) out.push({ name: option.name, price_delta: option.price_delta, id: option.id, qty: count });
      }
    } else {
      const chosen = state.chosen[group.id] ?? [];
      for (const option of group.options) {
        if (chosen.includes(option.id)) out.push({ name: option.name, price_delta: option.price_delta, id: option.id });
      }
    }
  }
  return out;
}

/** The live price on the dialog's button: the price with every chosen option, times the quantity. */
export function optionsPrice(item: MenuItemView, state: OptionsState): number {
  const extras = chosenModifiers(item, state).reduce((sum, m) => sum + m.price_delta * (m.qty ?? 1), 0);
  return round2((item.price + extras) * state.qty);
}

export const DRINK_PREFIX = 'Yanında: ';

export function optionsLine(
  item: MenuItemView,
  state: OptionsState,
  drinks: readonly MenuItemView[],
  ctx: LineContext,
): SaleLine | null {
  if (optionsProblem(item, state, drinks) !== null) return null;
  const modifiers = chosenModifiers(item, state);
  const drink = item.is_box_menu ? drinks.find((d) => d.id === state.drinkId) : undefined;
  if (drink) modifiers.push({ name: DRINK_PREFIX + drink.name, price_delta: 0, menu_item_id: drink.id });
  const note = state.note.trim();
  return {
    ...baseLine(item, ctx),
    qty: state.qty,
    modifiers,
    line_note: note === '' ? null : note,
    service_type: state.serviceType,
  };
}

// ---- quick product ------------------------------------------------------------------------------------------

export type QuickStation = 'kitchen' | 'bar' | 'dessert';

export interface QuickState {
  name: string;
  price: number;
  qty: number;
  station: QuickStation;
  boxMenu: boolean;
  drinkId: number | null;
  businessId: number | null;
}

export function quickInitial(multiBusiness: boolean): QuickState {
  return { name: '', price: 0, qty: 1, station: 'kitchen', boxMenu: false, drinkId: null, businessId: multiBusiness ? null : 1 };
}

/** The free-text product's drinks: only categories whose name holds "içecek" (a "Meşrubat" shelf does not count). */
export function quickDrinks(menu: MenuData): MenuItemView[] {
  const ids = new Set(menu.categories.filter((c) => lowerTr(c.name).includes('içecek')).map((c) => c.id));
  return menu.items.filter((item) => item.is_available && item.category_id !== null && ids.has(item.category_id));
}

export interface QuickContext {
  multiBusiness: boolean;
  drinks: readonly MenuItemView[];
}

export function quickValid(state: QuickState, ctx: QuickContext): boolean {
  if (state.name.trim() === '' || !(state.price > 0) || !(state.qty > 0)) return false;
  if (state.boxMenu && ctx.drinks.length > 0 && state.drinkId === null) return false;
  if (ctx.multiBusiness && state.businessId === null) return false;
  return true;
}

/**
 * The free-text line, or null when it cannot be added: a free price is a discount in disguise, so without the
 * discount capability nothing is added.
 */
export function quickLine(
  state: QuickState,
  ctx: QuickContext & { capDiscount: boolean; serviceType: ServiceType; newId?: () => string },
): SaleLine | null {
  if (!ctx.capDiscount || !quickValid(state, ctx)) return null;
  const drink = state.boxMenu ? ctx.drinks.find((d) => d.id === state.drinkId) : undefined;
  return {
    temp_id: (ctx.newId ?? newIdempotencyKey)(),
    menu_item_id: null,
    name: state.name.trim(),
    qty: state.qty,
    unit_price: state.price,
    modifiers: drink ? [{ name: DRINK_PREFIX + drink.name, price_delta: 0 }] : [],
    line_note: null,
    station: state.station,
    service_type: ctx.serviceType,
    business_id: ctx.multiBusiness ? state.businessId : 1,
  };
}

// ---- preferences kept on the device ---------------------------------------------------------------------------

export const IMAGE_PREFS_KEY = 'dnv.pos.imagePrefs.v1';
export const VIEW_MODE_KEY = 'pos_menu_view_mode';

export type TileDensity = 'comfortable' | 'compact';

export interface ImagePrefs {
  showProductImages: boolean;
  tileDensity: TileDensity;
}

export const DEFAULT_IMAGE_PREFS: Readonly<ImagePrefs> = { showProductImages: true, tileDensity: 'comfortable' };

export function parseImagePrefs(text: string | null | undefined): ImagePrefs {
  try {
    const value = JSON.parse(text ?? '') as Partial<ImagePrefs> | null;
    if (!value || typeof value !== 'object' || typeof value.showProductImages !== 'boolean') return { ...DEFAULT_IMAGE_PREFS };
    const density = value.tileDensity ?? 'comfortable';
    if (density !== 'comfortable' && density !== 'compact') return { ...DEFAULT_IMAGE_PREFS };
    return { showProductImages: value.showProductImages, tileDensity: density };
  } catch {
    return { ...DEFAULT_IMAGE_PREFS };
  }
}

export type ViewMode = 'grid' | 'list';

export function parseViewMode(text: string | null | undefined): ViewMode {
  return text === 'list' ? 'list' : 'grid';
}

// ---- product images -------------------------------------------------------------------------------------------

/**
 * The address of a product's picture: the file just downloaded, else the one the menu names, through the
 * host's asset address; a plain browser (no host to read local files) loads the remote picture instead.
 */
export function productImageSrc(
  item: Pick<MenuItemView, 'id' | 'image_local' | 'image_url'>,
  downloaded: ReadonlyMap<number, string>,
  convert: ((path: string) => string) | null,
): string | null {
  if (convert === null) return item.image_url || null;
  const path = downloaded.get(item.id) || item.image_local;
  return path ? convert(path) : null;
}

/** The letter of the avatar shown in place of a picture. */
export function avatarLetter(name: string): string {
  const first = Array.from(name.trim())[0] ?? '?';
  return first.toLocaleUpperCase('tr-TR');
}

/** Products in blocks of a fixed size, each rendered when it comes into reach. */
export const RENDER_BLOCK = 40;

export function inBlocks<T>(items: readonly T[], size: number = RENDER_BLOCK): T[][] {
  const out: T[][] = [];
  for (let i = 0; i < items.length; i += size) out.push(items.slice(i, i + size));
  return out;
}
