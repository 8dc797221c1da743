import { round2 } from '$lib/money';
import { matchesQuery, sortByName } from './format';

/** A row of `pos_stock_list`. */
export interface StockItem {
  local_id: number;
  uid?: string | null;
  server_id?: number | null;
  sku?: string | null;
  name: string;
  unit: string;
  qty_on_hand: number;
  low_threshold?: number | null;
  unit_cost_cents: number;
  rev?: number;
  source?: string;
  updated_at?: string;
}

export type StockInput = {
  sku: string | null;
  name: string;
  unit: string;
  qty_on_hand: number;
  low_threshold: number | null;
  unit_cost_cents: number;
};

export const STOCK_UNITS = ['adet', 'kg', 'gr', 'lt', 'ml', 'paket', 'kutu'] as const;
export const DEFAULT_UNIT = 'adet';

const hasThreshold = (item: Pick<StockItem, 'low_threshold'>): item is { low_threshold: number } =>
  typeof item.low_threshold === 'number' && Number.isFinite(item.low_threshold);

/** Low: a threshold is set and the quantity on hand has reached it. */
export function isLow(item: Pick<StockItem, 'qty_on_hand' | 'low_threshold'>): boolean {
  return hasThreshold(item) && item.qty_on_hand <= item.low_threshold;
}

/** The page's list: matching name or SKU, in Turkish alphabetical order. */
export function visibleStock<T extends Pick<StockItem, 'name' | 'sku'>>(items: readonly T[], query: string): T[] {
  return sortByName(items.filter((item) => matchesQuery(query, item.name, item.sku)));
}

export type Direction = 1 | -1;

/** The direction comes from the button pressed; the sign of the typed value is ignored. */
export function adjustDelta(direction: Direction, typed: number): number {
  if (!Number.isFinite(typed)) return 0;
  return direction * Math.abs(typed);
}

export const adjustReason = (direction: Direction): 'giris' | 'cikis' => (direction > 0 ? 'giris' : 'cikis');

/** What a keypad of the item dialog keeps: a negative result is 0. */
export const nonNegative = (value: number): number => (Number.isFinite(value) && value > 0 ? value : 0);

export interface StockForm {
  name: string;
  sku: string;
  unit: string;
  qty: number;
  threshold: number | null;
  /** Lira. */
  cost: number;
}

export function stockFormOf(item: StockItem | null): StockForm {
  if (!item) return { name: '', sku: '', unit: DEFAULT_UNIT, qty: 0, threshold: null, cost: 0 };
  return {
    name: item.name,
    sku: item.sku ?? '',
    unit: item.unit || DEFAULT_UNIT,
    qty: item.qty_on_hand,
    threshold: hasThreshold(item) ? item.low_threshold : null,
    cost: (item.unit_cost_cents ?? 0) / 100,
  };
}

export function stockFormValid(form: StockForm): boolean {
  return form.name.trim() !== '' && Number.isFinite(form.qty) && form.qty >= 0;
}

const finiteNonNegative = (v: number | null): v is number => typeof v === 'number' && Number.isFinite(v) && v >= 0;

export function stockInputOf(form: StockForm): StockInput {
  const sku = form.sku.trim();
  return {
    sku: sku === '' ? null : sku,
    name: form.name.trim(),
    unit: form.unit.trim() || DEFAULT_UNIT,
    qty_on_hand: finiteNonNegative(form.qty) ? form.qty : 0,
    low_threshold: finiteNonNegative(form.threshold) ? form.threshold : null,
    unit_cost_cents: finiteNonNegative(form.cost) ? Math.round(round2(form.cost) * 100) : 0,
  };
}

/** The units the dialog offers: the fixed list, and an item's own unit (from an import) after it. */
export function unitChoices(current: string): string[] {
  const units: string[] = [...STOCK_UNITS];
  if (current && !units.includes(current)) units.push(current);
  return units;
}

// ---- CSV import ----

export type ImportKind = 'stock' | 'recipe';

export interface ImportRow {
  row_no: number;
  action: 'create' | 'update' | 'skip' | string;
  resolved: string;
  raw: Record<string, unknown> | null;
}

export interface ImportPreview {
  rows: ImportRow[];
  errors: string[];
  totals: ImportTotals;
}

export interface ImportTotals {
  create: number;
  update: number;
  skip: number;
}

const ACTION_LABELS: Readonly<Record<string, string>> = { create: 'Yeni', update: 'Güncelle', skip: 'Atla' };

export function importActionLabel(action: string): string {
  return ACTION_LABELS[action] ?? action;
}

/** Rows that would be written and rows that would be skipped. */
export function previewCounts(preview: ImportPreview): { valid: number; invalid: number } {
  const invalid = preview.rows.filter((row) => row.action === 'skip').length;
  return { valid: preview.rows.length - invalid, invalid };
}

/** The row's columns as "{key}={value}" joined by " · ". */
export function rawText(raw: ImportRow['raw']): string {
  if (!raw || typeof raw !== 'object') return '';
  return Object.entries(raw)
    .map(([key, value]) => `${key}=${value === null || value === undefined ? '' : String(value)}`)
    .join(' · ');
}

export function canImport(path: string | null, preview: ImportPreview | null, busy: boolean): boolean {
  return !busy && !!path && !!preview && preview.errors.length === 0;
}

export function importedText(totals: ImportTotals): string {
  return `İçe aktarıldı: +${totals.create} yeni · ~${totals.update} güncel · ↷${totals.skip} atlandı`;
}
