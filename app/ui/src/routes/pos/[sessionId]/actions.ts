// The rules of the check's own actions: the interim payment's amount, the write-off reasons and the payment
// types a closed check can be corrected to.
import { formatMoney, round2 } from '$lib/money';

/** The payment state of a check (`SessionPaymentStatus`); amounts in lira. */
export interface PaymentSummary {
  total: number;
  online_paid: number;
  prepaid: number;
  remaining: number;
  closed: boolean;
}

export type InterimMethod = 'nakit' | 'kart' | 'meal_card' | 'account';

export const INTERIM_METHODS: readonly { value: InterimMethod; label: string }[] = [
  { value: 'nakit', label: 'Nakit' },
  { value: 'kart', label: 'Kart' },
  { value: 'meal_card', label: 'Yemek Kartı' },
  { value: 'account', label: 'Cari' },
];

export type InterimAmount = { stop: true } | { stop: false; amount: number; clampToast: string | null };

/**
 * The amount to take: two decimals; above what is still open it is cut to that, with a notice; nothing to
 * take at 0 or less.
 */
export function interimAmount(typed: number, summary: PaymentSummary | null): InterimAmount {
  let amount = round2(Number.isFinite(typed) ? typed : 0);
  let clampToast: string | null = null;
  if (summary && amount > round2(summary.remaining)) {
    amount = round2(summary.remaining);
    clampToast = `Tutar kalanı aşıyor — ${formatMoney(amount)} olarak sınırlandı.`;
  }
  if (!(amount > 0)) return { stop: true };
  return { stop: false, amount, clampToast };
}

export const WRITE_OFF_REASONS: readonly string[] = [
  'Müşteri ödemeden gitti (kaçak)',
  'Adisyon yanlışlıkla açıldı',
  'Sipariş hazırlanmadan iptal',
  'Diğer',
];

export type FixMethod = 'nakit' | 'kart' | 'meal_card';

export const FIX_METHODS: readonly { value: FixMethod; label: string }[] = [
  { value: 'nakit', label: 'Nakit' },
  { value: 'kart', label: 'Kart' },
  { value: 'meal_card', label: 'Yemek Kartı' },
];

export function accountOption(account: { name: string; phone?: string | null; balance: number }): string {
  const phone = account.phone ? ` · ${account.phone}` : '';
  return `${account.name}${phone} (bakiye ${formatMoney(account.balance)})`;
}
