// The figures of the day's report page that are worked out rather than read: whether a day has anything to
// show, the average check, the payment shares, bar widths, the tip range's span, the staff audit's order, and
// whether a staff-meal or complimentary record may still be cancelled.
import { daysBetween, formatClock, formatDayKey } from '$lib/datetime';

export interface ProductSale {
  name: string;
  qty: number;
  revenue: number;
}

export interface MealCardProviderSale {
  provider: string;
  revenue: number;
  count: number;
}

export interface RefundEntry {
  order_local_ref: string;
  queue_no?: number | null;
  method: string;
  amount: number;
  reason?: string | null;
  scope: string;
  created_at: string;
}

export interface WasteEntry {
  stock_item_id: number;
  name: string;
  qty: number;
  unit: string;
  cost: number;
}

export interface SeatingStats {
  closed_sessions: number;
  total_guests: number;
  avg_seating_min: number;
  turnover_per_table: number;
}

export interface UnverifiedPayment {
  table_no: string;
  method: string;
  amount: number;
  created_at: string;
}

export interface WriteOffEntry {
  table_no: string;
  reason: string;
  staff_name?: string | null;
  amount: number;
}

/** The fields of the day's end-of-day report that the page reads. */
export interface EndOfDayReport {
  day: string;
  order_count: number;
  total_revenue: number;
  net_revenue: number;
  refund_total: number;
  refund_count: number;
  refund_cash: number;
  refund_card: number;
  refunds: RefundEntry[];
  cash_revenue: number;
  card_revenue: number;
  meal_card_revenue: number;
  meal_card_providers: MealCardProviderSale[];
  account_revenue: number;
  account_count: number;
  paket_count: number;
  paket_revenue: number;
  products: ProductSale[];
  personnel_items: ProductSale[];
  bedelsiz_items: ProductSale[];
  waste_items: WasteEntry[];
  waste_cost: number;
  seating: SeatingStats;
  unverified_payments: UnverifiedPayment[];
  unverified_total: number;
  write_offs: WriteOffEntry[];
  loss_total: number;
  /** Refunds of closed days' sales booked on this date (tips among them marked); the net has them taken off. */
  cross_day_refund_total?: number | null;
  cross_day_refund_count?: number | null;
  cross_day_refunds?: { id: number; item_name: string; is_cash: boolean; amount: number; is_tip?: boolean | null }[] | null;
  /** Pay-later orders still owed at the date's end, as its Z names them. */
  unpaid_counter_count?: number | null;
  unpaid_counter_total?: number | null;
  /** The day's edits of paid counter orders: what they moved, new less old, in all and by method. */
  paid_order_edits?: PaidOrderEdits;
}

export interface PaidOrderEdits {
  count: number;
  net: number;
  cash: number;
  card: number;
  meal_card: number;
}

export interface TipEntry {
  staff_id: number | null;
  staff_name: string;
  session_count: number;
  tip_total: number;
}

export interface StaffSale {
  staff_id: number | null;
  name: string;
  order_count: number;
  revenue: number;
}

export interface StalePriceItem {
  name: string;
  qty: number;
  soldPrice: number | null;
  currentPrice: number | null;
}

export interface StaffAuditRow {
  staff_id: number | null;
  staff_name: string;
  sales_total: number;
  void_total: number;
  void_count: number;
  comp_total: number;
  comp_count: number;
  discount_total: number;
}

/** A day with sales or refunds; a day of refunds alone has something to show too. */
export function hasData(report: EndOfDayReport | null | undefined): report is EndOfDayReport {
  return !!report && (report.order_count > 0 || report.refund_count > 0);
}

export function hasRefunds(report: EndOfDayReport | null | undefined): boolean {
  return !!report && report.refund_count > 0;
}

/** The title of the day's takings: gross when refunds are taken off it. */
export function revenueTitle(report: EndOfDayReport): 'Brüt Ciro' | 'Toplam Ciro' {
  return hasRefunds(report) ? 'Brüt Ciro' : 'Toplam Ciro';
}

export function totalQuantity(products: readonly ProductSale[]): number {
  return products.reduce((sum, p) => sum + p.qty, 0);
}

export function averageCheck(totalRevenue: number, orderCount: number): number {
  return orderCount > 0 ? totalRevenue / orderCount : 0;
}

/** Cash, card and meal card as whole percents of what the three took. */
export function paymentShares(cash: number, card: number, mealCard = 0): { cash: number; card: number; mealCard: number } {
  const sum = cash + card + mealCard;
  if (!(sum > 0)) return { cash: 0, card: 0, mealCard: 0 };
  const pct = (v: number) => Math.round((v / sum) * 100);
  return { cash: pct(cash), card: pct(card), mealCard: pct(mealCard) };
}

/** The largest product revenue, never below 0.0001 so that a day of free items still scales. */
export function largestRevenue(products: readonly ProductSale[]): number {
  return products.reduce((max, p) => Math.max(max, p.revenue), 0.0001);
}

/** A bar's width in percent of the largest: never thinner than `floor` so that a small seller stays visible. */
export function barPercent(value: number, largest: number, floor = 4): number {
  const scaled = largest > 0 ? (value / largest) * 100 : 0;
  return Math.min(100, Math.max(floor, Number.isFinite(scaled) ? scaled : 0));
}

export { addDays } from '$lib/datetime';

/** "14.03.2026" for "2026-03-14". */
export function formatDay(key: string): string {
  return formatDayKey(key);
}

/** Calendar days from `from` to `to` (the span of the range, whatever the clock changes in between). */
export function daySpan(from: string, to: string): number {
  const span = daysBetween(from, to);
  return Number.isNaN(span) ? 0 : span;
}

export const WIDE_RANGE_DAYS = 90;

export function wideRangeNote(from: string, to: string): string | null {
  const span = daySpan(from, to);
  return span > WIDE_RANGE_DAYS ? `Geniş aralık (${span} gün) — sorgu yavaş olabilir.` : null;
}

/** The range named after the tip note, only when it covers more than one day. */
export function tipRangeSuffix(from: string, to: string): string {
  return from === to ? '' : `· ${formatDay(from)} – ${formatDay(to)}`;
}

export function auditWeight(row: StaffAuditRow): number {
  return row.void_total + row.comp_total + row.discount_total;
}

/** Who gave away the most first; ties keep the order answered. */
export function auditOrder(rows: readonly StaffAuditRow[]): StaffAuditRow[] {
  return rows
    .map((row, i) => ({ row, i }))
    .sort((a, b) => auditWeight(b.row) - auditWeight(a.row) || a.i - b.i)
    .map(({ row }) => row);
}

export function auditFlagged(row: StaffAuditRow): boolean {
  return row.void_count > 0 || row.comp_count > 0 || row.discount_total > 0;
}

export function auditTotals(rows: readonly StaffAuditRow[]): { void: number; comp: number; discount: number } {
  return rows.reduce(
    (t, r) => ({ void: t.void + r.void_total, comp: t.comp + r.comp_total, discount: t.discount + r.discount_total }),
    { void: 0, comp: 0, discount: 0 },
  );
}

/** Records are cancelled only on the day they were made, and only where this device may void. */
export function cancelAllowed(chosenDay: string, today: string, capVoid: boolean): boolean {
  return chosenDay === today && capVoid;
}

/** The refund method's letter on the printed summary. */
export function refundLetter(method: string): string {
  switch (method) {
    case 'kart':
      return 'K';
    case 'meal_card':
      return 'YK';
    case 'account':
      return 'Cari';
    default:
      return 'N';
  }
}

/** Meal-card and account refunds, which the report carries only in its list. */
export function refundSideParts(refunds: readonly RefundEntry[]): { mealCard: number; account: number } {
  let mealCard = 0;
  let account = 0;
  for (const r of refunds) {
    if (r.method === 'meal_card') mealCard += r.amount;
    else if (r.method === 'account') account += r.amount;
  }
  return { mealCard, account };
}

/** "14:05" on the tenant's clock; "—" for a text that is no time. */
export function timeOfDay(timestamp: string | null | undefined): string {
  return formatClock(timestamp, '—');
}

/** Up to two initials in Turkish capitals ("ayşe yılmaz" gives "AY"). */
export function initials(name: string): string {
  const words = name.trim().split(/\s+/).filter(Boolean);
  const letters = words.length > 1 ? [words[0], words[words.length - 1]].map((w) => Array.from(w)[0]) : Array.from(words[0] ?? '').slice(0, 2);
  return letters.join('').toLocaleUpperCase('tr-TR') || '?';
}

export interface SourceOrderItem {
  qty: number;
  name_snapshot: string;
}

export interface SourceOrder {
  local_id: number;
  local_order_ref: string;
  created_at: string;
  items: SourceOrderItem[];
  customer_note?: string | null;
  total: number;
}

/** "2× Çay, 1× Simit". */
export function recordItems(items: readonly SourceOrderItem[]): string {
  return items.map((i) => `${i.qty}× ${i.name_snapshot}`).join(', ');
}
