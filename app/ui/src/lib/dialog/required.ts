// What a dialog's confirm waits on. A control carries aria-required="true" (or `required`) while the confirm needs it;
// a press on the greyed-out confirm brings the first such control still empty into sight and gives it the focus,
// however far the dialog's body has scrolled it away.

/** What a marked control holds, as far as being filled in goes. */
export type Filled =
  | { kind: 'text'; value: string }
  | { kind: 'check'; checked: boolean }
  | { kind: 'choice'; chosen: boolean };

/** A text that is only blanks is not filled in; a box must be ticked; a group of choices needs one chosen. */
export function isMissing(filled: Filled): boolean {
  switch (filled.kind) {
    case 'text':
      return filled.value.trim() === '';
    case 'check':
      return !filled.checked;
    case 'choice':
      return !filled.chosen;
  }
}

function filledOf(el: HTMLElement): Filled {
  if (el instanceof HTMLInputElement && (el.type === 'checkbox' || el.type === 'radio')) {
    return { kind: 'check', checked: el.checked };
  }
  if (el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement || el instanceof HTMLSelectElement) {
    return { kind: 'text', value: el.value };
  }
  // A group of choices (ChoiceChips and the like): radios that say which one is chosen.
  return { kind: 'choice', chosen: el.querySelector('[aria-checked="true"], input:checked') !== null };
}

/** The first marked control inside `root`, displayed and enabled, that is still empty; null when none is. */
export function firstMissing(root: HTMLElement): HTMLElement | null {
  for (const el of root.querySelectorAll<HTMLElement>('[aria-required="true"], [required]')) {
    if (el.getClientRects().length === 0 || el.matches(':disabled')) continue;
    if (isMissing(filledOf(el))) return el;
  }
  return null;
}

/** Brings the first empty marked control into sight and focuses it (a group: its first choice); false when none. */
export function revealMissing(root: HTMLElement): boolean {
  const missing = firstMissing(root);
  if (!missing) return false;
  missing.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  const target = missing.matches('input, select, textarea')
    ? missing
    : (missing.querySelector<HTMLElement>('[role="radio"], input, button') ?? missing);
  target.focus({ preventScroll: true });
  return true;
}
