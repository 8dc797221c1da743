import { describe, expect, it } from 'vitest';
import { repairNeedsApprover } from './pairing';

describe('pairing a paired device again', () => {
  const manager = { role: 'yonetici' };
  const cashier = { role: 'kasiyer' };
  it.each([
    ['a cashier at a paired till', true, true, cashier, true],
    ['the lock screen of a paired till', true, true, null, true],
    ['a manager at a paired till', true, true, manager, false],
    ['a paired till without cashiers', true, false, null, false],
    ['a first set-up', false, true, cashier, false],
  ] as const)('asks for a manager PIN before the first press: %s', (_label, repairing, pinRequired, active, asks) => {
    expect(repairNeedsApprover(repairing, { pinRequired, active })).toBe(asks);
  });
});
