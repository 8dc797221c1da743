// Cash that moves through the drawer outside sales: the entry form's reasons and warning, the labels of the
// movement list, the no-sale drawer reasons, the cross-day correction and refund requests, and the fiscal card.
import { formatDateTime } from '$lib/datetime';
import { CASH_IN_REASONS, CASH_OUT_REASONS, SYSTEM_CASH_OUT_KINDS, labelOf, type LabelledKey } from '$lib/labels';
import { formatMoney, parseMoney, round2 } from '$lib/money';
import type { DayRow } from './reconcile';

export type MovementKind = 'paid_out' | 'paid_in';

/** A cash movement as `pos_cash_movements` answers it; the amount is positive lira. */
export interface CashMovement {
  local_id: number;
  kind: string;
  amount: number;
  reason: string;
  note?: string | null;
  staff_name?: string | null;
  created_at?: string;
}

export function reasonsFor(kind: MovementKind): readonly LabelledKey[] {
  return kind === 'paid_in' ? CASH_IN_REASONS : CASH_OUT_REASONS;
}

/** After the direction changes: a reason the new direction also has is kept, else its first one is taken. */
export function reasonForKind(kind: MovementKind, reason: string): string {
  const table = reasonsFor(kind);
  return table.some((r) => r.key === reason) ? reason : table[0].key;
}

/** The label of a movement's reason; the system's own kinds are labelled too, anything else shows as it is. */
export function movementReasonLabel(reason: string): string {
  return (
    labelOf(CASH_OUT_REASONS, reason) ?? labelOf(CASH_IN_REASONS, reason) ?? labelOf(SYSTEM_CASH_OUT_KINDS, reason) ?? reason
  );
}

/** The movement's amount with the sign of its direction: "−" out, "+" in. */
export function signedMovement(m: Pick<CashMovement, 'kind' | 'amount'>): string {
  return `${m.kind === 'paid_out' ? '−' : '+'}${formatMoney(m.amount)}`;
}

/** Today's expenses that were paid from the drawer: how many and how much. */
export interface DrawerPaid {
  count: number;
  sum: number;
}

interface ExpenseRow {
  from_drawer?: boolean | null;
  amount_cents?: number | null;
}

export function drawerPaidExpenses(rows: unknown): DrawerPaid {
  const list = Array.isArray(rows) ? (rows as ExpenseRow[]) : [];
  const paid = list.filter((r) => r?.from_drawer === true);
  const cents = paid.reduce((sum, r) => sum + (typeof r.amount_cents === 'number' && Number.isFinite(r.amount_cents) ? r.amount_cents : 0), 0);
  return { count: paid.length, sum: round2(cents / 100) };
}

/**
 * An expense already paid from the drawer was taken out of it by the expenses page; booking it here again
 * would take it out twice.
 */
export function warnsOfDoubleCount(kind: MovementKind, reason: string, paid: DrawerPaid): boolean {
  return kind === 'paid_out' && (reason === 'gider_fatura' || reason === 'tedarikci_odeme') && paid.count > 0;
}

export function canAddMovement(amount: unknown): amount is number {
  return typeof amount === 'number' && Number.isFinite(amount) && amount > 0;
}

const trimmedOrNull = (text: string | null | undefined) => {
  const t = (text ?? '').trim();
  return t === '' ? null : t;
};

/** What one entry books, every field but its key: the key of a retried entry is bound to exactly this. */
export interface MovementEntry {
  kind: MovementKind;
  amount: number;
  reason: string;
  note: string | null;
}

export function movementEntry(kind: MovementKind, amount: number, reason: string, note: string): MovementEntry {
  return { kind, amount, reason, note: trimmedOrNull(note) };
}

/** The arguments of `pos_cash_movement_edit` but the id; the command itself judges the amount and the reason. */
export function editRequest(
  kind: MovementKind,
  amountText: string,
  reason: string,
  note: string,
  editReason: string,
): { kind: MovementKind; amount: number; reason: string; note: string | null; editReason: string } {
  return { kind, amount: parseMoney(amountText), reason, note: trimmedOrNull(note), editReason: editReason.trim() };
}

/** The no-sale reasons the page offers, in this order. */
export const NO_SALE_REASONS: readonly LabelledKey[] = [
  { key: 'bozuk_para', label: 'Bozuk para' },
  { key: 'para_ustu', label: 'Para üstü' },
  { key: 'kontrol', label: 'Kontrol / sayım' },
  { key: 'diger', label: 'Diğer' },
];

export function noSaleReasonLabel(key: string): string {
  return labelOf(NO_SALE_REASONS, key) ?? key;
}

export interface NoSaleReport {
  total: number;
  by_staff: { label: string; count: number }[];
  by_reason: { label: string; count: number }[];
}

/** A closed day as the cross-day dialogs offer it. */
export function closedDayLabel(day: Pick<DayRow, 'z_no' | 'opened_at' | 'closed_at'>): string {
  return `Z-${day.z_no} · ${formatDateTime(day.closed_at ?? day.opened_at)}`;
}

/** The cross-day buttons: an open day on screen, a closed day to refer to, and reports on this device. */
export function offersCrossDay(dayOpen: boolean, viewing: boolean, closedDays: number, capReports: boolean): boolean {
  return dayOpen && !viewing && closedDays > 0 && capReports;
}

export type Checked<T> = { ok: true; value: T } | { ok: false; error: string };

export type Direction = 'fazla' | 'eksik';

export interface CorrectionForm {
  dayId: number | null;
  direction: Direction;
  amountText: string;
  note: string;
  pin: string;
}

export interface CorrectionRequest {
  refDayId: number;
  amountSigned: number;
  note: string | null;
  approverPin: string | null;
}

const NO_AMOUNT = 'Geçerli bir tutar girin.';

/** A typed amount above 0, else null. */
function positiveAmount(text: string): number | null {
  const amount = parseMoney(text);
  return Number.isFinite(amount) && amount > 0 ? amount : null;
}

/** The closed day's drawer had more ("fazla", added today) or less ("eksik", taken off today). */
export function correctionRequest(form: CorrectionForm): Checked<CorrectionRequest> {
  if (form.dayId === null) return { ok: false, error: 'Düzeltilecek kapalı günü seçin.' };
  const amount = positiveAmount(form.amountText);
  if (amount === null) return { ok: false, error: NO_AMOUNT };
  return {
    ok: true,
    value: {
      refDayId: form.dayId,
      amountSigned: form.direction === 'eksik' ? -amount : amount,
      note: trimmedOrNull(form.note),
      approverPin: trimmedOrNull(form.pin),
    },
  };
}

export function correctionDone(direction: Direction, amount: number): string {
  return `Kasa düzeltmesi bugüne yazıldı (${direction === 'eksik' ? '−' : '+'}${formatMoney(Math.abs(amount))}).`;
}

export interface CrossRefundForm {
  dayId: number | null;
  itemName: string;
  amountText: string;
  isCash: boolean;
  isTip: boolean;
  note: string;
  pin: string;
}

export interface CrossRefundRequest {
  refDayId: number;
  itemName: string;
  amount: number;
  isCash: boolean;
  note: string | null;
  approverPin: string | null;
  isTip: boolean;
}

export function crossRefundRequest(form: CrossRefundForm): Checked<CrossRefundRequest> {
  if (form.dayId === null) return { ok: false, error: 'İade edilecek kapalı günü seçin.' };
  const itemName = form.itemName.trim();
  if (itemName === '') return { ok: false, error: 'İade kalemi adını girin.' };
  const amount = positiveAmount(form.amountText);
  if (amount === null) return { ok: false, error: NO_AMOUNT };
  return {
    ok: true,
    value: {
      refDayId: form.dayId,
      itemName,
      amount,
      isCash: form.isCash,
      note: trimmedOrNull(form.note),
      approverPin: trimmedOrNull(form.pin),
      isTip: form.isTip,
    },
  };
}

export function crossRefundDone(amount: number, isCash: boolean): string {
  return `Cross-gün iade bugüne yazıldı (${formatMoney(amount)} ${isCash ? 'nakit' : 'kart'}).`;
}

/** The state of the fiscal export as `pos_fiscal_counts` answers it. */
export interface FiscalCounts {
  mode: string;
  pending: number;
  exported: number;
  skipped: number;
}

export function fiscalCardShown(counts: FiscalCounts | null | undefined): boolean {
  return !!counts && (counts.mode === 'file' || counts.pending > 0);
}

export function fiscalTitle(counts: FiscalCounts): string {
  return counts.mode === 'file' ? 'Mali Entegrasyon · Dosya (JSONL)' : 'Mali Entegrasyon · Kapalı';
}

export function fiscalLine(counts: FiscalCounts): string {
  return `${counts.pending} bekleyen · ${counts.exported} aktarılan · ${counts.skipped} atlanan`;
}
