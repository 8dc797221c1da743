// Paying a settled order back: the whole remaining amount or chosen items, their share after the order's
// discount, and the request the refund command takes.
import { proportionalShare, round2 } from '$lib/money';

export type RefundMethod = 'nakit' | 'kart' | 'meal_card' | 'account';

export const REFUND_METHODS: readonly { value: RefundMethod; label: string }[] = [
  { value: 'nakit', label: 'Nakit' },
  { value: 'kart', label: 'Kart' },
  { value: 'meal_card', label: 'Yemek K.' },
  { value: 'account', label: 'Cari' },
];

/** What happens to the goods: consumed (nothing, the empty value), back to stock, or waste. */
export type Disposition = '' | 'restock' | 'waste';

export const DISPOSITIONS: readonly { value: Disposition; label: string; explanation: string }[] = [
  { value: '', label: 'Tüketildi', explanation: 'Ürün tüketildi: stok değişmez (satış düşümü kalır).' },
  { value: 'restock', label: 'Stoğa Geri', explanation: 'Malzeme stoğa geri eklenecek (açılmamış/iade edilebilir ürün).' },
  {
    value: 'waste',
    label: 'Zayi',
    explanation: 'Malzeme fire olarak yazılacak (bozuk/çöpe giden); gün sonu maliyetinde görünür.',
  },
];

/** Card, meal-card and account sales are paid back the same way; cash and split payments in cash. */
export function presetMethod(paymentMethod: string | null | undefined): RefundMethod {
  return paymentMethod === 'kart' || paymentMethod === 'meal_card' || paymentMethod === 'account' ? paymentMethod : 'nakit';
}

export interface RefundItem {
  local_id: number;
  name_snapshot: string;
  qty: number;
  line_total: number;
  menu_item_id?: number | null;
}

/** The order as `pos_get_order` answers it, the fields read here. */
export interface RefundOrder {
  local_id: number;
  local_order_ref?: string | null;
  subtotal?: number | null;
  discount_applied?: number | null;
  total?: number | null;
  refunded_total?: number | null;
  items?: RefundItem[] | null;
}

const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

/** The share of the order's discount in its subtotal, kept within 0 … 1. */
export function discountRatio(order: RefundOrder): number {
  const subtotal = num(order.subtotal);
  if (subtotal <= 0) return 0;
  return Math.min(1, Math.max(0, num(order.discount_applied) / subtotal));
}

/** What `qty` of an item pays back, after the order's discount. */
export function itemRefundAmount(item: RefundItem, qty: number, ratio: number): number {
  return proportionalShare(num(item.line_total), num(item.qty), qty, ratio);
}

/** Chosen quantity per order item id. */
export type Quantities = Readonly<Record<number, number>>;

export function clampQuantity(qty: number, item: RefundItem): number {
  if (!Number.isFinite(qty)) return 0;
  return Math.min(Math.max(0, Math.trunc(qty)), Math.max(0, Math.trunc(num(item.qty))));
}

export function selectedAmount(order: RefundOrder, quantities: Quantities): number {
  const ratio = discountRatio(order);
  let sum = 0;
  for (const item of order.items ?? []) sum = round2(sum + itemRefundAmount(item, quantities[item.local_id] ?? 0, ratio));
  return sum;
}

/**
 * What is left of the order's own total once its refunds are off: enough to tell whether a refund may still be
 * offered, never what one pays (its service charge and rounding are the till's to count: RefundQuote).
 */
export function refundableAmount(order: Pick<RefundOrder, 'total' | 'refunded_total'>): number {
  return round2(Math.max(0, num(order.total) - num(order.refunded_total)));
}

/**
 * What the till would pay for a refund of the order the chosen way (`pos_refund_quote`): `amount` for a full
 * refund (the way's part of what is left, with the service charge and the cash rounding the sale took),
 * `remaining`, what is left of the order by every way, and `by_method`, what each way may still give back (each
 * way gives back only what came in that way). The dialog shows the till's figures, never ones of its own.
 */
export interface RefundQuote {
  amount: number;
  remaining: number;
  by_method?: Partial<Record<RefundMethod, number>>;
}

/** What the other ways may still give back once the chosen one has paid its part, in the order of the chips. */
export function otherWaysLeft(quote: RefundQuote | null, method: RefundMethod): { label: string; amount: number }[] {
  if (!quote?.by_method) return [];
  return REFUND_METHODS.filter((m) => m.value !== method)
    .map((m) => ({ label: m.label, amount: round2(Math.max(0, num(quote.by_method?.[m.value]))) }))
    .filter((w) => w.amount > 0);
}

export function refundAmount(order: RefundOrder, full: boolean, quantities: Quantities, quote: RefundQuote | null): number {
  return full ? round2(Math.max(0, num(quote?.amount))) : selectedAmount(order, quantities);
}

/** Nothing can be paid back before the till said what is left that way. */
export function refundValid(order: RefundOrder | null, quote: RefundQuote | null, amount: number, reason: string): boolean {
  if (!order || !quote) return false;
  return amount > 0 && amount <= num(quote.amount) + 0.005 && reason.trim() !== '';
}

export interface RefundState {
  method: RefundMethod;
  provider: string;
  reason: string;
  full: boolean;
  disposition: Disposition;
  quantities: Quantities;
  pin: string;
}

export interface RefundLine {
  name: string;
  qty: number;
  amount: number;
  menu_item_id: number | null;
  /** The order line given back: its business, rate, stock and budget are the refund's. */
  item_local_id: number;
}

export interface RefundRequest {
  order_local_id: number;
  method: RefundMethod;
  provider: string | null;
  reason: string | null;
  full: boolean;
  lines: RefundLine[];
  stock_disposition: 'restock' | 'waste' | null;
  approver_pin: string | null;
}

const trimmedOrNull = (text: string) => (text.trim() === '' ? null : text.trim());

/** The `input` of `pos_refund_order`. */
export function refundRequest(order: RefundOrder, s: RefundState): RefundRequest {
  const ratio = discountRatio(order);
  const lines: RefundLine[] = s.full
    ? []
    : (order.items ?? [])
        .filter((item) => (s.quantities[item.local_id] ?? 0) > 0)
        .map((item) => {
          const qty = s.quantities[item.local_id];
          return {
            name: item.name_snapshot,
            qty,
            amount: itemRefundAmount(item, qty, ratio),
            menu_item_id: item.menu_item_id ?? null,
            item_local_id: item.local_id,
          };
        });
  return {
    order_local_id: order.local_id,
    method: s.method,
    provider: s.method === 'meal_card' ? s.provider : null,
    reason: trimmedOrNull(s.reason),
    full: s.full,
    lines,
    stock_disposition: s.disposition === '' ? null : s.disposition,
    approver_pin: trimmedOrNull(s.pin),
  };
}
