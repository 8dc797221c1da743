// The drawer reconciliation of the day page: what the drawer should hold, what was counted (typed or by
// banknotes), the difference, and what a close with that difference needs before it may be sent.
import { dayKeyOf } from '$lib/datetime';
import { formatMoney, round2 } from '$lib/money';

/** A business day as `pos_day_current` and `pos_day_list` answer it; lira, the count fields none while open. */
export interface DayRow {
  id: number;
  z_no: number;
  opened_at: string;
  closed_at?: string | null;
  opening_float: number;
  counted_cash?: number | null;
  expected_cash?: number | null;
  over_short?: number | null;
  note?: string | null;
  counted_card?: number | null;
  counted_meal_card?: number | null;
  variance_reason?: string | null;
  variance_approved_by?: number | null;
}

export interface CrossDayRefund {
  id: number;
  item_name: string;
  is_cash: boolean;
  amount: number;
  /** A tip paid back: out of the drawer or off a card, but never part of the takings. */
  is_tip?: boolean | null;
}

/** The end-of-day report fields the page reads; a missing number counts as 0. */
export interface DayReport {
  total_revenue?: number | null;
  refund_total?: number | null;
  net_revenue?: number | null;
  cash_revenue?: number | null;
  card_revenue?: number | null;
  meal_card_revenue?: number | null;
  ar_cash_collected?: number | null;
  tip_cash?: number | null;
  tip_card?: number | null;
  tip_meal_card?: number | null;
  ar_card_collected?: number | null;
  cash_movements_net?: number | null;
  refund_cash?: number | null;
  refund_card?: number | null;
  refund_meal_card?: number | null;
  cross_day_refund_total?: number | null;
  cross_day_refund_count?: number | null;
  cross_day_refund_cash?: number | null;
  cross_day_refunds?: CrossDayRefund[] | null;
  /** Pay-later counter orders not collected yet, and their sum; absent from reports stored before they were. */
  unpaid_counter_count?: number | null;
  unpaid_counter_total?: number | null;
}

/** A report figure, 0 when absent or not a number. */
export function figure(report: DayReport | null | undefined, key: keyof DayReport): number {
  const v = report?.[key];
  return typeof v === 'number' && Number.isFinite(v) ? v : 0;
}

/**
 * The close names the pay-later orders still to collect, so that none vanishes with the day: one line while
 * there are any, none otherwise (also for a report that does not carry the count).
 */
export function unpaidCounterLine(report: DayReport | null | undefined): string | null {
  const count = Math.trunc(figure(report, 'unpaid_counter_count'));
  if (count <= 0) return null;
  const sum = formatMoney(figure(report, 'unpaid_counter_total'));
  return `Tahsil edilmemiş ${count} tezgah siparişi (${sum}) — Sıra ekranındaki ödenmemiş listesinde kalır, Z'de gösterilir.`;
}

/**
 * The refunds of closed days' sales booked on this day: what the net takes off besides the day's own refunds
 * (a tip paid back is no takings and stays out), so that gross − refunds − these = net. A report without the
 * list counts its whole total.
 */
export function crossDayInNet(report: DayReport | null | undefined): number {
  const list = report?.cross_day_refunds;
  if (!Array.isArray(list)) return figure(report, 'cross_day_refund_total');
  return round2(list.reduce((sum, e) => (e.is_tip ? sum : sum + (Number.isFinite(e.amount) ? e.amount : 0)), 0));
}

/**
 * What is still owed at the report's end, as the Z names it: "{count} sipariş / {sum}"; none when nothing is
 * (also for a report that does not carry the count).
 */
export function unpaidOwed(report: DayReport | null | undefined, money: (lira: number) => string = formatMoney): string | null {
  const count = Math.trunc(figure(report, 'unpaid_counter_count'));
  if (count <= 0) return null;
  return `${count} sipariş / ${money(figure(report, 'unpaid_counter_total'))}`;
}

/**
 * A closed day keeps the expected cash its close computed; an open one is the float plus the cash the day
 * took in, less the cash paid back. A reopened day still carries the figure of its earlier close, which no
 * longer counts what was sold since. Nothing to go on gives 0.
 */
export function expectedCash(day: DayRow | null | undefined, report: DayReport | null | undefined): number {
  const stored = day?.expected_cash;
  if (day?.closed_at && typeof stored === 'number' && Number.isFinite(stored)) return round2(stored);
  if (!day || !report) return 0;
  return round2(
    day.opening_float +
      figure(report, 'cash_revenue') +
      figure(report, 'ar_cash_collected') +
      figure(report, 'tip_cash') +
      figure(report, 'cash_movements_net') -
      figure(report, 'refund_cash'),
  );
}

/** What the day paid back to a card for sales and tips of closed days: every such refund not paid from the drawer. */
export function crossDayCardRefunds(report: DayReport | null | undefined): number {
  return round2(figure(report, 'cross_day_refund_total') - figure(report, 'cross_day_refund_cash'));
}

/**
 * What the card terminals should show for the day, as the Z reckons it: the card takings, the tips put on a
 * card and what customers paid on their accounts by card, less the refunds paid back to a card, those of
 * closed days' sales and tips included (as the drawer's expectation is everything that came in as cash less
 * the cash refunds). A terminal that balances differs by 0.
 */
export function expectedCard(report: DayReport | null | undefined): number {
  return round2(
    figure(report, 'card_revenue') +
      figure(report, 'tip_card') +
      figure(report, 'ar_card_collected') -
      figure(report, 'refund_card') -
      crossDayCardRefunds(report),
  );
}

/** The same for the meal-card terminals: meal-card takings and tips less the refunds paid back to a meal card. */
export function expectedMealCard(report: DayReport | null | undefined): number {
  return round2(figure(report, 'meal_card_revenue') + figure(report, 'tip_meal_card') - figure(report, 'refund_meal_card'));
}

/** Banknotes and coins a drawer is counted in, largest first; nothing below 0.25. */
export const DENOMINATIONS: readonly number[] = [200, 100, 50, 20, 10, 5, 1, 0.5, 0.25];

export function denominationLabel(value: number): string {
  return value >= 1 ? String(Math.trunc(value)) : value.toFixed(2);
}

/** Counts typed per denomination, in the order of DENOMINATIONS; an empty field is null. */
export type DenominationCounts = (number | null)[];

export function emptyCounts(): DenominationCounts {
  return DENOMINATIONS.map(() => null);
}

/** A count field's text: a whole number of 0 or more, or null for empty or anything else. */
export function parseCount(text: string | number | null | undefined): number | null {
  if (typeof text === 'number') return Number.isInteger(text) && text >= 0 ? text : null;
  const t = String(text ?? '').trim();
  if (!/^\d+$/.test(t)) return null;
  const n = Number(t);
  return Number.isSafeInteger(n) ? n : null;
}

export function denominationTotal(counts: DenominationCounts): number {
  // Summed in kuruş so that 0.25 coins never drift.
  let kurus = 0;
  DENOMINATIONS.forEach((value, i) => {
    const count = counts[i];
    if (count !== null && count !== undefined && count > 0) kurus += Math.round(value * 100) * count;
  });
  return round2(kurus / 100);
}

/** What the close stores of the count: [value, count] for each denomination counted, largest first. */
export function denominationPairs(counts: DenominationCounts): [number, number][] {
  const pairs: [number, number][] = [];
  DENOMINATIONS.forEach((value, i) => {
    const count = counts[i];
    if (count !== null && count !== undefined && count > 0) pairs.push([value, count]);
  });
  return pairs;
}

/** Counted minus expected: positive is over ("fazla"), negative short ("eksik"). */
export function overShort(counted: number, expected: number): number {
  return round2(counted - expected);
}

/**
 * A terminal's counted total less what it should show; none while it is not counted. A typed 0 is a count, and
 * so is a total below zero: a terminal that only paid back (a refund on a day it took nothing) balances there.
 */
export function terminalDifference(counted: number | null, expected: number): number | null {
  return counted === null ? null : overShort(counted, expected);
}

export function varianceWord(diff: number): 'fazla' | 'eksik' | 'tam' {
  const d = round2(diff);
  if (d > 0) return 'fazla';
  if (d < 0) return 'eksik';
  return 'tam';
}

const kurus = (lira: number) => Math.round(round2(lira) * 100);

/** Any difference at all must be explained. */
export function needsReason(diff: number): boolean {
  return kurus(diff) !== 0;
}

/** A threshold of 0 or less never asks for a manager; otherwise only a difference beyond it does. */
export function overThreshold(diff: number, threshold: number | null | undefined): boolean {
  if (typeof threshold !== 'number' || !Number.isFinite(threshold) || threshold <= 0) return false;
  // Float noise of the subtraction must not tip an exact 50.00 over a threshold of 50.
  return Math.abs(round2(diff)) - threshold > 1e-9;
}

/** An amount with "+" before a positive value, as differences are shown. */
export function signedMoney(amount: number): string {
  const text = formatMoney(amount);
  return round2(amount) > 0 ? `+${text}` : text;
}

/** Whether the count can be sent: every amount a finite number, or none for a terminal not counted. */
export function countsAreValid(...amounts: (number | null)[]): boolean {
  return amounts.every((a) => a === null || (typeof a === 'number' && Number.isFinite(a)));
}

export interface CloseForm {
  counted: number;
  /** None: the terminal was not counted. */
  countedCard: number | null;
  countedMealCard: number | null;
  note: string;
  reason: string;
  pin: string;
  byDenomination: boolean;
  counts: DenominationCounts;
}

const trimmedOrNull = (text: string | null | undefined) => {
  const t = (text ?? '').trim();
  return t === '' ? null : t;
};

/** The arguments of `pos_day_close` for what the close card and its confirmation hold. */
export function closeArgs(form: CloseForm): Record<string, unknown> {
  return {
    countedCash: form.counted,
    note: trimmedOrNull(form.note),
    denominations: form.byDenomination ? denominationPairs(form.counts) : null,
    varianceReason: trimmedOrNull(form.reason),
    approverPin: trimmedOrNull(form.pin),
    countedCard: form.countedCard,
    countedMealCard: form.countedMealCard,
  };
}

/**
 * A day may be reopened only on the business date it was closed: its closing time read in the tenant's zone,
 * against today as the system's clock gives it (the rule the reopen command applies).
 */
export function closedToday(closedAt: string | null | undefined, today: string | null): boolean {
  if (!closedAt || !today) return false;
  return dayKeyOf(closedAt) === today;
}

/** The over/short of a closed day as the list and the view colour it. */
export function varianceTone(diff: number | null | undefined): 'neg' | 'pos' | 'zero' {
  const d = round2(typeof diff === 'number' && Number.isFinite(diff) ? diff : 0);
  if (d < 0) return 'neg';
  if (d > 0) return 'pos';
  return 'zero';
}

/** One business's share of the window's takings, as `pos_business_settlement` answers it. */
export interface SettlementRow {
  business_id: number;
  name: string;
  short_code?: string | null;
  color?: string | null;
  cash_cents: number;
  non_cash_cents?: number;
}

/** The cash in the drawer that belongs to a business other than the first: it has to be handed over. */
export function cashToSettle(rows: readonly SettlementRow[] | null | undefined): SettlementRow[] {
  return (rows ?? []).filter((r) => r.business_id !== 1 && typeof r.cash_cents === 'number' && r.cash_cents !== 0);
}

/** Whether the per-business distribution of the window adds up, as `pos_business_verify` answers it. */
export interface Verification {
  ok: boolean;
  message?: string | null;
}
