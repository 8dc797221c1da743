// Sending the cart to the kitchen: the lines as the order carries them, the client request id that makes a
// repeated press safe, and what is left of the cart once the system has the order.
import type { AppliedCoupon } from '$lib/coupon';
import { sameLine } from '$lib/cart';
import { canonicalJson, newIdempotencyKey } from '$lib/idempotency';
import type { SaleLine } from '$lib/menu';

export interface SentItem {
  menu_item_id: number | null;
  name: string;
  qty: number;
  unit_price: number;
  modifiers: SaleLine['modifiers'];
  line_note: string | null;
  station: string;
  course: number;
  service_type: string;
}

export function itemsForSend(lines: readonly SaleLine[]): SentItem[] {
  return lines.map((l) => ({
    menu_item_id: l.menu_item_id ?? null,
    name: l.name,
    qty: l.qty,
    unit_price: l.unit_price,
    modifiers: l.modifiers ?? [],
    line_note: l.line_note ?? null,
    station: l.station,
    course: l.course ?? 1,
    service_type: l.service_type ?? 'dinein',
  }));
}

/** The order's `input` for the check. */
export function sendInput(sessionId: number, lines: readonly SaleLine[], coupon: AppliedCoupon | null) {
  return { session_id: sessionId, items: itemsForSend(lines), customer_note: null, coupon };
}

export type SendOutcome = 'sent' | 'saved' | 'failed';

/**
 * The client request id of the next send. An id is held after a failure while the order might have been
 * recorded: pressing again with the very same content repeats the request, which the system answers with
 * the order it already has. Once the content changed, the held id must not travel with other lines (the
 * system would answer the old order and the new lines would never reach the kitchen): the page reads the
 * check again, so an order that was recorded shows, and a new id is drawn.
 */
export class SendKeeper {
  #id: string | null = null;
  #content: string | null = null;
  readonly #draw: () => string;

  constructor(draw: () => string = newIdempotencyKey) {
    this.#draw = draw;
  }

  get held(): string | null {
    return this.#id;
  }

  /** The id for a send of `input`, and whether the check must be read again before it goes. */
  prepare(input: unknown): { id: string; reread: boolean } {
    const content = canonicalJson(input);
    if (this.#id !== null && content === this.#content) return { id: this.#id, reread: false };
    const reread = this.#id !== null;
    this.#id = this.#draw();
    this.#content = content;
    return { id: this.#id, reread };
  }

  /** The system has the order ("sent", or "saved" with its ticket unprinted): the id is done. */
  finish(outcome: SendOutcome): void {
    if (outcome === 'failed') return;
    this.#id = null;
    this.#content = null;
  }
}

/**
 * The cart once the system has the order: the lines as sent leave it; a line added meanwhile stays, and a
 * sent line that grew meanwhile keeps what it grew by.
 */
export function linesAfterSend(current: readonly SaleLine[], sent: readonly SaleLine[]): SaleLine[] {
  const byId = new Map(sent.map((l) => [l.temp_id, l]));
  const out: SaleLine[] = [];
  for (const line of current) {
    const was = byId.get(line.temp_id);
    if (!was) out.push(line);
    else if (line.qty > was.qty && sameLine(line, was)) out.push({ ...line, qty: line.qty - was.qty });
  }
  return out;
}
