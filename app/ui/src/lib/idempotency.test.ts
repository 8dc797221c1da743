import { describe, expect, it } from 'vitest';
import { canonicalJson, IdempotencyKeeper, newIdempotencyKey } from './idempotency';

function counterKeeper() {
  let n = 0;
  return new IdempotencyKeeper(() => `key-${++n}`);
}

const movement = { kind: 'paid_out', amount: 150, reason: 'tedarikci_odeme', note: 'Ekmek' };

describe('IdempotencyKeeper', () => {
  it('reuses the key for an unchanged retry', () => {
    const keeper = counterKeeper();
    const first = keeper.keyFor(movement);
    expect(keeper.keyFor({ ...movement })).toBe(first);
    expect(keeper.keyFor({ note: 'Ekmek', reason: 'tedarikci_odeme', amount: 150, kind: 'paid_out' })).toBe(first);
  });

  it.each([
    ['amount', { ...movement, amount: 151 }],
    ['note', { ...movement, note: 'Ekmek ve su' }],
    ['reason', { ...movement, reason: 'diger' }],
    ['kind', { ...movement, kind: 'paid_in' }],
    ['a field added', { ...movement, approverPin: '1234' }],
    ['a field cleared', { ...movement, note: null }],
  ])('draws a new key when the %s changes', (_label, edited) => {
    const keeper = counterKeeper();
    const first = keeper.keyFor(movement);
    expect(keeper.keyFor(edited)).not.toBe(first);
  });

  it('sees changes deep inside the request', () => {
    const keeper = counterKeeper();
    const order = { input: { items: [{ menu_item_id: 1, qty: 1 }] } };
    const first = keeper.keyFor(order);
    expect(keeper.keyFor({ input: { items: [{ menu_item_id: 1, qty: 2 }] } })).not.toBe(first);
    expect(keeper.keyFor({ input: { items: [{ qty: 1, menu_item_id: 1 }] } })).toBe(first);
  });

  it('gives content already tried its own key again', () => {
    const keeper = counterKeeper();
    const a = keeper.keyFor(movement);
    const b = keeper.keyFor({ ...movement, amount: 200 });
    expect(keeper.keyFor(movement)).toBe(a);
    expect(keeper.keyFor({ ...movement, amount: 200 })).toBe(b);
  });

  it('starts afresh after a success', () => {
    const keeper = counterKeeper();
    const first = keeper.keyFor(movement);
    keeper.settle();
    expect(keeper.keyFor(movement)).not.toBe(first);
  });

  it('draws real random keys by default', () => {
    const keeper = new IdempotencyKeeper();
    const key = keeper.keyFor(movement);
    expect(key).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(newIdempotencyKey()).not.toBe(key);
  });
});

describe('canonicalJson', () => {
  it('sorts members at every depth and keeps array order', () => {
    expect(canonicalJson({ b: 1, a: { d: [2, 1], c: null } })).toBe('{"a":{"c":null,"d":[2,1]},"b":1}');
  });
});
