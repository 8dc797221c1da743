// The counter sale's one way to the per-business card collection: a card payment that covers the lines of
// several businesses is charged on each business's own terminal, and the sale may be recorded only once every
// charge is confirmed. The page calls these operations at the moments the collection needs them (mounting,
// completing, closing the sheet, after the order is recorded); what happens inside is this module's alone.
//
// HOOK: no collection dialog is wired in yet. Until it is, `collect` refuses every sale that needs one with
// COLLECTION_UNAVAILABLE, so that no card payment over several businesses is recorded without its charges;
// the other operations have nothing to do.
import { showToast } from '$lib/stores/toasts';
import type { OrderItemInput } from '$lib/order-items';

export const COLLECTION_UNAVAILABLE =
  'Bu kart ödemesi birden fazla işletmeye ait ve işletme başına POS çekimi bu cihazda şu an yapılamıyor — satış kaydedilmedi. Ödemeyi nakit alın ya da her işletmenin ürünlerini ayrı satışta girin.';

export interface CollectionRequest {
  /** The lines as the order sends them. */
  items: OrderItemInput[];
  /** The amount to charge on card, in lira. */
  cardTotal: number;
}

export class CounterCardCollection {
  /** How many businesses' charges of the collection underway are not confirmed yet (0: nothing pending). */
  pendingCount = $state(0);

  /** Mounting the page: picks up a collection that an earlier screen left with a confirmed charge. */
  async resume(): Promise<void> {}

  /**
   * Completing a sale that needs a collection: opens it, or resumes the one already open for this sale.
   * Answers true when every charge is confirmed and the sale may be recorded now; false stops the sale.
   */
  async collect(_request: CollectionRequest): Promise<boolean> {
    showToast('err', COLLECTION_UNAVAILABLE);
    return false;
  }

  /** The reminder under the main button: shows the collection again. */
  show(): void {}

  /** The sheet closed: a collection without any confirmed charge is cancelled, one with a charge is kept. */
  async abandon(): Promise<void> {}

  /** The order is recorded: the collection is bound to it and closed. */
  async complete(_orderLocalId: number): Promise<void> {}
}
