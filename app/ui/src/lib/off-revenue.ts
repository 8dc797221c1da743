// Food that leaves without revenue, as the staff-meal and complimentary pages send and report it: the
// lines of the cart as order items, the daily quota of staff meals and the report's date range.
import type { SaleLine } from './menu';

/** An order line of the record: the cart line's own fields, and always a service type. */
export type ConsumptionItem = Pick<SaleLine, 'menu_item_id' | 'name' | 'qty' | 'unit_price' | 'modifiers' | 'line_note' | 'station'> & {
  service_type: string;
};

/** The cart as the record's order lines; a line without a service type is eaten in. */
export function consumptionItems(lines: readonly SaleLine[]): ConsumptionItem[] {
  return lines.map((line) => ({
    menu_item_id: line.menu_item_id ?? null,
    name: line.name,
    qty: line.qty,
    unit_price: line.unit_price,
    modifiers: (line.modifiers ?? []).map((m) => ({
      name: m.name,
      price_delta: m.price_delta,
      qty: m.qty ?? 1,
      id: m.id ?? null,
      menu_item_id: m.menu_item_id ?? null,
    })),
    line_note: line.line_note ?? null,
    station: line.station,
    service_type: line.service_type ?? 'dinein',
  }));
}

/** The setting `personnel_daily_quota` as a whole number of meals, at least 0; anything unreadable is 0. */
export function dailyQuota(value: unknown): number {
  const n = typeof value === 'number' ? value : Number(value);
  if (!Number.isFinite(n)) return 0;
  return Math.max(0, Math.trunc(n));
}

export interface StaffMealRow {
  /** 0 for meals without a beneficiary. */
  staffId: number;
  name?: string | null;
  count: number;
  total: number;
}

export function countsByStaff(rows: readonly StaffMealRow[]): Map<number, number> {
  return new Map(rows.map((r) => [r.staffId, r.count]));
}

/** The red line under the beneficiary: it warns, it never blocks. */
export function quotaLine(quota: number, beneficiary: number | null, counts: ReadonlyMap<number, number>): string | null {
  if (!(quota > 0) || beneficiary === null) return null;
  const count = counts.get(beneficiary) ?? 0;
  if (count < quota) return null;
  return `Kota aşımı: bu kişi bugün ${count} kez tüketti (kota ${quota}).`;
}

const DAY_MS = 86_400_000;

/** Whole days from one "YYYY-MM-DD" to another (negative when `to` comes first); NaN for a date that does not read. */
export function daysBetween(from: string, to: string): number {
  const a = Date.parse(`${from}T00:00:00Z`);
  const b = Date.parse(`${to}T00:00:00Z`);
  return Math.round((b - a) / DAY_MS);
}

export const WIDE_RANGE_DAYS = 90;

export const RANGE_ORDER_ERROR = 'Başlangıç tarihi bitiş tarihinden sonra olamaz.';

/** The refusal of a range that cannot be asked: a start after its end. */
export function rangeRefusal(from: string, to: string): string | null {
  return from > to ? RANGE_ORDER_ERROR : null;
}

/** The note of a range longer than 90 days. */
export function rangeNote(from: string, to: string): string | null {
  const days = daysBetween(from, to);
  return days > WIDE_RANGE_DAYS ? `Geniş aralık (${days} gün) — sorgu yavaş olabilir.` : null;
}
