// The stamp card at the checkout: when a phone can be looked up, what the box shows for an answer, the reward
// item added to the check, and the client id that makes a retried redemption safe.
import { IdempotencyKeeper, newIdempotencyKey } from './idempotency';
import { firstChars } from './text';

export interface LoyaltyCard {
  stamp_count: number;
  target_stamps: number;
  total_rewards: number;
  available_rewards: number;
  reward_earned: boolean;
}

export interface LoyaltyResult {
  ok?: boolean;
  card?: Partial<LoyaltyCard> | null;
  reward?: string | null;
  throttled?: boolean;
  queued?: boolean;
  cached?: boolean;
  cached_at?: string | null;
  error?: string | null;
}

export interface RedeemAnswer {
  ok?: boolean;
  error?: string | null;
  reward?: string | null;
  reward_item_id?: number | null;
  available_rewards?: number | null;
}

export const MIN_PHONE_DIGITS = 10;
export const REWARD_NAME_MAX = 120;
export const REWARD_PREFIX = 'Sadakat Ödülü';

/** Spaces, dashes and any other marks do not count: only the digits. */
export function isUsablePhone(phone: string): boolean {
  return (phone.match(/[0-9]/g)?.length ?? 0) >= MIN_PHONE_DIGITS;
}

/** The free item a redeemed reward adds to the check. */
export function rewardItemName(reward: string | null | undefined): string {
  const named = (reward ?? '').trim();
  return firstChars(named ? `${REWARD_PREFIX} — ${named}` : REWARD_PREFIX, REWARD_NAME_MAX);
}

export type LoyaltyNotice =
  | { kind: 'error'; text: string }
  | { kind: 'queued' }
  | { kind: 'lookup'; card: LoyaltyCard; cachedAt: string | null }
  | { kind: 'stamp'; card: LoyaltyCard }
  | { kind: 'throttled' }
  | { kind: 'none' };

export function cardOf(result: LoyaltyResult | null): LoyaltyCard {
  const c = result?.card ?? {};
  return {
    stamp_count: c.stamp_count ?? 0,
    target_stamps: c.target_stamps ?? 0,
    total_rewards: c.total_rewards ?? 0,
    available_rewards: c.available_rewards ?? 0,
    reward_earned: c.reward_earned === true,
  };
}

/** What shows under the phone: the first of the error, a queued stamp, a lookup, a stamp, a throttled stamp. */
export function loyaltyNotice(
  error: string | null,
  result: LoyaltyResult | null,
  source: 'stamp' | 'lookup' | null,
  throttled: boolean,
): LoyaltyNotice {
  if (error) return { kind: 'error', text: error };
  if (!result) return { kind: 'none' };
  if (result.queued) return { kind: 'queued' };
  if (source === 'lookup') return { kind: 'lookup', card: cardOf(result), cachedAt: result.cached ? (result.cached_at ?? null) : null };
  if (!throttled) return { kind: 'stamp', card: cardOf(result) };
  return { kind: 'throttled' };
}

/** The rewards line and button show for a result that was not queued and has a reward left. */
export function availableRewards(result: LoyaltyResult | null): number {
  if (!result || result.queued) return 0;
  return cardOf(result).available_rewards;
}

/**
 * The client redemption id. It is bound to what it protects, the phone (trimmed) and the cashier: retrying
 * the same redemption sends the same id, so a redemption whose answer was lost is recognised; a corrected
 * phone or another cashier is another redemption and gets another id. A success forgets every id.
 */
export class RedemptionIds {
  readonly #keeper: IdempotencyKeeper;

  constructor(draw: () => string = newIdempotencyKey) {
    this.#keeper = new IdempotencyKeeper(draw);
  }

  idFor(phone: string, staffName: string | null): string {
    return this.#keeper.keyFor({ phone: phone.trim(), posStaffName: staffName });
  }

  /** After a success, or when the box is cleared. */
  forget(): void {
    this.#keeper.settle();
  }
}
