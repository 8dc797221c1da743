import { formatQtyUpTo } from './format';
import type { StockItem } from './stock';

export type RecipeStockItem = Pick<StockItem, 'local_id' | 'name' | 'unit' | 'unit_cost_cents'>;

export interface RecipeLine {
  stock_item_id: number;
  qty_per_unit: number;
}

export interface DraftLine extends RecipeLine {
  /** Keys the row on screen; never sent. */
  temp_id: string;
}

/** Stock item ids used by more than one line. */
export function duplicateIds(lines: readonly RecipeLine[]): Set<number> {
  const seen = new Set<number>();
  const twice = new Set<number>();
  for (const line of lines) {
    if (seen.has(line.stock_item_id)) twice.add(line.stock_item_id);
    seen.add(line.stock_item_id);
  }
  return twice;
}

/** Every line names an item and a quantity above 0, and no item twice; an empty recipe is valid. */
export function recipeValid(lines: readonly RecipeLine[]): boolean {
  return (
    lines.every((line) => line.stock_item_id > 0 && Number.isFinite(line.qty_per_unit) && line.qty_per_unit > 0) &&
    duplicateIds(lines).size === 0
  );
}

/** The item a new line starts with: the first (in list order) no line uses yet, else the first, else none (0). */
export function nextLineItem(lines: readonly RecipeLine[], items: readonly RecipeStockItem[]): number {
  const used = new Set(lines.map((line) => line.stock_item_id));
  return (items.find((item) => !used.has(item.local_id)) ?? items[0])?.local_id ?? 0;
}

function itemById(items: readonly RecipeStockItem[], id: number): RecipeStockItem | undefined {
  return items.find((item) => item.local_id === id);
}

/** Kuruş: round(Σ quantity × unit cost). */
export function plateCostCents(lines: readonly RecipeLine[], items: readonly RecipeStockItem[]): number {
  const sum = lines.reduce((acc, line) => acc + line.qty_per_unit * (itemById(items, line.stock_item_id)?.unit_cost_cents ?? 0), 0);
  return Math.round(sum) + 0;
}

export function missingCosts(lines: readonly RecipeLine[], items: readonly RecipeStockItem[]): boolean {
  return lines.some((line) => {
    const item = itemById(items, line.stock_item_id);
    return item !== undefined && !(item.unit_cost_cents > 0);
  });
}

/** Kuruş: the given price when above 0, else the price read from the menu. */
export function salePriceCents(given: number | null | undefined, loaded: number | null | undefined): number {
  const price = typeof given === 'number' && given > 0 ? given : (loaded ?? 0);
  return Number.isFinite(price) ? Math.round(price * 100) + 0 : 0;
}

/** Percent, or null when there is no sale price. */
export function marginPercent(saleCents: number, plateCents: number): number | null {
  if (saleCents === 0) return null;
  return ((saleCents - plateCents) / saleCents) * 100;
}

export function formatMargin(margin: number | null): string {
  if (margin === null || !Number.isFinite(margin)) return '—';
  return `${margin.toFixed(1).replace('.', ',')}%`.replace(/^-0,0%$/, '0,0%');
}

export const MISSING_COST_WARNING = 'Bazı bileşenlerde birim maliyet girilmemiş — tabak maliyeti eksik.';
export const ZERO_PRICE_WARNING = 'Ürünün satış fiyatı 0 — marj hesaplanamıyor.';

/** The one warning under the summary: missing costs first, then a price of 0. */
export function recipeWarning(lines: readonly RecipeLine[], items: readonly RecipeStockItem[], saleCents: number): string | null {
  if (missingCosts(lines, items)) return MISSING_COST_WARNING;
  if (saleCents === 0) return ZERO_PRICE_WARNING;
  return null;
}

/** A recipe quantity: whole when whole, else up to three decimals. */
export const formatRecipeQty = (qty: number): string => formatQtyUpTo(qty, 3);
