// The coupon of the sale on screen. Made while a page sets up, it watches that page's lines and drops an
// applied coupon as soon as the cart no longer prices the same.
import { friendlyError } from './api/errors';
import { posApi } from './api/pos';
import { cartSignature } from './cart';
import { COUPON_NEEDS_LINES, COUPON_STALE, couponDiscount, readCouponAnswer, type AppliedCoupon, type CouponAnswer } from './coupon';
import { newIdempotencyKey } from './idempotency';
import type { SaleLine } from './menu';

export class CouponState {
  code = $state('');
  applied: AppliedCoupon | null = $state(null);
  busy = $state(false);
  error: string | null = $state(null);
  /** Sent with every check of this sale; a new sale draws a new one. */
  posRef = $state(newIdempotencyKey());
  #signature: string | null = null;
  readonly #lines: () => readonly SaleLine[];
  readonly #items: () => unknown[];

  /**
   * `lines` gives the page's cart, `items` the lines as the page sends them with an order (the cart itself
   * when not given). Construct it during the page's set-up: the staleness watch lives as long as the page.
   */
  constructor(lines: () => readonly SaleLine[], items?: () => unknown[]) {
    this.#lines = lines;
    this.#items = items ?? (() => [...lines()]);
    $effect(() => {
      const signature = cartSignature(this.#lines());
      if (this.applied && signature !== this.#signature) {
        this.applied = null;
        this.#signature = null;
        this.error = COUPON_STALE;
      }
    });
  }

  /** The discount in lira while a coupon is applied, else 0. */
  get discount(): number {
    return couponDiscount(this.applied);
  }

  async apply(): Promise<void> {
    const code = this.code.trim();
    if (code === '' || this.busy) return;
    const lines = this.#lines();
    if (lines.length === 0) {
      this.error = COUPON_NEEDS_LINES;
      return;
    }
    this.busy = true;
    this.error = null;
    const signature = cartSignature(lines);
    try {
      const result = readCouponAnswer(await posApi.couponValidate<CouponAnswer>(code, this.#items(), this.posRef));
      if ('coupon' in result) {
        this.#signature = signature;
        this.applied = result.coupon;
      } else {
        this.applied = null;
        this.error = result.error;
      }
    } catch (err) {
      this.applied = null;
      this.error = friendlyError(err);
    } finally {
      this.busy = false;
    }
  }

  remove(): void {
    this.applied = null;
    this.#signature = null;
    this.code = '';
    this.error = null;
  }

  /** After a completed sale. */
  reset(): void {
    this.remove();
    this.posRef = newIdempotencyKey();
  }
}
