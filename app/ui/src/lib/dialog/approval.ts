// A manager's PIN that a dialog asks for when the system refuses its action for want of an approval. The refusal is
// the ask: the PIN field comes into sight and takes the keyboard, at each such refusal anew (a second press with
// the field still empty asks once more), however far the dialog's body has scrolled it away. A PIN refused as
// wrong, or one that locked PIN entry, is asked for the same way, emptied, so that the manager's next digits land
// in a clean field (the field was disabled while the call ran and lost the keyboard with it) and never after the
// wrong ones once the lock has run out.
import type { Action } from 'svelte/action';
import { isPinLocked, isWrongPin, needsManagerApproval } from '$lib/api/errors';

/** Whether the PIN has been asked for since the dialog opened, and how many times. */
export interface ApprovalAsk {
  readonly shown: boolean;
  readonly asks: number;
}

/** A dialog just opened: nothing asked yet. */
export const NOT_ASKED: ApprovalAsk = Object.freeze({ shown: false, asks: 0 });

// Whether the latest refusal judged the PIN typed wrong or locked PIN entry: only then does the ask it makes
// empty the field. A missing approval keeps what was typed, as does an ask that needs no refusal.
let pinRefused = false;

/** A refusal that asks for a manager's PIN: one wanted, the one typed refused as wrong, or PIN entry locked. */
export function asksForPin(err: unknown): boolean {
  return needsManagerApproval(err) || isWrongPin(err) || isPinLocked(err);
}

/**
 * After a refusal: one that wants an approval, or refuses the PIN typed, asks (again); any other leaves the ask
 * as it was. `wants` judges another field a refusal can ask for the same way (a reason the command wants
 * whatever the label said).
 */
export function afterRefusal(
  ask: ApprovalAsk,
  err: unknown,
  wants: (err: unknown) => boolean = asksForPin,
): ApprovalAsk {
  pinRefused = isWrongPin(err) || isPinLocked(err);
  return wants(err) ? { shown: true, asks: ask.asks + 1 } : ask;
}

/** An ask that needs no refusal first (the dialog knows before it calls): shown and revealed as one. */
export function asked(ask: ApprovalAsk): ApprovalAsk {
  pinRefused = false;
  return { shown: true, asks: ask.asks + 1 };
}

/**
 * `<input use:approvalPin={ask.asks}>`: a field shown only once asked comes into sight and takes the focus when
 * it appears; one always there, at each new ask. A PIN field (`type="password"`) is emptied at the ask of a PIN
 * refused as wrong, so that the next digits land in a clean field. The same serves any other field a refusal asks for, whose text
 * stays. Done a frame later, when the refusal's own changes (the field drawn, no longer disabled while the call
 * ran) are in the page.
 */
export const approvalPin: Action<HTMLElement, number> = (node, initial) => {
  let seen = 0;
  let frame = 0;
  const follow = (asks: number) => {
    const fresh = asks > seen;
    seen = asks;
    if (!fresh) return;
    cancelAnimationFrame(frame);
    frame = requestAnimationFrame(() => {
      const field = node as HTMLElement & { type?: string; value?: string };
      if (pinRefused && field.type === 'password' && field.value) {
        field.value = '';
        // The dialog's bound state follows the field's own input event.
        field.dispatchEvent(new Event('input', { bubbles: true }));
      }
      node.scrollIntoView({ block: 'nearest', inline: 'nearest' });
      node.focus({ preventScroll: true });
    });
  };
  follow(initial);
  return { update: follow, destroy: () => cancelAnimationFrame(frame) };
};
