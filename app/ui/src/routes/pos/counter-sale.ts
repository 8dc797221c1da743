// The rules of a counter sale: what the customer pays (discounts, cash rounding, change), when the sale may
// be completed, when the card payment has to be collected business by business, the order that is sent and
// the key that makes its retry safe, the spoken announcement, and the customer card of a delivery.
import type { AppliedCoupon } from '$lib/coupon';
import { BALANCE_TOLERANCE, isBalanced, type DiscountKind, type LinePayMethod, type PayMethod, type SplitMode } from '$lib/counter-payment';
import { paymentMethodLabel } from '$lib/labels';
import type { MenuData, SaleLine } from '$lib/menu';
import { baseLine } from '$lib/menu-picker';
import { discountAmount, effectiveDiscount, formatMoney, lineTotal, round2, roundToStep } from '$lib/money';
import { orderItems, type OrderItemInput } from '$lib/order-items';

// ---- amounts ----------------------------------------------------------------------------------------------------

export interface AmountInput {
  subtotal: number;
  discountType: DiscountKind | null;
  discountValue: number;
  /** The applied coupon's discount in lira, or null without a coupon. */
  couponDiscount: number | null;
  /** The best campaign's discount in lira (0 without one). */
  campaignDiscount: number;
  method: PayMethod;
  /** `cash_rounding` of the settings: the cash step in lira, 0 for none. */
  cashRounding: number;
}

export interface SaleAmounts {
  manualDiscount: number;
  /** What is taken off: the coupon, else the manual discount, else the campaign. */
  discount: number;
  payable: number;
  /** What the cashier asks for in cash; the payable itself for other methods or without rounding. */
  cashDue: number;
  /** Cash due − payable. */
  roundingDiff: number;
}

export function saleAmounts(a: AmountInput): SaleAmounts {
  const manualDiscount = discountAmount(a.discountType, a.discountValue, a.subtotal);
  const discount = round2(
    effectiveDiscount(a.couponDiscount !== null, a.couponDiscount ?? 0, a.subtotal, manualDiscount, a.campaignDiscount),
  );
  const payable = round2(a.subtotal - discount);
  const cashDue = a.method === 'nakit' && a.cashRounding > 0 ? roundToStep(payable, a.cashRounding) : payable;
  return { manualDiscount, discount, payable, cashDue, roundingDiff: round2(cashDue - payable) };
}

/** The rounding line shows only for a difference a customer would notice. */
export const ROUNDING_SHOWN_ABOVE = 0.004;

/** "+0,20 ₺" or "-0,10 ₺". */
export function signedMoney(amount: number): string {
  return amount < 0 ? formatMoney(amount) : `+${formatMoney(amount)}`;
}

export type ChangeLine = { kind: 'change'; amount: number } | { kind: 'short'; amount: number };

/** The change of the cash handed over, or what is still missing; none before any cash was received. */
export function cashChangeLine(received: number, cashDue: number): ChangeLine | null {
  if (!(received > 0)) return null;
  const change = round2(received - cashDue);
  return change < 0 ? { kind: 'short', amount: -change } : { kind: 'change', amount: change };
}

// ---- the form -----------------------------------------------------------------------------------------------------

export interface DeliveryForm {
  on: boolean;
  name: string;
  phone: string;
  address: string;
  note: string;
}

export const NO_DELIVERY: DeliveryForm = { on: false, name: '', phone: '', address: '', note: '' };

/** A cart line with the method it is paid with when a split goes by line. */
export type SplitSaleLine = SaleLine & { pay_method?: LinePayMethod | null };

export interface SaleForm {
  customerName: string;
  method: PayMethod;
  /** The meal-card provider of the single method "meal_card". */
  provider: string | null;
  accountId: number | null;
  cash: number;
  card: number;
  mealCard: number;
  /** The provider of the split's meal-card share. */
  splitProvider: string | null;
  splitMode: SplitMode;
  /** The cart lines with their per-line methods, for a split by line. */
  splitLines: SplitSaleLine[];
  discountType: DiscountKind | null;
  discountValue: number;
  approverPin: string;
  coupon: AppliedCoupon | null;
  delivery: DeliveryForm;
}

/** A customer account as `pos_ar_list_accounts` answers it. */
export interface Account {
  local_id: number;
  name: string;
  balance: number;
}

/** The form as the checkout sheet opens it. */
export function freshForm(lines: readonly SaleLine[], subtotal: number, accounts: readonly { local_id: number }[]): SaleForm {
  return {
    customerName: '',
    method: 'nakit',
    provider: null,
    accountId: accounts.length === 1 ? accounts[0].local_id : null,
    cash: subtotal,
    card: 0,
    mealCard: 0,
    splitProvider: null,
    splitMode: 'tutar',
    splitLines: lines.map((l) => ({ ...l, pay_method: 'nakit' })),
    discountType: null,
    discountValue: 0,
    approverPin: '',
    coupon: null,
    delivery: { ...NO_DELIVERY },
  };
}

const blank = (text: string | null | undefined) => (text ?? '').trim() === '';

export function hasDeliveryName(form: Pick<SaleForm, 'customerName' | 'delivery'>): boolean {
  return !blank(form.delivery.name) || !blank(form.customerName);
}

export function splitIsBalanced(form: Pick<SaleForm, 'cash' | 'card' | 'mealCard'>, payable: number): boolean {
  return isBalanced({ cash: form.cash, card: form.card, mealCard: form.mealCard }, payable);
}

/** Whether the sale can be completed as the form stands. */
export function saleAllowed(form: SaleForm, lineCount: number, payable: number): boolean {
  if (lineCount === 0) return false;
  if (form.delivery.on && !hasDeliveryName(form)) return false;
  switch (form.method) {
    case 'parcali':
      return splitIsBalanced(form, payable) && !(form.mealCard > 0 && !form.splitProvider);
    case 'meal_card':
      return !!form.provider;
    case 'account':
      return form.accountId !== null;
    default:
      return true;
  }
}

export const NEEDS_DELIVERY_NAME = 'Paket servis için müşteri ya da alıcı adı zorunlu.';

/** The one notice under the sheet's main button (the pending card collection aside), or null. */
export function saleNotice(form: SaleForm, lineCount: number, payable: number): string | null {
  if (lineCount > 0 && form.delivery.on && !hasDeliveryName(form)) return NEEDS_DELIVERY_NAME;
  if (form.method === 'parcali' && !splitIsBalanced(form, payable)) {
    return `Nakit + Kart${form.mealCard > 0 ? ' + Yemek Kartı' : ''} toplamı ${formatMoney(payable)} olmalı.`;
  }
  return null;
}

// ---- card collection per business ----------------------------------------------------------------------------

/** What goes on card: the payable, the card lines or the card share of a split, else nothing. */
export function cardAmount(form: Pick<SaleForm, 'method' | 'splitMode' | 'card' | 'splitLines'>, payable: number): number {
  if (form.method === 'kart') return payable;
  if (form.method !== 'parcali') return 0;
  if (form.splitMode === 'kalem') {
    return round2(form.splitLines.filter((l) => l.pay_method === 'kart').reduce((sum, l) => sum + lineTotal(l), 0));
  }
  return form.card;
}

/** Each business charges its own card terminal: a card payment over lines of several businesses is collected per business. */
export function collectionNeeded(amount: number, lines: readonly Pick<SaleLine, 'business_id'>[]): boolean {
  if (!(amount > BALANCE_TOLERANCE)) return false;
  return new Set(lines.map((l) => l.business_id ?? 1)).size > 1;
}

export type MainAction = 'complete-collection' | 'start-collection' | 'print';

export function mainActionLabel(submitting: boolean, action: MainAction): string {
  if (submitting) return 'Kaydediliyor…';
  if (action === 'complete-collection') return 'POS ÇEKİMLERİNİ TAMAMLA';
  if (action === 'start-collection') return 'KART ÇEKİMİNE GEÇ';
  return 'FİŞ BAS & SIRAYA AL';
}

// ---- the order ----------------------------------------------------------------------------------------------------

export interface CounterOrderInput {
  customer_name: string;
  payment_method: PayMethod;
  items: OrderItemInput[];
  cash_amount: number | null;
  card_amount: number | null;
  meal_card_amount: number | null;
  meal_card_provider: string | null;
  account_id: number | null;
  discount_type: DiscountKind | null;
  discount_value: number | null;
  approver_pin: string | null;
  coupon: AppliedCoupon | null;
  delivery: { name: string | null; phone: string | null; address: string | null; note: string | null } | null;
  client_request_id?: string;
}

const trimmedOrNull = (text: string | null | undefined) => (blank(text) ? null : (text ?? '').trim());

/** The sale as `pos_create_order_counter` takes it, without its request id. */
export function counterOrderInput(form: SaleForm, lines: readonly SaleLine[]): CounterOrderInput {
  const split = form.method === 'parcali';
  const byLine = split && form.splitMode === 'kalem';
  const methodOf = new Map(form.splitLines.map((l) => [l.temp_id, l.pay_method ?? 'nakit']));
  let provider: string | null = null;
  if (form.method === 'meal_card') provider = form.provider;
  else if (split && form.mealCard > 0) provider = form.splitProvider;
  return {
    customer_name: form.customerName.trim(),
    payment_method: form.method,
    items: orderItems(lines, (l) => (byLine ? (methodOf.get(l.temp_id) ?? 'nakit') : null)),
    cash_amount: split ? form.cash : null,
    card_amount: split ? form.card : null,
    meal_card_amount: split ? form.mealCard : null,
    meal_card_provider: provider,
    account_id: form.method === 'account' ? form.accountId : null,
    discount_type: form.discountType,
    discount_value: form.discountValue > 0 ? form.discountValue : null,
    approver_pin: trimmedOrNull(form.approverPin),
    coupon: form.coupon,
    delivery: form.delivery.on
      ? {
          name: trimmedOrNull(form.delivery.name) ?? trimmedOrNull(form.customerName),
          phone: trimmedOrNull(form.delivery.phone),
          address: trimmedOrNull(form.delivery.address),
          note: trimmedOrNull(form.delivery.note),
        }
      : null,
  };
}

/**
 * What the request id is bound to: every field of the sale but the manager PIN, which only authorises it.
 * A retry of the same sale keeps its id (the system answers the order already recorded); any change of
 * method, share, discount, customer, delivery or line is another sale and gets another id.
 */
export function requestContent(input: CounterOrderInput): Omit<CounterOrderInput, 'approver_pin' | 'client_request_id'> {
  const { approver_pin: _pin, client_request_id: _id, ...content } = input;
  return content;
}

/** A cash sale with the defaults, as the floating quick-sale button completes it. */
export function quickCashForm(form: SaleForm): SaleForm {
  return { ...form, method: 'nakit', provider: null, accountId: null, customerName: '', delivery: { ...NO_DELIVERY } };
}

// ---- after the sale -------------------------------------------------------------------------------------------------

export function saleDoneText(queueNo: number | null | undefined): string {
  return `Sıra No: ${queueNo ?? '-'} — fiş basıldı, sıraya alındı.`;
}

/** "Yeni sipariş. 12 numara. 2 Ayran, Adana Kebap."; nothing for an order without lines. */
export function announcementText(
  customerName: string | null | undefined,
  queueNo: number | null | undefined,
  items: readonly { name: string; qty: number }[],
): string {
  if (items.length === 0) return '';
  const who = blank(customerName) ? `${queueNo ?? ''} numara` : (customerName ?? '').trim();
  const what = items.map((i) => (i.qty > 1 ? `${i.qty} ${i.name}` : i.name)).join(', ');
  return `Yeni sipariş. ${who}. ${what}.`;
}

export function leaveText(totalQty: number): string {
  return `Sepette fiş basılmamış ${totalQty} kalem var.`;
}

export function footerSummary(totalQty: number, method: PayMethod, unpaid = false): string {
  return `${totalQty} adet · ${unpaid ? 'Ödenmedi' : paymentMethodLabel(method)}`;
}

/** With `counter_pay_mode` "pay_later" every sale but one on account is recorded unpaid: no money changes hands. */
export function recordedUnpaid(payMode: unknown, method: PayMethod): boolean {
  return payMode === 'pay_later' && method !== 'account';
}

export const PAY_LATER_NOTE = 'Ödenmedi olarak kaydedilecek — tahsilat sonra';

// ---- campaign quote -----------------------------------------------------------------------------------------------

export const QUOTE_DELAY_MS = 150;

/** A campaign is priced only while nothing else sets the discount. */
export function quoteWanted(lineCount: number, discountType: DiscountKind | null, couponApplied: boolean): boolean {
  return lineCount > 0 && discountType === null && !couponApplied;
}

export interface CampaignQuote {
  campaign_id: number;
  campaign_name: string;
  discount_cents: number;
}

export function campaignDiscount(quote: CampaignQuote | null | undefined): number {
  return quote && quote.discount_cents > 0 ? round2(quote.discount_cents / 100) : 0;
}

// ---- the delivery customer's card ---------------------------------------------------------------------------------

export interface CustomerCard {
  name: string | null;
  flags: { is_blacklisted?: boolean; note?: string | null; require_prepaid?: boolean; failed_deliveries?: number } | null;
  order_count: number;
  last_orders: {
    order_id: number;
    order_no: number;
    total: number;
    created_at: string;
    items: { menu_item_id: number | null; qty: number }[];
  }[];
}

export const LOOKUP_MIN_DIGITS = 10;

export function phoneDigits(phone: string): string {
  return phone.replace(/\D/g, '');
}

/** The phone field lost the focus: ask for the card of a new number that is long enough. */
export function lookupWanted(phone: string, lastLooked: string | null, running: boolean): boolean {
  const digits = phoneDigits(phone);
  return !running && digits.length >= LOOKUP_MIN_DIGITS && digits !== lastLooked;
}

/** The warning the card carries, if any. */
export function customerWarning(card: CustomerCard | null): string | null {
  const flags = card?.flags;
  if (!flags) return null;
  if (flags.is_blacklisted) return `Bu numara kara listede${flags.note ? `: ${flags.note}` : '.'}`;
  if (flags.require_prepaid) {
    const failed = flags.failed_deliveries ?? 0;
    return `Bu müşteriden peşin ödeme istenmeli${failed > 0 ? ` (${failed} geçmiş teslim sorunu)` : '.'}`;
  }
  return null;
}

/** A past order again, as lines at today's menu names and prices; products no longer on the menu are skipped. */
export function repeatLines(
  items: readonly { menu_item_id: number | null; qty: number }[],
  menu: MenuData,
  serviceType: SaleLine['service_type'] = 'dinein',
): { lines: SaleLine[]; skipped: number } {
  const lines: SaleLine[] = [];
  let skipped = 0;
  for (const item of items) {
    const found = item.menu_item_id === null ? undefined : menu.items.find((m) => m.id === item.menu_item_id);
    if (!found) {
      skipped += 1;
      continue;
    }
    lines.push({ ...baseLine(found, { menu, serviceType: serviceType ?? 'dinein' }), qty: item.qty });
  }
  return { lines, skipped };
}

export function repeatText(added: number, skipped: number): string | null {
  if (added === 0) return null;
  if (skipped > 0) return `Sepete ${added} kalem eklendi, ${skipped} kalem güncel menüde yok (atlandı).`;
  return `Sepete ${added} kalem eklendi.`;
}
