// The rules of correcting a counter order from the queue: the order read into an editable form, its totals
// (with the cash rounding the system will record), when it can be saved, and the whole new content that is
// sent back.
import { isBalanced, type DiscountKind, type LinePayMethod, type PayMethod, type SplitMode } from '$lib/counter-payment';
import { newIdempotencyKey } from '$lib/idempotency';
import type { SelectedModifier } from '$lib/menu';
import { discountAmount, lineTotal, round2, roundToStep } from '$lib/money';
import { orderItems, type OrderLineSource } from '$lib/order-items';

/** An order as `pos_get_order` answers it, as far as the editor reads it. */
export interface StoredOrder {
  customer_name?: string | null;
  payment_method?: string | null;
  /** 'unpaid' for a pay-later order still to collect. */
  payment_status?: string | null;
  total: number;
  discount_type?: string | null;
  discount_value?: number | null;
  cash_amount?: number | null;
  card_amount?: number | null;
  meal_card_amount?: number | null;
  meal_card_provider?: string | null;
  items: {
    menu_item_id: number | null;
    name_snapshot: string;
    qty: number;
    unit_price: number;
    modifiers: SelectedModifier[];
    line_note: string | null;
    station: string;
    service_type?: string | null;
    pay_method?: string | null;
    business_id?: number | null;
  }[];
}

export interface EditorLine extends OrderLineSource {
  temp_id: string;
  service_type: string;
  /** How the line is paid when the split goes by line. */
  pay_method: LinePayMethod;
}

export interface EditorForm {
  customerName: string;
  method: PayMethod;
  lines: EditorLine[];
  splitMode: SplitMode;
  cash: number;
  card: number;
  mealCard: number;
  splitProvider: string | null;
  provider: string | null;
  discountType: DiscountKind | null;
  discountValue: number;
  approverPin: string;
}

const EDITABLE_METHODS: readonly PayMethod[] = ['nakit', 'kart', 'parcali', 'meal_card'];

const isLineMethod = (m: string | null | undefined): m is LinePayMethod => m === 'nakit' || m === 'kart';

export function editorForm(order: StoredOrder, newId: () => string = newIdempotencyKey): EditorForm {
  const method = EDITABLE_METHODS.find((m) => m === order.payment_method) ?? 'nakit';
  const lines: EditorLine[] = order.items.map((i) => ({
    temp_id: newId(),
    menu_item_id: i.menu_item_id,
    name: i.name_snapshot,
    qty: i.qty,
    unit_price: i.unit_price,
    modifiers: i.modifiers ?? [],
    line_note: i.line_note,
    station: i.station,
    service_type: i.service_type || 'dinein',
    business_id: i.business_id ?? null,
    pay_method: i.pay_method === 'kart' ? 'kart' : 'nakit',
  }));
  const byLine = order.items.length > 0 && order.items.every((i) => isLineMethod(i.pay_method));
  const type = order.discount_type === 'tutar' || order.discount_type === 'yuzde' ? order.discount_type : null;
  return {
    customerName: order.customer_name ?? '',
    method,
    lines,
    splitMode: byLine ? 'kalem' : 'tutar',
    cash: order.cash_amount ?? (method === 'parcali' ? 0 : order.total),
    card: order.card_amount ?? 0,
    mealCard: order.meal_card_amount ?? 0,
    splitProvider: order.meal_card_provider ?? null,
    provider: order.meal_card_provider ?? null,
    discountType: type,
    discountValue: type ? (order.discount_value ?? 0) : 0,
    approverPin: '',
  };
}

export interface EditorAmounts {
  subtotal: number;
  itemCount: number;
  discount: number;
  total: number;
  /** What the system records: the total rounded to the cash step for a cash order. */
  recorded: number;
}

export function editorAmounts(form: Pick<EditorForm, 'lines' | 'discountType' | 'discountValue' | 'method'>, cashRounding: number): EditorAmounts {
  const subtotal = round2(form.lines.reduce((sum, l) => sum + lineTotal(l), 0));
  const discount = discountAmount(form.discountType, form.discountValue, subtotal);
  const total = round2(subtotal - discount);
  const recorded = form.method === 'nakit' && cashRounding > 0 ? roundToStep(total, cashRounding) : total;
  return { subtotal, itemCount: form.lines.reduce((n, l) => n + l.qty, 0), discount, total, recorded };
}

export function roundingNote(a: EditorAmounts, format: (n: number) => string): string | null {
  return a.recorded !== a.total ? `Nakit yuvarlama uygulanır — kayıtlı tutar ${format(a.recorded)}.` : null;
}

/** What the order was paid before the edit, way by way; null for an order still to collect. */
export interface PaidBefore {
  total: number;
  parts: { method: string; amount: number }[];
}

export function paidBefore(order: Pick<StoredOrder, 'payment_method' | 'payment_status' | 'total' | 'cash_amount' | 'card_amount' | 'meal_card_amount'>): PaidBefore | null {
  if (order.payment_status === 'unpaid') return null;
  const total = round2(order.total);
  if (order.payment_method !== 'parcali') return { total, parts: [{ method: order.payment_method || 'nakit', amount: total }] };
  const parts = (
    [
      ['nakit', order.cash_amount],
      ['kart', order.card_amount],
      ['meal_card', order.meal_card_amount],
    ] as const
  )
    .filter(([, amount]) => (amount ?? 0) > 0)
    .map(([method, amount]) => ({ method, amount: round2(amount ?? 0) }));
  return { total, parts };
}

/**
 * What the edit leaves between the guest and the till: the new recorded total against what was paid. Positive
 * is to take, negative to give back; the cash aid works on what is to take.
 */
export function editDifference(paid: PaidBefore | null, a: Pick<EditorAmounts, 'recorded'>): number | null {
  return paid === null ? null : round2(a.recorded - paid.total);
}

export function splitBalanced(form: Pick<EditorForm, 'cash' | 'card' | 'mealCard'>, total: number): boolean {
  return isBalanced({ cash: form.cash, card: form.card, mealCard: form.mealCard }, total);
}

export function canSave(form: EditorForm, total: number): boolean {
  if (form.lines.length === 0) return false;
  if (form.method === 'parcali' && !splitBalanced(form, total)) return false;
  if (form.method === 'meal_card' && !form.provider) return false;
  if (form.method === 'parcali' && form.mealCard > 0 && !form.splitProvider) return false;
  return true;
}

/** The whole new content of the order, as `pos_update_order` takes it. */
export function updateInput(form: EditorForm) {
  const split = form.method === 'parcali';
  const byLine = split && form.splitMode === 'kalem';
  let provider: string | null = null;
  if (form.method === 'meal_card') provider = form.provider;
  else if (split && form.mealCard > 0) provider = form.splitProvider;
  const name = form.customerName.trim();
  const pin = form.approverPin.trim();
  return {
    customer_name: name === '' ? null : name,
    payment_method: form.method,
    cash_amount: split ? form.cash : null,
    card_amount: split ? form.card : null,
    meal_card_amount: split ? form.mealCard : null,
    meal_card_provider: provider,
    items: orderItems(form.lines, (l) => (byLine ? l.pay_method : null)),
    discount_type: form.discountType,
    discount_value: form.discountValue > 0 ? form.discountValue : null,
    approver_pin: pin === '' ? null : pin,
  };
}

/** Two presses remove a line: the first arms it, a second on the same line removes it. */
export function pressRemove(armed: string | null, tempId: string): { armed: string | null; remove: boolean } {
  return armed === tempId ? { armed: null, remove: true } : { armed: tempId, remove: false };
}
