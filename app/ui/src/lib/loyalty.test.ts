import { describe, expect, it } from 'vitest';
import { availableRewards, isUsablePhone, loyaltyNotice, RedemptionIds, rewardItemName } from './loyalty';

describe('loyalty', () => {
  it.each([
    ['555-111-22-3', false],
    ['5551112233', true],
    ['0555 111 22 33', true],
    ['(555) 111 22 3', false],
    ['', false],
  ])('phone "%s" usable: %s', (phone, usable) => {
    expect(isUsablePhone(phone)).toBe(usable);
  });

  it.each([
    ['  Bedava Kahve ', 'Sadakat Ödülü — Bedava Kahve'],
    [null, 'Sadakat Ödülü'],
    ['   ', 'Sadakat Ödülü'],
    ['ş'.repeat(130), `Sadakat Ödülü — ${'ş'.repeat(104)}`],
  ])('reward %j is the item "%s"', (reward, name) => {
    expect(rewardItemName(reward)).toBe(name);
    expect(Array.from(rewardItemName(reward)).length).toBeLessThanOrEqual(120);
  });

  it('a 130-character reward makes an item of 120 characters', () => {
    expect(Array.from(rewardItemName('x'.repeat(130)))).toHaveLength(120);
  });

  it('keeps the redemption id after a refusal, draws a new one for a corrected phone, forgets it after a success', () => {
    let n = 0;
    const ids = new RedemptionIds(() => `id-${++n}`);
    const first = ids.idFor('0555 111 22 33', 'Ayşe');
    expect(ids.idFor(' 0555 111 22 33 ', 'Ayşe')).toBe(first);
    expect(ids.idFor('0555 111 22 34', 'Ayşe')).not.toBe(first);
    expect(ids.idFor('0555 111 22 33', 'Mehmet')).not.toBe(first);
    ids.forget();
    expect(ids.idFor('0555 111 22 33', 'Ayşe')).not.toBe(first);
  });

  const card = { stamp_count: 3, target_stamps: 10, total_rewards: 1, available_rewards: 1, reward_earned: false };
  it.each([
    ['an error first', 'Hata', { ok: true, card }, 'stamp', false, 'error'],
    ['a queued stamp', null, { queued: true }, 'stamp', false, 'queued'],
    ['a lookup', null, { ok: true, card }, 'lookup', false, 'lookup'],
    ['a stamp', null, { ok: true, card }, 'stamp', false, 'stamp'],
    ['a throttled stamp', null, { throttled: true, card }, 'stamp', true, 'throttled'],
    ['nothing yet', null, null, null, false, 'none'],
  ] as const)('%s', (_label, error, result, source, throttled, kind) => {
    expect(loyaltyNotice(error, result, source, throttled).kind).toBe(kind);
  });

  it('offers no reward for a queued stamp', () => {
    expect(availableRewards({ queued: true, card })).toBe(0);
    expect(availableRewards({ ok: true, card })).toBe(1);
  });
});
