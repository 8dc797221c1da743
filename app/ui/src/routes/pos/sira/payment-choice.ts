// The payment of a counter order chosen again after its sale: the method a guest actually pays a pay-later
// order with when it is collected, and the method switch of a card. The form read from the order, the amount
// due under a method, when the choice can be sent, what is sent, and what the page says when a collection
// changed nothing.
import { isBalanced, type PayMethod } from '$lib/counter-payment';
import { round2, roundToStep } from '$lib/money';

/** An order as `pos_get_order` answers it, as far as its payment is read. */
export interface PaidOrder {
  status: string;
  payment_status?: string | null;
  payment_method?: string | null;
  subtotal: number;
  total: number;
  discount_applied?: number | null;
  cash_amount?: number | null;
  card_amount?: number | null;
  meal_card_amount?: number | null;
  meal_card_provider?: string | null;
}

/** What the dialog acts on: a queue card or a row of the unpaid list. */
export interface PaymentTarget {
  orderId: number;
  /** "Sıra #3 · Ayşe" or "POS-0012 · Ayşe". */
  subject: string;
  /** The toast after a collection. */
  done: string;
}

export type PaymentMode = 'collect' | 'switch';

export interface PaymentForm {
  method: PayMethod;
  provider: string | null;
  cash: number;
  card: number;
  mealCard: number;
  splitProvider: string | null;
}

const CHOICES: readonly PayMethod[] = ['nakit', 'kart', 'meal_card', 'parcali'];

/** The order's own payment, preselected; a method the choice does not offer starts from cash. */
export function paymentForm(order: PaidOrder): PaymentForm {
  const method = CHOICES.find((m) => m === order.payment_method) ?? 'nakit';
  const provider = order.meal_card_provider ?? null;
  return {
    method,
    provider,
    cash: order.cash_amount ?? 0,
    card: order.card_amount ?? 0,
    mealCard: order.meal_card_amount ?? 0,
    splitProvider: provider,
  };
}

/**
 * What is booked: a collection as a counter sale of the chosen method stores it (the subtotal less the discount,
 * rounded to the cash step for cash only); a switch keeps the order's total.
 */
export function paymentDue(order: PaidOrder, method: PayMethod, mode: PaymentMode, cashRounding: number): number {
  if (mode === 'switch') return round2(order.total);
  const total = round2(order.subtotal - (order.discount_applied ?? 0));
  return method === 'nakit' && cashRounding > 0 ? roundToStep(total, cashRounding) : total;
}

export function canSend(form: PaymentForm, due: number): boolean {
  if (form.method === 'meal_card') return form.provider !== null && form.provider !== '';
  if (form.method === 'parcali') {
    if (!isBalanced({ cash: form.cash, card: form.card, mealCard: form.mealCard }, due)) return false;
    return form.mealCard <= 0 || (form.splitProvider !== null && form.splitProvider !== '');
  }
  return form.method === 'nakit' || form.method === 'kart';
}

/** The arguments both commands take after the order's id. */
export function paymentArgs(form: PaymentForm): {
  paymentMethod: string;
  mealCardProvider: string | null;
  cashAmount: number | null;
  cardAmount: number | null;
  mealCardAmount: number | null;
} {
  const split = form.method === 'parcali';
  let provider: string | null = null;
  if (form.method === 'meal_card') provider = form.provider;
  else if (split && form.mealCard > 0) provider = form.splitProvider;
  return {
    paymentMethod: form.method,
    mealCardProvider: provider,
    cashAmount: split ? form.cash : null,
    cardAmount: split ? form.card : null,
    mealCardAmount: split ? form.mealCard : null,
  };
}

/** The note under a cash collection whose amount the cash step changed. */
export function roundingNote(order: PaidOrder, due: number, format: (n: number) => string): string | null {
  const total = round2(order.subtotal - (order.discount_applied ?? 0));
  return due !== total ? `Nakit yuvarlama uygulanır — kayıtlı tutar ${format(due)}.` : null;
}

/**
 * Why a collection changed nothing, from the order read again afterwards (null when it could not be read):
 * cancelled, collected already, or paid at the sale.
 */
export function notCollectedText(subject: string, order: PaidOrder | null): string {
  if (!order) return `${subject} ödendi olarak işaretlenmedi — sipariş okunamadı.`;
  if (order.status === 'void') return `${subject} iptal edilmiş — tahsilat yapılmadı.`;
  if (order.payment_status === 'paid') return `${subject} zaten tahsil edilmiş — ikinci kez işaretlenmedi.`;
  if (order.payment_status !== 'unpaid') return `${subject} satışta ödenmiş — tahsil edilecek bir şey yok.`;
  return `${subject} ödendi olarak işaretlenmedi — listeyi yenileyip tekrar deneyin.`;
}
