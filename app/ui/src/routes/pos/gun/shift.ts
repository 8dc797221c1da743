// The shift panel's rules: the float a new shift starts with and the X report's rows.
import type { DayRow } from './reconcile';

/** A shift as the shift commands answer it; lira, the count fields none while open. */
export interface ShiftRow {
  id: number;
  day_session_id?: number;
  staff_id?: number | null;
  opened_at: string;
  closed_at?: string | null;
  opening_float: number;
  counted_cash?: number | null;
  expected_cash?: number | null;
  over_short?: number | null;
  note?: string | null;
}

export interface XReport {
  generated_at: string;
  order_count: number;
  opening_float: number;
  cash_sales: number;
  ar_cash: number;
  cash_refunds: number;
  cash_tips: number;
  cash_moves: number;
  expected_cash: number;
}

/**
 * A new shift starts with what the last one left in the drawer: on a reopened day the cash its close counted
 * until a shift opened on it, else the count of the shift closed last, else the day's own opening float, else 0.
 */
export function shiftFloatPreset(shifts: readonly ShiftRow[], day: DayRow | null | undefined): number {
  // A reopened day (open again, its close's count kept) goes on from the cash its close counted, until a
  // shift has opened on it.
  const counted = day?.counted_cash;
  if (day && !day.closed_at && typeof counted === 'number' && Number.isFinite(counted)) {
    if (!shifts.some((s) => s.opening_float === counted)) return counted;
  }
  let last: ShiftRow | null = null;
  for (const s of shifts) {
    if (!s.closed_at || typeof s.counted_cash !== 'number' || !Number.isFinite(s.counted_cash)) continue;
    // Stored times are written one way, so their text order is their time order.
    if (!last || s.closed_at > (last.closed_at ?? '') || (s.closed_at === last.closed_at && s.id > last.id)) last = s;
  }
  if (last) return last.counted_cash as number;
  if (day && Number.isFinite(day.opening_float)) return day.opening_float;
  return 0;
}

export interface XRow {
  label: string;
  amount: number;
  /** Printed before the absolute amount. */
  sign: '' | '−' | '+';
  strong?: boolean;
}

/** The X report's lines; tips and cash movements only when there were any. */
export function xReportRows(x: XReport): XRow[] {
  const rows: XRow[] = [
    { label: 'Açılış kasası', amount: x.opening_float, sign: '' },
    { label: 'Nakit satış', amount: x.cash_sales, sign: '' },
    { label: 'Nakit cari tahsilat', amount: x.ar_cash, sign: '' },
    { label: 'Nakit iade', amount: Math.abs(x.cash_refunds), sign: '−' },
  ];
  if (x.cash_tips !== 0) rows.push({ label: 'Nakit bahşiş', amount: x.cash_tips, sign: '' });
  if (x.cash_moves !== 0) {
    rows.push({ label: 'Kasa hareketi (net)', amount: Math.abs(x.cash_moves), sign: x.cash_moves < 0 ? '−' : '+' });
  }
  rows.push({ label: 'Beklenen kasa', amount: x.expected_cash, sign: '', strong: true });
  return rows;
}
