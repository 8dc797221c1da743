// The counter sale's one way to the per-business card collection: a card payment that covers the lines of
// several businesses is charged on each business's own terminal, and the sale may be recorded only once every
// charge is confirmed. The page calls these operations at the moments the collection needs them (mounting,
// completing, closing the sheet, after the order is recorded) and mounts the collection dialog over `flow`.
import { posApi } from '$lib/api/pos';
import { unconfirmedCount } from '$lib/card-collection';
import { CardCollectionFlow } from '$lib/card-collection-flow.svelte';
import { showToast } from '$lib/stores/toasts';
import type { OrderItemInput } from '$lib/order-items';

export interface CollectionRequest {
  /** The lines as the order sends them. */
  items: OrderItemInput[];
  /** The amount to charge on card, in lira. */
  cardTotal: number;
}

export class CounterCardCollection {
  readonly flow = new CardCollectionFlow();

  /** How many businesses' charges of the collection underway are not confirmed yet (0: nothing pending). */
  get pendingCount(): number {
    return this.flow.pending ? unconfirmedCount(this.flow.intent) : 0;
  }

  /** Mounting the page: picks up a collection that an earlier screen left with a confirmed charge. */
  async resume(): Promise<void> {
    await this.flow.resume('counter', null);
  }

  /**
   * Completing a sale that needs a collection: opens it, or resumes the one already open for this sale.
   * Answers true when every charge is confirmed and the sale may be recorded now; false stops the sale.
   */
  async collect(request: CollectionRequest): Promise<boolean> {
    const outcome = await this.flow.open(() => posApi.paymentIntentOpenCounter(request.items, request.cardTotal));
    if (outcome.proceed) return true;
    if (outcome.error) showToast('err', outcome.error);
    return false;
  }

  /** The reminder under the main button: shows the collection again. */
  show(): void {
    this.flow.show();
  }

  /** The sheet closed: a collection without any confirmed charge is cancelled, one with a charge is kept. */
  async abandon(): Promise<void> {
    await this.flow.abandon();
  }

  /** The order is recorded: the collection is bound to it and closed. */
  async complete(orderLocalId: number): Promise<void> {
    await this.flow.complete(orderLocalId);
  }
}
