// The table checks at day end: the ones still open (paid, written off or carried to the next day) and the
// ones closed today (reopened or refunded).
import { errorText } from '$lib/api/errors';
import { round2 } from '$lib/money';
import { foldTr } from '$lib/text';
import { overThreshold } from './reconcile';

/** The texts are the values sent. */
export const WRITE_OFF_REASONS: readonly string[] = [
  'Müşteri ödemeden gitti (kaçak)',
  'Adisyon yanlışlıkla açıldı',
  'Sipariş hazırlanmadan iptal',
  'Diğer',
];

export const REOPEN_REASONS: readonly string[] = [
  'Yanlış ödeme tipi',
  'Yanlış tutar / eksik kalem',
  'Fatura/fiş düzeltme',
  'Diğer',
];

export interface OpenCheck {
  sessionId: number;
  tableNo: string;
  total: number;
}

interface TableRow {
  open_session_id?: number | null;
  table_no?: string | number | null;
  open_total?: number | null;
}

/** The tables of `pos_list_tables` that hold an open check. */
export function openChecks(tables: unknown): OpenCheck[] {
  if (!Array.isArray(tables)) return [];
  return (tables as TableRow[])
    .filter((t) => typeof t?.open_session_id === 'number')
    .map((t) => ({
      sessionId: t.open_session_id as number,
      tableNo: String(t.table_no ?? ''),
      total: typeof t.open_total === 'number' && Number.isFinite(t.open_total) ? t.open_total : 0,
    }));
}

export function carryDifference(counted: number, expected: number): number {
  return round2((Number.isFinite(counted) ? counted : 0) - expected);
}

/** The endings of the carry dialog's labels; a difference beyond the threshold makes both fields required. */
export function carryEndings(diff: number, threshold: number | null | undefined): { note: string; pin: string } {
  if (overThreshold(diff, threshold)) return { note: '(fark eşiği aşıldı — zorunlu)', pin: '(fark eşiği aşıldı — zorunlu)' };
  return { note: '(opsiyonel)', pin: '(gerekirse)' };
}

/**
 * The carry's refusal for a cash difference without a description: the command wants one whenever the drawer is
 * off, though the label says "(opsiyonel)" below the threshold.
 */
export function carryNoteWanted(err: unknown): boolean {
  return foldTr(errorText(err)).includes(foldTr('devrederken gerekçe (açıklama) zorunlu'));
}

/** A check closed today as `pos_closed_sessions` answers it. */
export interface ClosedCheck {
  session_local_id: number;
  table_no: string;
  table_label?: string | null;
  total: number;
  closed_at?: string | null;
  payment_method?: string | null;
  refunded_total?: number | null;
}

export function closedCheckTitle(c: Pick<ClosedCheck, 'table_no' | 'table_label'>): string {
  const label = (c.table_label ?? '').trim();
  return label === '' ? `Masa ${c.table_no}` : `Masa ${c.table_no} · ${label}`;
}

export interface CheckOrder {
  local_id: number;
  local_order_ref?: string | null;
  total: number;
  /** What refunds have paid back of it so far. */
  refunded_total?: number | null;
  items?: { qty: number; name_snapshot: string }[] | null;
}

export function orderItemsText(order: CheckOrder): string {
  return (order.items ?? []).map((i) => `${i.qty}×${i.name_snapshot}`).join(', ');
}

/** "İade" needs the device's void capability and a cashier not explicitly denied it. */
export function offersRefund(capVoid: boolean, cashier: { can_void?: boolean | null } | null | undefined): boolean {
  return capVoid && cashier?.can_void !== false;
}
