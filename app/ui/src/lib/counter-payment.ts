// How a counter order is paid: the method and its meal-card provider, the split over cash, card and meal
// card (by amount or by line), the cash handed over for the cash share, and the manual discount.
import { MEAL_CARD_PROVIDERS } from './labels';
import { lineTotal, round2, type PricedLine } from './money';

export type PayMethod = 'nakit' | 'kart' | 'meal_card' | 'parcali' | 'account';

export const FIRST_MEAL_CARD_PROVIDER = MEAL_CARD_PROVIDERS[0].key;

export interface MethodChoice {
  method: PayMethod;
  provider: string | null;
}

/** The method after a tap; null when the tap changes nothing. A meal card always has a provider. */
export function pickMethod(current: PayMethod, next: PayMethod, provider: string | null, disabled: boolean): MethodChoice | null {
  if (disabled || next === current) return null;
  if (next === 'meal_card' && !provider) return { method: next, provider: FIRST_MEAL_CARD_PROVIDER };
  return { method: next, provider };
}

// ---- split --------------------------------------------------------------------------------------------------

export type SplitMode = 'tutar' | 'kalem';
export type LinePayMethod = 'nakit' | 'kart';

export interface SplitAmounts {
  cash: number;
  card: number;
  mealCard: number;
}

const clamp = (value: number, low: number, high: number) => Math.max(low, Math.min(high, Number.isFinite(value) ? value : 0));

/** What the cash and card shares may cover: the total less the meal card. */
export function splitRest(total: number, mealCard: number): number {
  return round2(Math.max(0, total - mealCard));
}

export function typeCash(total: number, mealCard: number, typed: number): SplitAmounts {
  const cash = round2(clamp(typed, 0, splitRest(total, mealCard)));
  return { cash, card: round2(Math.max(0, total - cash - mealCard)), mealCard };
}

export function typeCard(total: number, mealCard: number, typed: number): SplitAmounts {
  const card = round2(clamp(typed, 0, splitRest(total, mealCard)));
  return { cash: round2(Math.max(0, total - card - mealCard)), card, mealCard };
}

/** A new meal-card share keeps as much of the cash share as still fits; the card takes the rest. */
export function typeMealCard(total: number, cash: number, typed: number): SplitAmounts {
  const mealCard = round2(clamp(typed, 0, Math.max(0, total)));
  const kept = round2(clamp(cash, 0, splitRest(total, mealCard)));
  return { cash: kept, card: round2(Math.max(0, total - kept - mealCard)), mealCard };
}

/** The shares brought back inside the total after it changed; null when they already fit. */
export function normaliseSplit(total: number, amounts: SplitAmounts): SplitAmounts | null {
  if (total >= amounts.mealCard && amounts.cash <= splitRest(total, amounts.mealCard)) return null;
  return typeMealCard(total, amounts.cash, amounts.mealCard);
}

export interface SplitLine extends PricedLine {
  pay_method?: LinePayMethod | null;
}

/** By line: the cash lines' part of the (possibly discounted) total is cash, the rest card. */
export function splitByLine(lines: readonly SplitLine[], total: number): SplitAmounts {
  let all = 0;
  let cashLines = 0;
  for (const line of lines) {
    const amount = lineTotal(line);
    all += amount;
    if ((line.pay_method ?? 'nakit') === 'nakit') cashLines += amount;
  }
  const cash = all > 0 ? round2((cashLines * total) / all) : 0;
  return { cash, card: round2(Math.max(0, total - cash)), mealCard: 0 };
}

export const BALANCE_TOLERANCE = 0.005;

export type SplitStatus =
  | { kind: 'denk'; paid: number }
  | { kind: 'eksik' | 'fazla'; difference: number; paid: number };

export function splitStatus(amounts: SplitAmounts, total: number): SplitStatus {
  const paid = round2(amounts.cash + amounts.card + amounts.mealCard);
  const difference = round2(paid - total);
  if (Math.abs(paid - total) <= BALANCE_TOLERANCE) return { kind: 'denk', paid };
  return difference < 0 ? { kind: 'eksik', difference: -difference, paid } : { kind: 'fazla', difference, paid };
}

export function isBalanced(amounts: SplitAmounts, total: number): boolean {
  return splitStatus(amounts, total).kind === 'denk';
}

/** Change for the cash share: positive is owed to the customer, negative is still missing. */
export function cashChange(received: number, cashShare: number): number {
  return round2(received - cashShare);
}

export const RECEIVED_STEPS: readonly number[] = [5, 10, 20, 50, 100, 200];

// ---- discount -----------------------------------------------------------------------------------------------

export type DiscountKind = 'tutar' | 'yuzde';

export interface DiscountChoice {
  type: DiscountKind | null;
  value: number;
}

/** Tapping the chosen kind again removes the discount; another kind starts from 0. */
export function toggleDiscountKind(current: DiscountKind | null, chosen: DiscountKind): DiscountChoice {
  return { type: current === chosen ? null : chosen, value: 0 };
}

/** A typed discount, the first "," read as the decimal point, kept to 0–100 % or 0–subtotal. */
export function readDiscountValue(text: string, type: DiscountKind | null, subtotal: number): number {
  const parsed = Number.parseFloat(String(text ?? '').trim().replace(',', '.'));
  const value = Number.isFinite(parsed) ? parsed : 0;
  if (type === 'yuzde') return clamp(value, 0, 100);
  if (type === 'tutar') return clamp(value, 0, Math.max(0, subtotal));
  return 0;
}
