/** Rounds half away from zero after nudging by 1e-9, so values held just below a half (2.675) still go up. */
function roundHalfAway(x: number): number {
  const nudged = x >= 0 ? x + 1e-9 : x - 1e-9;
  const rounded = Math.sign(nudged) * Math.round(Math.abs(nudged));
  return rounded + 0; // no negative zero
}

/** Lira to two decimals, half away from zero. */
export function round2(x: number): number {
  return roundHalfAway(x * 100) / 100 + 0;
}

/** Cash rounding to the nearest step (0.25 lira: 12.37 gives 12.25, 12.38 gives 12.50). */
export function roundToStep(amount: number, step: number): number {
  if (!(step > 0) || !Number.isFinite(amount)) return round2(amount);
  const a = roundHalfAway(amount * 100);
  const s = roundHalfAway(step * 100);
  if (s <= 0) return round2(amount);
  const steps = Math.trunc((a + Math.trunc(s / 2)) / s);
  return round2((steps * s) / 100);
}

/** 1234.5 is "1.234,50 ₺". */
export function formatMoney(amount: number, sign: string = '₺'): string {
  const value = Number.isFinite(amount) ? round2(amount) : 0;
  const negative = value < 0;
  const [whole, decimals] = Math.abs(value).toFixed(2).split('.');
  const grouped = whole.replace(/\B(?=(\d{3})+(?!\d))/g, '.');
  return `${negative ? '-' : ''}${grouped},${decimals} ${sign}`;
}

export function formatMoneyTL(amount: number): string {
  return formatMoney(amount, 'TL');
}

/**
 * Reads an amount typed the Turkish or the English way. The last "," or "." decides: with at most two
 * characters after it, it is the decimal separator; with three or more, every separator groups thousands.
 */
export function parseMoney(text: string): number {
  const compact = String(text ?? '').replace(/\s+/g, '');
  if (compact === '') return 0;
  const at = Math.max(compact.lastIndexOf(','), compact.lastIndexOf('.'));
  let normalised: string;
  if (at < 0) {
    normalised = compact;
  } else {
    const before = compact.slice(0, at).replace(/[.,]/g, '');
    const after = compact.slice(at + 1);
    normalised = after.length <= 2 ? `${before}.${after}` : `${before}${after.replace(/[.,]/g, '')}`;
  }
  const value = Number(normalised);
  return Number.isFinite(value) ? value : 0;
}

export interface PricedModifier {
  price_delta: number;
  qty?: number | null;
}

export interface PricedLine {
  unit_price: number;
  qty: number;
  modifiers?: readonly PricedModifier[] | null;
}

/** The line's price as the item dialog shows it: the unit price with its modifiers, times the quantity. */
export function lineTotal(line: PricedLine): number {
  const extras = (line.modifiers ?? []).reduce((sum, m) => sum + m.price_delta * (m.qty ?? 1), 0);
  return round2((line.unit_price + extras) * line.qty);
}

export type DiscountType = 'tutar' | 'yuzde' | string | null | undefined;

/** A manual discount: "tutar" is an amount, "yuzde" a percentage; never more than the base. */
export function discountAmount(type: DiscountType, value: number, base: number): number {
  if (!type || !(value > 0) || !(base > 0)) return 0;
  if (type === 'tutar') return round2(Math.min(value, base));
  if (type === 'yuzde') return round2((base * Math.min(value, 100)) / 100);
  return 0;
}

/** A coupon replaces a manual discount, which replaces a campaign. */
export function effectiveDiscount(
  couponApplied: boolean,
  couponDiscount: number,
  subtotal: number,
  manualDiscount: number,
  campaignDiscount: number,
): number {
  if (couponApplied) return Math.min(couponDiscount, subtotal);
  if (manualDiscount > 0) return manualDiscount;
  return campaignDiscount;
}

/** The part's share of an amount spread over a base, after a discount rate. */
export function proportionalShare(amount: number, base: number, part: number, discountRate: number): number {
  if (!(part > 0) || !(base > 0)) return 0;
  return round2((amount / base) * part * (1 - discountRate));
}
