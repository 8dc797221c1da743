// A line of a counter order as the sale and the order correction send it to the system.
import type { LinePayMethod } from './counter-payment';
import type { SaleLine } from './menu';

/** What a line on screen holds of what is sent. */
export type OrderLineSource = Pick<
  SaleLine,
  'menu_item_id' | 'name' | 'qty' | 'unit_price' | 'modifiers' | 'line_note' | 'station' | 'business_id'
> & { service_type?: string };

export type OrderItemInput = Omit<OrderLineSource, 'service_type'> & { service_type: string; pay_method: LinePayMethod | null };

/**
 * The lines as an order carries them, each with the method it is paid by when a split goes by line. The
 * business goes along: a free-text line has no menu item to tell the system whose sale it is.
 */
export function orderItems<L extends OrderLineSource>(
  lines: readonly L[],
  payMethodOf: (line: L) => LinePayMethod | null = () => null,
): OrderItemInput[] {
  return lines.map((l) => ({
    menu_item_id: l.menu_item_id,
    name: l.name,
    qty: l.qty,
    unit_price: l.unit_price,
    modifiers: l.modifiers,
    line_note: l.line_note,
    station: l.station,
    pay_method: payMethodOf(l),
    service_type: l.service_type || 'dinein',
    business_id: l.business_id,
  }));
}
