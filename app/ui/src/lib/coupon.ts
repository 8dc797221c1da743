// The coupon of a sale: what the cloud's answer applies, and when a change of the cart makes it stale.
import { round2 } from './money';

export interface AppliedCoupon {
  campaign_id: number;
  campaign_name: string;
  discount_cents: number;
}

export interface CouponAnswer {
  ok?: boolean;
  coupon?: AppliedCoupon | null;
  error?: string | null;
}

export const COUPON_NEEDS_LINES = 'Önce sepete ürün ekleyin.';
export const COUPON_NOT_APPLIED = 'Kupon uygulanamadı.';
export const COUPON_STALE = 'Sepet değişti — kupon tekrar uygulanmalı.';

/** The coupon the answer grants, or the reason it grants none. */
export function readCouponAnswer(answer: CouponAnswer | null | undefined): { coupon: AppliedCoupon } | { error: string } {
  if (answer?.ok && answer.coupon) return { coupon: answer.coupon };
  return { error: answer?.error || COUPON_NOT_APPLIED };
}

/** The discount in lira, shown and applied alike. */
export function couponDiscount(coupon: AppliedCoupon | null | undefined): number {
  return coupon ? round2(coupon.discount_cents / 100) : 0;
}
