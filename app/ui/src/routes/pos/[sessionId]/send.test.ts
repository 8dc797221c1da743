import { describe, expect, it } from 'vitest';
import type { SaleLine } from '$lib/menu';
import { itemsForSend, linesAfterSend, SendKeeper, sendInput } from './send';

const line = (temp_id: string, name: string, qty = 1, over: Partial<SaleLine> = {}): SaleLine => ({
  temp_id,
  menu_item_id: 1,
  name,
  qty,
  unit_price: 90,
  modifiers: [],
  line_note: null,
  station: 'kitchen',
  business_id: null,
  ...over,
});

function keeper() {
  let n = 0;
  return new SendKeeper(() => `id-${++n}`);
}

describe('the lines as sent', () => {
  it('carry course 1 and "dinein" when absent, and nothing of the cart of their own', () => {
    expect(itemsForSend([line('a', 'Lahmacun', 2, { course: 2, service_type: 'paket', business_id: 3 })])).toEqual([
      { menu_item_id: 1, name: 'Lahmacun', qty: 2, unit_price: 90, modifiers: [], line_note: null, station: 'kitchen', course: 2, service_type: 'paket' },
    ]);
    expect(itemsForSend([line('a', 'Çay')])[0]).toMatchObject({ course: 1, service_type: 'dinein' });
  });
});

describe('the client request id', () => {
  const first = sendInput(7, [line('a', 'Lahmacun')], null);

  it('after a success: the next send draws a new one', () => {
    const k = keeper();
    expect(k.prepare(first)).toEqual({ id: 'id-1', reread: false });
    k.finish('sent');
    expect(k.held).toBeNull();
    expect(k.prepare(sendInput(7, [line('b', 'Çay')], null))).toEqual({ id: 'id-2', reread: false });
  });

  it('after a saved order with a failed ticket: the send is done, the next one is new', () => {
    const k = keeper();
    k.prepare(first);
    k.finish('saved');
    expect(k.prepare(sendInput(7, [line('b', 'Ayran')], null))).toEqual({ id: 'id-2', reread: false });
  });

  it('after another failure: the same content repeats the same id', () => {
    const k = keeper();
    k.prepare(first);
    k.finish('failed');
    expect(k.prepare(sendInput(7, [line('a', 'Lahmacun')], null))).toEqual({ id: 'id-1', reread: false });
  });

  it.each<[string, ReturnType<typeof sendInput>]>([
    ['a quantity', sendInput(7, [line('a', 'Lahmacun', 2)], null)],
    ['a line added', sendInput(7, [line('a', 'Lahmacun'), line('b', 'Ayran')], null)],
    ['a note', sendInput(7, [line('a', 'Lahmacun', 1, { line_note: 'acısız' })], null)],
    ['the coupon', sendInput(7, [line('a', 'Lahmacun')], { campaign_id: 4, campaign_name: 'Hoş geldin', discount_cents: 1000 })],
  ])('after a failure, a change of %s reads the check again and draws a new id', (_name, changed) => {
    const k = keeper();
    k.prepare(first);
    k.finish('failed');
    expect(k.prepare(changed)).toEqual({ id: 'id-2', reread: true });
    // The new content is now the one held.
    k.finish('failed');
    expect(k.prepare(changed)).toEqual({ id: 'id-2', reread: false });
  });
});

describe('the cart after the order is in', () => {
  it('keeps lines added during the send and what a sent line grew by', () => {
    const sent = [line('a', 'Lahmacun', 2), line('b', 'Ayran', 1)];
    const now = [line('a', 'Lahmacun', 3), line('b', 'Ayran', 1), line('c', 'Künefe', 1)];
    expect(linesAfterSend(now, sent)).toEqual([line('a', 'Lahmacun', 1), line('c', 'Künefe', 1)]);
  });

  it('drops every sent line when nothing changed meanwhile', () => {
    const sent = [line('a', 'Lahmacun', 2)];
    expect(linesAfterSend(sent, sent)).toEqual([]);
  });

  it('drops a sent line lowered or edited meanwhile: it reached the kitchen as sent', () => {
    const sent = [line('a', 'Lahmacun', 2), line('b', 'Ayran', 2)];
    const now = [line('a', 'Lahmacun', 1), line('b', 'Ayran', 3, { line_note: 'soğuk' })];
    expect(linesAfterSend(now, sent)).toEqual([]);
  });
});
