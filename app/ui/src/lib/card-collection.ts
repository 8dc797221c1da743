// A card payment over several businesses is taken on each business's own terminal: the intent's legs, which
// of them is next, and when the sale may go on.
import { TOLERANCE } from './checkout';

export interface IntentLeg {
  businessId: number;
  businessName: string;
  shortCode: string;
  color: string;
  amountCents: number;
  status: string;
}

export interface PaymentIntent {
  uid: string;
  status: string;
  scope: string;
  totalCents: number;
  legs: IntentLeg[];
}

export function isIntent(value: unknown): value is PaymentIntent {
  if (!value || typeof value !== 'object') return false;
  const v = value as Partial<PaymentIntent>;
  return typeof v.uid === 'string' && Array.isArray(v.legs);
}

const confirmed = (leg: IntentLeg) => leg.status === 'confirmed';

/** Several businesses share the card amount, so each terminal takes its own part. */
export function collectionNeeded(multi: boolean, cardAmount: number): boolean {
  return multi && cardAmount > TOLERANCE;
}

/** Collecting: an open intent with several legs, one of them not charged yet. */
export function isPending(intent: PaymentIntent | null): boolean {
  return !!intent && intent.status === 'pending' && intent.legs.length > 1 && intent.legs.some((l) => !confirmed(l));
}

export function hasConfirmedLeg(intent: PaymentIntent | null): boolean {
  return !!intent && intent.legs.some(confirmed);
}

export function allConfirmed(intent: PaymentIntent | null): boolean {
  return !!intent && intent.legs.length > 0 && intent.legs.every(confirmed);
}

export function confirmedCount(intent: PaymentIntent | null): number {
  return intent ? intent.legs.filter(confirmed).length : 0;
}

export function unconfirmedCount(intent: PaymentIntent | null): number {
  return intent ? intent.legs.length - confirmedCount(intent) : 0;
}

export function nextLeg(intent: PaymentIntent | null): IntentLeg | null {
  return intent?.legs.find((l) => !confirmed(l)) ?? null;
}

/** The dialog shows for an intent of several legs unless the cashier put it off. */
export function dialogShown(intent: PaymentIntent | null, later: boolean): boolean {
  return !!intent && intent.legs.length > 1 && !later;
}

/** "A", "A ve B", "A, B ve C". */
export function joinNames(names: readonly string[]): string {
  if (names.length <= 1) return names.join('');
  return `${names.slice(0, -1).join(', ')} ve ${names[names.length - 1]}`;
}

/** The warning over the next terminal charge: all businesses before the first charge, the leg's own after. */
export function legWarning(intent: PaymentIntent): string {
  const leg = nextLeg(intent);
  if (!leg) return '';
  if (confirmedCount(intent) === 0) return `Bu siparişte ${joinNames(intent.legs.map((l) => l.businessName))} ürünleri bulunuyor.`;
  return `${leg.businessName} ürünü bulundu.`;
}

export const CANCELLED_TOAST = 'Kart çekim akışı iptal edildi. Çekilmiş bir POS işlemi varsa iade edin.';
export const RESUMED_TOAST = 'Yarım kalmış bir kart çekim akışı bulundu — kaldığı yerden devam edebilirsiniz.';
export const OPEN_FAILED_PREFIX = 'Kart çekim akışı açılamadı: ';
