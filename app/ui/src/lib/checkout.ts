// What a table check comes to at the checkout: the service charge on the local orders, the tip on the whole
// total, what QR and interim payments already covered, the cash due after the device's cash rounding and the
// change; and the single payment's method with what it preselects.
import { formatMoney, round2, roundToStep } from './money';
import { FIRST_MEAL_CARD_PROVIDER } from './counter-payment';

export type CheckoutMethod = 'cash' | 'card' | 'transfer' | 'meal_card' | 'account';
export type ServiceUnit = 'amount' | 'percent';
export type TipChoice = { kind: 'percent'; percent: number } | { kind: 'custom'; amount: number };

export const SERVICE_PRESETS: readonly { label: string; percent: number }[] = [
  { label: 'Yok', percent: 0 },
  { label: '%5', percent: 5 },
  { label: '%10', percent: 10 },
];
export const TIP_PERCENTS: readonly number[] = [0, 5, 10, 15];

/** What the checkout reads of a check (the check answer carries more). */
export interface CheckoutSession {
  local_id: number;
  table_no: string;
  table_label?: string | null;
  orders: readonly {
    status?: string | null;
    items?: readonly { local_id: number; name_snapshot: string; qty: number; line_total: number; status?: string | null }[];
  }[];
  subtotal: number;
  remote_total: number;
  online_paid: number;
  payment_lock: boolean;
}

/** "Masa 5 · Teras · 2 sipariş": the orders that count, void ones left out. */
export function checkoutHeading(session: CheckoutSession): string {
  const orders = session.orders.filter((o) => o.status !== 'void').length;
  const label = session.table_label ? ` · ${session.table_label}` : '';
  return `Masa ${session.table_no}${label} · ${orders} sipariş`;
}

export interface CheckoutFigures {
  subtotal: number;
  remoteTotal: number;
  onlinePaid: number;
  prepaid: number;
  serviceUnit: ServiceUnit;
  serviceValue: number;
  tip: TipChoice;
  method: CheckoutMethod;
  /** The cash step in lira; 0 for none. */
  cashRounding: number;
  cashReceived: number;
}

export interface CheckoutAmounts {
  service: number;
  total: number;
  qrPaid: number;
  remaining: number;
  fullyPaidByQr: boolean;
  tip: number;
  dueWithTip: number;
  cashDue: number;
  /** The cash rounding changed what the customer hands over. */
  cashRounded: boolean;
  change: number;
}

const finite = (x: number) => (Number.isFinite(x) ? x : 0);

export const TOLERANCE = 0.005;

export function checkoutAmounts(f: CheckoutFigures): CheckoutAmounts {
  const subtotal = finite(f.subtotal);
  const value = Math.max(0, finite(f.serviceValue));
  // A percentage applies to this device's own orders; web and waiter orders carry no service charge.
  const service = round2(f.serviceUnit === 'percent' ? (value * subtotal) / 100 : value);
  const total = round2(subtotal + service + finite(f.remoteTotal));
  const qrPaid = round2(Math.min(Math.max(0, finite(f.onlinePaid)), total));
  const remaining = round2(Math.max(0, total - qrPaid - Math.max(0, finite(f.prepaid))));
  const fullyPaidByQr = qrPaid > 0 && remaining < TOLERANCE;
  const tip =
    f.tip.kind === 'custom' ? round2(Math.max(0, finite(f.tip.amount))) : round2((total * finite(f.tip.percent)) / 100);
  const dueWithTip = round2(remaining + tip);
  const rounding = finite(f.cashRounding);
  const cashDue = f.method === 'cash' && rounding > 0 ? round2(roundToStep(remaining, rounding) + tip) : dueWithTip;
  const received = finite(f.cashReceived);
  return {
    service,
    total,
    qrPaid,
    remaining,
    fullyPaidByQr,
    tip,
    dueWithTip,
    cashDue,
    cashRounded: Math.abs(cashDue - dueWithTip) >= TOLERANCE,
    change: received > 0 ? round2(received - cashDue) : 0,
  };
}

/** The method the close records: a bank transfer or QR payment counts as card takings. */
export function closeMethodOf(method: CheckoutMethod): 'nakit' | 'kart' | 'meal_card' | 'account' {
  if (method === 'cash') return 'nakit';
  if (method === 'meal_card' || method === 'account') return method;
  return 'kart';
}

export interface AccountChoice {
  local_id: number;
}

/** A customer account as the account list answers it; a positive balance is owed by the customer. */
export interface CheckoutAccount extends AccountChoice {
  name: string;
  balance: number;
}

export function accountChipLabel(account: CheckoutAccount): string {
  return account.balance > 0 ? `${account.name} (${formatMoney(account.balance)})` : account.name;
}

export function accountTooltip(account: CheckoutAccount): string {
  return account.balance > 0 ? `Bakiye: ${formatMoney(account.balance)} borç` : 'Bakiye yok';
}

export interface MethodState {
  method: CheckoutMethod;
  provider: string | null;
  accountId: number | null;
}

/** A meal card takes the first provider when none is chosen; an account the only one when there is one. */
export function chooseMethod(current: MethodState, next: CheckoutMethod, accounts: readonly AccountChoice[]): MethodState {
  let { provider, accountId } = current;
  if (next === 'meal_card' && !provider) provider = FIRST_MEAL_CARD_PROVIDER;
  if (next === 'account' && accountId === null && accounts.length === 1) accountId = accounts[0].local_id;
  return { method: next, provider, accountId };
}

/** What a single payment still lacks before it can be closed, as the sentence shown; null when nothing. */
export function missingChoice(state: MethodState): string | null {
  if (state.method === 'meal_card' && !state.provider) return 'Yemek kartı için sağlayıcı seçin.';
  if (state.method === 'account' && state.accountId === null) return 'Cari (veresiye) için bir cari kart seçin veya oluşturun.';
  return null;
}

/** What is charged on the card terminals: the remaining amount with the tip for a card payment, else 0. */
export function singleCardAmount(method: CheckoutMethod, amounts: CheckoutAmounts): number {
  return method === 'card' ? amounts.dueWithTip : 0;
}

export const QR_LOCK_REFUSAL =
  "Müşteri şu anda QR'dan ödeme yapıyor. Birkaç saniye bekleyip yenileyin — yine de kapatacaksanız aşağıdaki kutuyu işaretleyin.";

export const CASH_STEPS: readonly number[] = [5, 10, 20, 50, 100, 200];

/** Drops answers to older requests: each ask takes a ticket, and only the newest ticket's answer counts. */
export class LatestOnly {
  #last = 0;
  take(): number {
    this.#last += 1;
    return this.#last;
  }
  isCurrent(ticket: number): boolean {
    return ticket === this.#last;
  }
}
