import { get, writable } from 'svelte/store';
import { posApi } from '$lib/api/pos';
import type { CartLine } from '$lib/cart';
import { round2 } from '$lib/money';
import { lowerTr } from '$lib/text';

export interface Business {
  id: number;
  name: string;
  short_code: string | null;
  color: string | null;
  is_active: boolean;
  sort_order: number;
}

export interface BusinessState {
  /** The active businesses. */
  list: Business[];
  isMulti: boolean;
  loaded: boolean;
}

export const businessStore = writable<BusinessState>({ list: [], isMulti: false, loaded: false });

const UNASSIGNED = 'Atanmamış';

// The read in flight: a second caller waits for it rather than going on with what was there before.
let inFlight: Promise<void> | null = null;

export function loadBusinesses(): Promise<void> {
  inFlight ??= (async () => {
    try {
      const [list, isMulti] = await Promise.all([posApi.businessList<Business[]>(false), posApi.businessIsMulti<boolean>()]);
      businessStore.set({
        list: (Array.isArray(list) ? list : []).filter((b) => b.is_active !== false),
        isMulti: isMulti === true,
        loaded: true,
      });
    } catch {
      // Lines then fall back to the default business; the next load tries again.
    } finally {
      inFlight = null;
    }
  })();
  return inFlight;
}

export function businessById(id: number | null | undefined, state: BusinessState = get(businessStore)): Business | undefined {
  if (id === null || id === undefined) return undefined;
  return state.list.find((b) => b.id === id);
}

/** Shown only on a device with several businesses. */
export function businessColor(id: number | null | undefined, state: BusinessState = get(businessStore)): string | undefined {
  if (!state.isMulti) return undefined;
  return businessById(id, state)?.color ?? undefined;
}

export function businessCode(id: number | null | undefined, state: BusinessState = get(businessStore)): string | undefined {
  if (!state.isMulti) return undefined;
  return businessById(id, state)?.short_code ?? undefined;
}

export function businessName(id: number | null | undefined, state: BusinessState = get(businessStore)): string {
  return businessById(id, state)?.name ?? UNASSIGNED;
}

/** The first active business by its order, then its id; 1 on a device that has none. */
export function defaultBusinessId(state: BusinessState = get(businessStore)): number {
  const active = state.list.filter((b) => b.is_active !== false);
  if (active.length === 0) return 1;
  const first = [...active].sort((a, b) => a.sort_order - b.sort_order || a.id - b.id)[0];
  return first.id;
}

export function isDrinkCategory(categoryName: string | null | undefined, station?: string | null): boolean {
  if (station === 'bar') return true;
  const name = lowerTr(categoryName ?? '').replace(/ı/g, 'i');
  return ['icecek', 'içecek', 'mesrubat', 'meşrubat'].some((word) => name.includes(word));
}

/**
 * The business each line is sold for. Drinks follow the food: with several businesses a drink goes to the
 * one business of all food lines, to the default when the cart holds only drinks, and keeps its own when
 * the food is spread over several businesses.
 */
export function lineBusinessIds(lines: readonly CartLine[], state: BusinessState = get(businessStore)): number[] {
  const fallback = defaultBusinessId(state);
  const own = (line: CartLine) => line.business_id ?? fallback;
  if (!state.isMulti) return lines.map(own);

  const food = lines.filter((line) => !line.is_drink);
  const foodBusinesses = new Set(food.map(own));
  return lines.map((line) => {
    if (!line.is_drink) return own(line);
    if (food.length === 0) return fallback;
    if (foodBusinesses.size === 1) return [...foodBusinesses][0];
    return own(line);
  });
}

export interface BusinessTotal {
  id: number;
  code: string;
  name: string;
  color: string;
  total: number;
}

/** Amounts per routed business, by business id; empty on a device with one business. */
export function businessTotals(
  lines: readonly CartLine[],
  amountOf: (line: CartLine) => number,
  state: BusinessState = get(businessStore),
): BusinessTotal[] {
  if (!state.isMulti) return [];
  const ids = lineBusinessIds(lines, state);
  const sums = new Map<number, number>();
  lines.forEach((line, i) => sums.set(ids[i], (sums.get(ids[i]) ?? 0) + amountOf(line)));
  return [...sums.entries()]
    .sort(([a], [b]) => a - b)
    .map(([id, total]) => {
      const business = businessById(id, state);
      return {
        id,
        code: business?.short_code || '?',
        name: business?.name || UNASSIGNED,
        color: business?.color || '#888888',
        total: round2(total),
      };
    });
}
