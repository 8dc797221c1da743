// The rules of the table check page: reading its address, the check as the system answers it, the banners'
// conditions, the duplicate warning, the details dialog's changes and the tables the move dialogs offer.
import type { TableRow } from '../masalar/table-map';
import { instantOfWallInput, wallInputOf } from '$lib/datetime';
import { formatMoney } from '$lib/money';
import { lowerTr } from '$lib/text';

export interface CheckOrderItem {
  local_id: number;
  qty: number;
  name_snapshot: string;
  modifiers: { name: string }[];
  line_total: number;
  status: string;
}

export interface CheckOrder {
  local_id: number;
  local_order_ref: string;
  status: string;
  created_at: string;
  payment_method?: string | null;
  items: CheckOrderItem[];
  total?: number | null;
  /** What refunds have paid back of it so far. */
  refunded_total?: number | null;
}

/** An order whose refunds have paid back all of it: there is nothing left to refund. */
export function paidBackInFull(order: Pick<CheckOrder, 'total' | 'refunded_total'>): boolean {
  const refunded = order.refunded_total ?? 0;
  return refunded > 0 && refunded >= (order.total ?? 0) - 0.005;
}

export interface RemoteOrderView {
  server_id: number;
  order_no: number;
  source: string;
  total: number;
  customer_note?: string | null;
  items: { qty: number; name_snapshot: string; line_note?: string | null; line_total: number }[];
}

/** The check (`Session`) as far as the page reads it; amounts in lira. */
export interface CheckSession {
  local_id: number;
  table_id: number;
  table_no: string;
  table_label?: string | null;
  status: string;
  guest_count: number;
  subtotal: number;
  total: number;
  remote_total: number;
  opened_at: string;
  closed_at?: string | null;
  bill_printed_at?: string | null;
  note?: string | null;
  note_remind_at?: string | null;
  waiter_staff_id?: number | null;
  server_closed_hint: boolean;
  /** Paid online for the table (QR), in lira. */
  online_paid?: number;
  /** A QR payment is underway on the table. */
  payment_lock?: boolean;
  orders: CheckOrder[];
  remote_orders: RemoteOrderView[];
}

export interface BundleRow {
  included_item_id: number;
  name: string;
  included_qty: number;
  limit?: number | null;
  extra_qty: number;
}

export const INVALID_CHECK_ID = 'Geçersiz adisyon numarası';

/** The check's local id from the address, or null when it is not a number. */
export function parseCheckId(param: string | undefined): number | null {
  if (!param || !/^\d+$/.test(param)) return null;
  const id = Number(param);
  return Number.isSafeInteger(id) && id > 0 ? id : null;
}

/** "Masa 5 · Bahçe 1", or "Adisyon" before the check has loaded. */
export function checkTitle(check: CheckSession | null): string {
  if (!check) return 'Adisyon';
  return check.table_label ? `Masa ${check.table_no} · ${check.table_label}` : `Masa ${check.table_no}`;
}

const timeOf = (stamp: string | null | undefined) => (stamp ? new Date(stamp).getTime() : Number.NaN);

/** The printed bill no longer matches: an order came after it, or the cart holds lines. */
export function billStale(check: CheckSession, cartHasLines: boolean): boolean {
  const printed = timeOf(check.bill_printed_at);
  if (Number.isNaN(printed)) return false;
  if (cartHasLines) return true;
  return check.orders.some((o) => o.status !== 'void' && timeOf(o.created_at) > printed);
}

export type ReminderState = 'none' | 'due' | 'passed';

export function reminderState(remindAt: string | null | undefined, now: Date): ReminderState {
  const at = timeOf(remindAt);
  if (Number.isNaN(at)) return 'none';
  return at <= now.getTime() ? 'passed' : 'due';
}

export function remoteSourceBadge(source: string): string {
  if (source === 'qr') return 'QR Müşteri';
  if (source === 'pos') return 'Diğer Kasa';
  return 'Garson';
}

/** What the duplicate warning compares: the product's name trimmed, in Turkish lower case. */
export function dupeKey(name: string): string {
  return lowerTr(name.trim());
}

export interface RemoteDupe {
  order_no: number;
  source: string;
  qty: number;
  name: string;
}

export function dupeToast(name: string, match: RemoteDupe): string {
  const source = match.source === 'garson' ? 'garson' : match.source === 'pos' ? 'başka kasa' : 'QR';
  return `"${name}" bu masaya ${source} siparişinde (#${match.order_no}, ${match.qty} adet) zaten geldi — çift olabilir.`;
}

/** The device may void and the cashier is not barred from it. */
export function voidingAllowed(capVoid: boolean, cashier: { can_void?: boolean | null } | null): boolean {
  return capVoid && cashier?.can_void !== false;
}

/** The modifier names of a sent line, as the check card shows them. */
export function modifierNames(item: CheckOrderItem): string | null {
  const names = (item.modifiers ?? []).map((m) => m.name).filter((n) => n);
  return names.length > 0 ? `(${names.join(', ')})` : null;
}

// ---- the details dialog --------------------------------------------------------------------------------------

export interface DetailsForm {
  note: string;
  /** A local date and time as the date-time field holds it ("2026-03-14T19:30"), or "". */
  remind: string;
  guests: number;
  waiterId: number | null;
}

/** A stored time as the date-and-time field shows it, on the tenant's clock; "" when there is none. */
export function localInputOf(stamp: string | null | undefined): string {
  return wallInputOf(stamp);
}

/** The field's value (the tenant's clock) as RFC 3339 in UTC, "+00:00" and whole seconds; null when empty or unreadable. */
export function utcOfLocalInput(local: string): string | null {
  const d = instantOfWallInput(local);
  return d ? `${d.toISOString().slice(0, 19)}+00:00` : null;
}

export function detailsOf(check: CheckSession): DetailsForm {
  return {
    note: check.note ?? '',
    remind: localInputOf(check.note_remind_at),
    guests: Math.max(1, check.guest_count),
    waiterId: check.waiter_staff_id ?? null,
  };
}

export type DetailsStep =
  | { kind: 'note'; note: string | null; remindAt: string | null }
  | { kind: 'guests'; guestCount: number }
  | { kind: 'waiter'; staffId: number | null };

function noteOf(form: DetailsForm): { note: string | null; remindAt: string | null } {
  const note = form.note.trim() === '' ? null : form.note.trim();
  return { note, remindAt: note === null ? null : utcOfLocalInput(form.remind) };
}

/** Only what changed, in the order it is saved: the note with its reminder, the guests, the waiter. */
export function detailsSteps(before: DetailsForm, after: DetailsForm): DetailsStep[] {
  const steps: DetailsStep[] = [];
  const was = noteOf(before);
  const now = noteOf(after);
  if (was.note !== now.note || was.remindAt !== now.remindAt) steps.push({ kind: 'note', ...now });
  if (after.guests >= 1 && after.guests !== before.guests) steps.push({ kind: 'guests', guestCount: after.guests });
  if (after.waiterId !== before.waiterId) steps.push({ kind: 'waiter', staffId: after.waiterId });
  return steps;
}

export const DETAIL_STEP_LABEL: Readonly<Record<DetailsStep['kind'], string>> = {
  note: 'not: ',
  guests: 'kişi sayısı: ',
  waiter: 'garson: ',
};

export function partialDetailsToast(failures: readonly { kind: DetailsStep['kind']; sentence: string }[]): string {
  return `Kısmen güncellendi — kaydedilemeyenler: ${failures.map((f) => DETAIL_STEP_LABEL[f.kind] + f.sentence).join('; ')}`;
}

// ---- the tables of the move dialogs -------------------------------------------------------------------------

/** Tables without a check here, the check's own table left out: where the whole check may move. */
export function transferTargets(tables: readonly TableRow[], check: CheckSession): TableRow[] {
  return tables.filter((t) => t.open_session_id == null && t.id !== check.table_id);
}

/** Tables with another check open here: what may be merged into this one, or receive a moved line. */
export function otherOpenChecks(tables: readonly TableRow[], check: CheckSession): TableRow[] {
  return tables.filter((t) => t.open_session_id != null && t.open_session_id !== check.local_id);
}

export function moveTargetLabel(table: TableRow): string {
  return `Masa ${table.label || table.table_no} · ${formatMoney(table.open_total)}`;
}

/** The new quantities a sent line may take: 0 (void) up to one less than now. */
export function amendQuantities(qty: number): number[] {
  return Array.from({ length: Math.max(0, qty) }, (_, i) => i);
}
