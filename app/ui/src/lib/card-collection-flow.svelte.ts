// The card collection of one sale on screen: the intent the page holds while the cashier charges each
// business's terminal, one intent call at a time. The checkout of a table check and the counter sale share it.
import { friendlyError } from './api/errors';
import { posApi } from './api/pos';
import {
  allConfirmed,
  hasConfirmedLeg,
  isIntent,
  isPending,
  OPEN_FAILED_PREFIX,
  type IntentLeg,
  type PaymentIntent,
} from './card-collection';

export type IntentScope = 'session' | 'counter';

export type OpenOutcome = { proceed: true } | { proceed: false; error?: string };

export class CardCollectionFlow {
  intent: PaymentIntent | null = $state(null);
  busy = $state(false);
  /** Put off by the cashier: the dialog hides, the intent stays. */
  later = $state(false);
  /** The last failed confirm, unconfirm or cancel, for the dialog. */
  error: string | null = $state(null);

  get pending(): boolean {
    return isPending(this.intent);
  }

  /** Takes up an intent left with a charge already confirmed; answers whether one was found. */
  async resume(scope: IntentScope, sessionLocalId: number | null): Promise<boolean> {
    try {
      const found = await posApi.paymentIntentActive<unknown>(scope, sessionLocalId);
      if (!isIntent(found) || !hasConfirmedLeg(found)) return false;
      this.#take(found);
      this.later = false;
      return true;
    } catch {
      return false;
    }
  }

  /**
   * Opens the intent for the sale (the system answers the one already open for an unchanged sale, with its
   * confirmations). The sale goes on only when no terminal charge is left.
   */
  async open(request: () => Promise<unknown>): Promise<OpenOutcome> {
    if (this.busy) return { proceed: false };
    this.busy = true;
    try {
      const answer = await request();
      if (!isIntent(answer)) throw new Error('niyet okunamadı');
      this.#take(answer);
      this.later = false;
      return this.pending ? { proceed: false } : { proceed: true };
    } catch (err) {
      return { proceed: false, error: OPEN_FAILED_PREFIX + friendlyError(err) };
    } finally {
      this.busy = false;
    }
  }

  /** Answers true when this was the last charge, so the page completes the sale at once. */
  async confirm(leg: IntentLeg): Promise<boolean> {
    const uid = this.intent?.uid;
    return uid !== undefined && (await this.#change(() => posApi.paymentIntentConfirm(uid, leg.businessId))) && allConfirmed(this.intent);
  }

  async unconfirm(leg: IntentLeg): Promise<void> {
    const uid = this.intent?.uid;
    if (uid !== undefined) await this.#change(() => posApi.paymentIntentUnconfirm(uid, leg.businessId));
  }

  /** Answers true once the intent is cancelled. */
  async cancel(): Promise<boolean> {
    const uid = this.intent?.uid;
    return uid !== undefined && this.#run(() => posApi.paymentIntentCancel(uid), () => this.#drop());
  }

  putOff(): void {
    this.later = true;
  }

  show(): void {
    this.later = false;
  }

  /** Binds the intent to the recorded sale; a failure does not undo the sale and is only logged. */
  async complete(orderLocalId: number): Promise<void> {
    const intent = this.intent;
    if (!intent) return;
    try {
      await posApi.paymentIntentComplete(intent.uid, orderLocalId);
    } catch (err) {
      console.warn('kart çekim akışı tamamlanamadı', friendlyError(err));
    }
    this.#drop();
  }

  /** The screen closes: an intent with no charge confirmed is cancelled; one with a charge stays for later. */
  async abandon(): Promise<void> {
    const intent = this.intent;
    if (!intent) return;
    if (hasConfirmedLeg(intent)) {
      this.later = true;
      return;
    }
    this.#drop();
    try {
      await posApi.paymentIntentCancel(intent.uid);
    } catch {
      // Left pending, it is replaced by the next open of the same sale.
    }
  }

  #take(intent: PaymentIntent) {
    this.intent = intent;
    this.error = null;
  }

  #drop() {
    this.intent = null;
    this.later = false;
    this.error = null;
  }

  /** A confirm or an unconfirm: its answer is the intent as it is now. */
  #change(call: () => Promise<unknown>): Promise<boolean> {
    return this.#run(call, (answer) => {
      if (!isIntent(answer)) throw new Error('niyet okunamadı');
      this.#take(answer);
    });
  }

  /** One intent call at a time; a failure leaves the intent as it was and says why. */
  async #run(call: () => Promise<unknown>, done: (answer: unknown) => void): Promise<boolean> {
    if (this.busy) return false;
    this.busy = true;
    try {
      done(await call());
      return true;
    } catch (err) {
      this.error = friendlyError(err);
      return false;
    } finally {
      this.busy = false;
    }
  }
}
