// The rules of the queue screen: which counter orders a search and a filter show and in what order, how long
// an order has been waiting, what each card offers, the payment badge (paid, or still to collect) and what the
// payment dialog is told, and the items of an order grouped by the business that sells them.
import { dayKeyParts, formatDayKey } from '$lib/datetime';
import { paymentMethodLabel, queueStatusLabel } from '$lib/labels';
import { formatMoney, round2 } from '$lib/money';
import type { QueueEntry } from '$lib/stores/queue-alarm';
import { foldTr } from '$lib/text';
import type { PaymentTarget } from './payment-choice';

/** A counter order of `pos_list_queue`. */
export interface QueueRow extends QueueEntry {
  order_local_id: number;
  queue_no: number;
  customer_name: string | null;
  payment_method: string;
  /** "unpaid" for a pay-later order that is not paid yet. */
  payment_status: string | null;
  queue_status: string;
  total: number;
  created_at: string;
  served_at: string | null;
  item_count: number;
  is_paket: boolean;
  business_ids: number[];
}

/**
 * A pay-later order of `pos_unpaid_counter_orders`: those of the business day asked for and every earlier day's
 * still unpaid, the oldest day first.
 */
export interface UnpaidRow {
  orderLocalId: number;
  orderRef: string;
  customerName: string | null;
  total: number;
  /** The business day the order was sold on ("YYYY-MM-DD"). */
  day: string;
}

export type StatusFilter = 'all' | 'aktif' | 'beklemede' | 'hazir';

const STATUS_ORDER: Readonly<Record<string, number>> = { beklemede: 0, hazir: 1, teslim: 2 };
const statusRank = (status: string) => STATUS_ORDER[status] ?? 3;

/** Digits search the queue numbers (and the names); anything else the names, Turkish letters folded. */
export function matchesQuery(row: Pick<QueueRow, 'queue_no' | 'customer_name'>, query: string): boolean {
  const q = query.trim();
  if (q === '') return true;
  if (/^\d+$/.test(q) && String(row.queue_no).includes(q)) return true;
  return foldTr(row.customer_name ?? '').includes(foldTr(q));
}

function passesFilter(row: QueueRow, filter: StatusFilter): boolean {
  if (filter === 'aktif') return row.queue_status !== 'teslim';
  if (filter === 'beklemede' || filter === 'hazir') return row.queue_status === filter;
  return true;
}

/** The rows a filter and a search show: waiting first, then ready, then handed over; by queue number. */
export function visibleRows(rows: readonly QueueRow[], filter: StatusFilter, query: string): QueueRow[] {
  return rows
    .filter((r) => passesFilter(r, filter) && matchesQuery(r, query))
    .sort((a, b) => statusRank(a.queue_status) - statusRank(b.queue_status) || a.queue_no - b.queue_no);
}

export function statusCounts(rows: readonly QueueRow[]): { beklemede: number; hazir: number; teslim: number } {
  const counts = { beklemede: 0, hazir: 0, teslim: 0 };
  for (const r of rows) if (r.queue_status in counts) counts[r.queue_status as keyof typeof counts] += 1;
  return counts;
}

export function filterChips(rows: readonly QueueRow[]): { value: StatusFilter; label: string; tone: 'plain' | 'warning' | 'success' }[] {
  const c = statusCounts(rows);
  return [
    { value: 'all', label: `Tümü (${rows.length})`, tone: 'plain' },
    { value: 'aktif', label: `Aktif (${rows.length - c.teslim})`, tone: 'plain' },
    { value: 'beklemede', label: `Beklemede (${c.beklemede})`, tone: 'warning' },
    { value: 'hazir', label: `Hazır (${c.hazir})`, tone: 'success' },
  ];
}

// ---- shown in steps ---------------------------------------------------------------------------------------------

export const ROWS_STEP = 12;
/** The end of the list this close to the viewport shows the next step. */
export const MORE_MARGIN_PX = 400;

export function moreLabel(rest: number): string {
  return `Daha fazla göster (${rest} sipariş daha)`;
}

export function allShownText(count: number): string | null {
  return count > ROWS_STEP ? `${count} siparişin tamamı gösteriliyor.` : null;
}

// ---- time -------------------------------------------------------------------------------------------------------

/** Seconds since the order came in; a handed-over order stops at the moment it was handed over. */
export function elapsedSeconds(row: Pick<QueueRow, 'created_at' | 'served_at' | 'queue_status'>, now: number): number {
  const start = Date.parse(row.created_at);
  if (Number.isNaN(start)) return 0;
  const served = row.queue_status === 'teslim' && row.served_at ? Date.parse(row.served_at) : Number.NaN;
  const end = Number.isNaN(served) ? now : served;
  return Math.max(0, Math.floor((end - start) / 1000));
}

const two = (n: number) => String(n).padStart(2, '0');

/** "59:59", and from an hour on "1:02:03". */
export function elapsedText(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  return h > 0 ? `${h}:${two(m)}:${two(s % 60)}` : `${two(m)}:${two(s % 60)}`;
}

// ---- what a card offers -----------------------------------------------------------------------------------------

export interface StatusStep {
  label: string;
  next: 'hazir' | 'teslim';
  title?: string;
}

export function statusStep(status: string): StatusStep {
  if (status === 'beklemede') return { label: 'Hazır', next: 'hazir' };
  if (status === 'hazir') return { label: 'Teslim Et', next: 'teslim' };
  return { label: 'Teslim Edildi · Geri Al', next: 'hazir', title: 'Teslim durumunu geri al (yanlışlıkla işaretlendiyse)' };
}

export function statusDoneText(queueNo: number, status: string): string {
  return `Sıra No: ${queueNo} → ${queueStatusLabel(status)}`;
}

export interface CardActions {
  /** A pay-later order still to collect: "Ödendi" asks how the guest pays. */
  collect: boolean;
  moveToTable: boolean;
  edit: boolean;
  /** An order on a customer account is corrected on the account, not here. */
  editDisabled: boolean;
  cancel: boolean;
  refund: boolean;
}

export function cardActions(
  row: Pick<QueueRow, 'queue_status' | 'payment_status' | 'payment_method'>,
  capVoid: boolean,
  cashier: { can_void?: boolean | null } | null,
): CardActions {
  const open = row.queue_status !== 'teslim';
  const unpaid = row.payment_status === 'unpaid';
  return {
    collect: unpaid,
    moveToTable: open && capVoid && unpaid,
    edit: open && capVoid,
    editDisabled: row.payment_method === 'account',
    cancel: open && capVoid,
    refund: capVoid && cashier?.can_void !== false && !unpaid,
  };
}

// ---- the payment badge ------------------------------------------------------------------------------------------

const CHANGEABLE = new Set(['nakit', 'kart', 'meal_card', 'parcali']);

export interface PaymentBadge {
  /** The method can be chosen again (a dialog): orders not handed over, not on a customer account. */
  changeable: boolean;
  label: string;
  title: string;
  /** A pay-later order not collected yet: its method is only the one the sale intended. */
  unpaid: boolean;
}

export const UNPAID_BADGE = 'Ödenmedi';
export const UNPAID_TITLE = 'Henüz tahsil edilmedi — sonradan ödenecek sipariş';

export function paymentBadge(row: Pick<QueueRow, 'payment_method' | 'queue_status' | 'payment_status'>): PaymentBadge {
  const m = row.payment_method;
  const unpaid = row.payment_status === 'unpaid';
  const label = paymentMethodLabel(m);
  if (CHANGEABLE.has(m) && row.queue_status !== 'teslim') {
    return { changeable: true, label, title: unpaid ? 'Planlanan ödeme yöntemini değiştir' : 'Ödeme yöntemini değiştir', unpaid };
  }
  return { changeable: false, label, title: unpaid ? `Planlanan ödeme: ${label}` : label, unpaid };
}

/** What the payment dialog names and says after a collection, for a queue card. */
export function queuePaymentTarget(row: Pick<QueueRow, 'order_local_id' | 'queue_no' | 'customer_name'>): PaymentTarget {
  return {
    orderId: row.order_local_id,
    subject: row.customer_name ? `Sıra #${row.queue_no} · ${row.customer_name}` : `Sıra #${row.queue_no}`,
    done: `Sıra No: ${row.queue_no} ödendi olarak işaretlendi.`,
  };
}

/** The same for a row of the unpaid list, by its reference. */
export function unpaidPaymentTarget(row: UnpaidRow): PaymentTarget {
  return { orderId: row.orderLocalId, subject: unpaidLabel(row), done: `${row.orderRef} ödendi olarak işaretlendi.` };
}

// ---- cancel -------------------------------------------------------------------------------------------------------

function methodWord(method: string): string {
  if (method === 'nakit') return 'nakit';
  if (method === 'parcali') return 'parçalı';
  return method;
}

/** The warning for a paid order: its cash leaves the drawer's expected amount. */
export function cancelWarning(row: Pick<QueueRow, 'payment_status' | 'payment_method' | 'total'>): string | null {
  if (row.payment_status === 'unpaid' || !(row.total > 0)) return null;
  return (
    `Bu sipariş ödenmiş (${methodWord(row.payment_method)} · ${formatMoney(row.total)}). İptal edince tutar kasa ` +
    'beklentisinden düşer — parayı müşteriye geri verin. Para geri verilmeyecekse (ör. yeniden girilecek/ ' +
    'düzeltilecek) iptal yerine düzeltme yapın; aksi hâlde gün sonunda açıklanamayan bir "fazla" oluşur.'
  );
}

/** What the cancel dialog says about the order it cancels, and the toast after it. */
export interface CancelTarget {
  orderId: number;
  /** "Sıra No #12 (Ayşe)": the dialog reads "{subject} siparişi iptal edilecek." */
  subject: string;
  warning: string | null;
  done: string;
}

export function queueCancelTarget(row: QueueRow): CancelTarget {
  return {
    orderId: row.order_local_id,
    subject: `Sıra No #${row.queue_no} (${row.customer_name || 'İsimsiz'})`,
    warning: cancelWarning(row),
    done: `Sıra No: ${row.queue_no} iptal edildi`,
  };
}

/** An earlier day's unpaid order has no card on the queue: it is cancelled from the unpaid list, by its reference. */
export function unpaidCancelTarget(row: UnpaidRow): CancelTarget {
  return {
    orderId: row.orderLocalId,
    subject: `${row.orderRef} (${row.customerName || 'İsimsiz'})`,
    warning: null,
    done: `${row.orderRef} iptal edildi`,
  };
}

// ---- the items of an order ------------------------------------------------------------------------------------------

export interface OrderItemView {
  local_id: number;
  qty: number;
  name_snapshot: string;
  modifiers: { name: string }[];
  line_note: string | null;
  line_total: number;
  business_id: number | null;
}

export interface ItemGroup {
  businessId: number | null;
  name: string;
  color: string | null;
  subtotal: number;
  items: OrderItemView[];
}

/**
 * With several businesses and items of more than one, the items by business in id order (items without one
 * last, as "Atanmamış"); otherwise null: one plain list.
 */
export function itemGroups(
  items: readonly OrderItemView[],
  multi: boolean,
  business: (id: number) => { name: string; color: string | null } | undefined,
): ItemGroup[] | null {
  const ids = new Set(items.map((i) => i.business_id ?? null));
  if (!multi || ids.size < 2) return null;
  const ordered = [...ids].sort((a, b) => (a === null ? 1 : b === null ? -1 : a - b));
  return ordered.map((id) => {
    const own = items.filter((i) => (i.business_id ?? null) === id);
    const known = id === null ? undefined : business(id);
    return {
      businessId: id,
      name: known?.name ?? 'Atanmamış',
      color: known?.color ?? null,
      subtotal: round2(own.reduce((sum, i) => sum + i.line_total, 0)),
      items: own,
    };
  });
}

// ---- pay-later orders ---------------------------------------------------------------------------------------------

export function unpaidHeader(rows: readonly UnpaidRow[], open: boolean): string {
  const sum = round2(rows.reduce((s, r) => s + r.total, 0));
  return `${rows.length} ödenmemiş tezgah siparişi · toplam ${formatMoney(sum)} ${open ? 'gizle' : 'göster'}`;
}

/**
 * The date shown beside an order sold on a business day before the one the list was asked for ("14.12.2026"),
 * so that an order left unpaid at a close is told apart; none for the day's own orders.
 */
export function unpaidEarlierDay(row: Pick<UnpaidRow, 'day'>, businessDay: string): string | null {
  const day: unknown = row.day;
  if (typeof day !== 'string' || !dayKeyParts(day) || !dayKeyParts(businessDay) || day >= businessDay) return null;
  return formatDayKey(day);
}

export function unpaidLabel(row: UnpaidRow): string {
  return row.customerName ? `${row.orderRef} · ${row.customerName}` : row.orderRef;
}
