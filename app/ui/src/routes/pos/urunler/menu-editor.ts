import { round2 } from '$lib/money';

export interface MenuCategory {
  id: number;
  name: string;
  station: string | null;
  sort_order: number;
  is_active: boolean;
}

export interface MenuItem {
  id: number;
  category_id: number | null;
  name: string;
  price: number;
  is_available: boolean;
  sort_order: number;
  is_box_menu: boolean;
  no_solo_ticket: boolean;
  business_id: number;
  cost_cents: number;
  image_url?: string | null;
  image_rev?: number;
  image_local?: string | null;
}

export interface Menu {
  categories: MenuCategory[];
  items: MenuItem[];
  synced_at: string | null;
}

/** "all", the products without a category (null), or a category id. */
export type CategoryFilter = 'all' | null | number;

export const STATIONS: readonly { key: string | null; label: string }[] = [
  { key: 'kitchen', label: 'Mutfak' },
  { key: 'bar', label: 'Bar' },
  { key: 'dessert', label: 'Tatlı' },
  { key: null, label: 'Yok' },
];

export function stationLabel(station: string | null | undefined): string {
  const known = STATIONS.find((s) => s.key !== null && s.key === station);
  return known ? known.label : '—';
}

/** How long ago the cloud's menu last arrived, in whole units rounded down. */
export function syncAge(syncedAt: string | null | undefined, now: number): string {
  const at = syncedAt ? Date.parse(syncedAt) : NaN;
  if (!Number.isFinite(at)) return 'hiç senkronlanmadı';
  const seconds = Math.floor((now - at) / 1000);
  if (seconds < 60) return 'az önce';
  if (seconds < 3600) return `${Math.floor(seconds / 60)} dk önce`;
  if (seconds < 86400) return `${Math.floor(seconds / 3600)} sa önce`;
  return `${Math.floor(seconds / 86400)} gün önce`;
}

const byOrder = <T extends { sort_order: number; id: number }>(a: T, b: T) => a.sort_order - b.sort_order || a.id - b.id;

export function sortedCategories(categories: readonly MenuCategory[]): MenuCategory[] {
  return [...categories].sort(byOrder);
}

/** A product whose category is missing or unknown counts as "Kategorisiz". */
export function isUncategorised(item: MenuItem, categories: readonly MenuCategory[]): boolean {
  return item.category_id === null || !categories.some((c) => c.id === item.category_id);
}

export function itemsOf(menu: Pick<Menu, 'items' | 'categories'>, filter: CategoryFilter): MenuItem[] {
  const chosen = menu.items.filter((item) => {
    if (filter === 'all') return true;
    if (filter === null) return isUncategorised(item, menu.categories);
    return item.category_id === filter;
  });
  return chosen.sort(byOrder);
}

export function listTitle(filter: CategoryFilter, categories: readonly MenuCategory[]): string {
  if (filter === 'all') return 'Tüm Ürünler';
  if (filter === null) return 'Kategorisiz';
  return categories.find((c) => c.id === filter)?.name ?? 'Ürünler';
}

/** The page's copy after a category is deleted: its products without a category, the filter back to all. */
export function withoutCategory(menu: Menu, id: number, filter: CategoryFilter): { menu: Menu; filter: CategoryFilter } {
  return {
    menu: {
      ...menu,
      categories: menu.categories.filter((c) => c.id !== id),
      items: menu.items.map((item) => (item.category_id === id ? { ...item, category_id: null } : item)),
    },
    filter: filter === id ? 'all' : filter,
  };
}

/** Replaces the entry with the same id, or appends it. */
export function upsertById<T extends { id: number }>(list: readonly T[], entry: T): T[] {
  return list.some((x) => x.id === entry.id) ? list.map((x) => (x.id === entry.id ? entry : x)) : [...list, entry];
}

/** Whole number of at least 0; anything else is 0. */
export function wholeOrZero(value: unknown): number {
  const n = typeof value === 'number' ? value : Number(String(value ?? '').replace(',', '.'));
  if (!Number.isFinite(n)) return 0;
  return Math.max(0, Math.trunc(n));
}

export interface CategoryForm {
  name: string;
  station: string | null;
  sort_order: number | string;
  is_active: boolean;
}

export function categoryFormOf(category: MenuCategory | null): CategoryForm {
  if (!category) return { name: '', station: null, sort_order: 0, is_active: true };
  return { name: category.name, station: category.station, sort_order: category.sort_order, is_active: category.is_active };
}

export function categoryInputOf(form: CategoryForm) {
  return {
    name: form.name.trim(),
    station: form.station,
    sort_order: wholeOrZero(form.sort_order),
    is_active: form.is_active,
  };
}

export interface ProductForm {
  name: string;
  price: number;
  category_id: number | null;
  is_available: boolean;
  sort_order: number | string;
  no_solo_ticket: boolean;
  is_box_menu: boolean;
  business_id: number | null;
  /** Lira. */
  cost: number | string | null;
}

export function newProductForm(filter: CategoryFilter, isMulti: boolean): ProductForm {
  return {
    name: '',
    price: 0,
    category_id: typeof filter === 'number' ? filter : null,
    is_available: true,
    sort_order: 0,
    no_solo_ticket: false,
    is_box_menu: false,
    business_id: isMulti ? null : 1,
    cost: null,
  };
}

export function productFormOf(item: MenuItem): ProductForm {
  return {
    name: item.name,
    price: item.price,
    category_id: item.category_id,
    is_available: item.is_available,
    sort_order: item.sort_order,
    no_solo_ticket: item.no_solo_ticket,
    is_box_menu: item.is_box_menu,
    business_id: item.business_id,
    // Empty rather than 0, so that the field shows its placeholder.
    cost: item.cost_cents > 0 ? item.cost_cents / 100 : null,
  };
}

export function productValid(form: ProductForm, isMulti: boolean): boolean {
  return (
    form.name.trim() !== '' &&
    Number.isFinite(form.price) &&
    form.price >= 0 &&
    form.category_id !== null &&
    (!isMulti || form.business_id !== null)
  );
}

export function productInputOf(form: ProductForm, isMulti: boolean) {
  const cost = typeof form.cost === 'number' ? form.cost : Number(String(form.cost ?? '').replace(',', '.'));
  return {
    category_id: form.category_id,
    name: form.name.trim(),
    price: Number.isFinite(form.price) && form.price >= 0 ? form.price : 0,
    is_available: form.is_available,
    sort_order: wholeOrZero(form.sort_order),
    is_box_menu: form.is_box_menu,
    no_solo_ticket: form.no_solo_ticket,
    business_id: isMulti ? form.business_id : (form.business_id ?? 1),
    cost_cents: Number.isFinite(cost) && cost > 0 ? Math.round(round2(cost) * 100) : 0,
  };
}
