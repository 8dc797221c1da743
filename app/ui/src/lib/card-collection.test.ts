import { describe, expect, it } from 'vitest';
import { collectionNeeded, dialogShown, isPending, joinNames, legWarning, nextLeg, type IntentLeg, type PaymentIntent } from './card-collection';

const leg = (businessId: number, businessName: string, status = 'pending'): IntentLeg => ({
  businessId,
  businessName,
  shortCode: businessName[0],
  color: '#3b82f6',
  amountCents: 1000,
  status,
});
const intent = (legs: IntentLeg[], status = 'pending'): PaymentIntent => ({ uid: 'u', status, scope: 'session', totalCents: 1000 * legs.length, legs });

describe('card collection', () => {
  it.each([
    ['one leg: no dialog, the sale goes on', intent([leg(1, 'Kebap')]), false, false],
    ['two legs, one unconfirmed: pending', intent([leg(1, 'Kebap', 'confirmed'), leg(2, 'Tatlı')]), true, true],
    ['two legs, both confirmed: not pending', intent([leg(1, 'Kebap', 'confirmed'), leg(2, 'Tatlı', 'confirmed')]), false, true],
    ['a completed intent is not pending', intent([leg(1, 'Kebap'), leg(2, 'Tatlı')], 'completed'), false, true],
    ['no intent', null, false, false],
  ] as const)('%s', (_label, value, pending, shown) => {
    expect(isPending(value)).toBe(pending);
    expect(dialogShown(value, false)).toBe(shown);
  });

  it('is put off by "later"', () => {
    expect(dialogShown(intent([leg(1, 'A'), leg(2, 'B')]), true)).toBe(false);
  });

  it.each([
    [true, 0.006, true],
    [true, 0.005, false],
    [false, 100, false],
  ])('multi %s with a card amount of %d needs a collection: %s', (multi, amount, needed) => {
    expect(collectionNeeded(multi, amount)).toBe(needed);
  });

  it.each([
    [[], ''],
    [['A'], 'A'],
    [['A', 'B'], 'A ve B'],
    [['A', 'B', 'C'], 'A, B ve C'],
  ])('names %j join as "%s"', (names, text) => {
    expect(joinNames(names)).toBe(text);
  });

  it('warns of all businesses before the first charge and of the next one after it', () => {
    const three = intent([leg(1, 'Kebap'), leg(2, 'Tatlı'), leg(3, 'Kahve')]);
    expect(legWarning(three)).toBe('Bu siparişte Kebap, Tatlı ve Kahve ürünleri bulunuyor.');
    const after = intent([leg(1, 'Kebap', 'confirmed'), leg(2, 'Tatlı'), leg(3, 'Kahve')]);
    expect(nextLeg(after)?.businessId).toBe(2);
    expect(legWarning(after)).toBe('Tatlı ürünü bulundu.');
  });
});
