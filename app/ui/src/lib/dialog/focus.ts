const FOCUSABLE = [
  'a[href]',
  'button:not([disabled])',
  'input:not([disabled])',
  'textarea:not([disabled])',
  'select:not([disabled])',
  '[tabindex]:not([tabindex="-1"])',
].join(',');

function displayed(el: HTMLElement): boolean {
  return el.getClientRects().length > 0;
}

/** The elements inside `root` that take the keyboard focus and are displayed, in document order. */
export function focusableIn(root: HTMLElement): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>(FOCUSABLE)).filter(
    (el) => el.getAttribute('tabindex') !== '-1' && displayed(el),
  );
}

export type TabDecision<T> = { kind: 'default' } | { kind: 'block' } | { kind: 'focus'; target: T };

/**
 * Where Tab (or Shift+Tab) should take the focus so that it cycles inside a dialog: wrap around at either
 * end, bring a focus that escaped back in, and do nothing when nothing inside can take it.
 */
export function tabDecision<T>(items: readonly T[], current: T | null, backwards: boolean): TabDecision<T> {
  if (items.length === 0) return { kind: 'block' };
  const first = items[0];
  const last = items[items.length - 1];
  const inside = current !== null && items.includes(current);
  if (!inside) return { kind: 'focus', target: backwards ? last : first };
  if (!backwards && current === last) return { kind: 'focus', target: first };
  if (backwards && current === first) return { kind: 'focus', target: last };
  return { kind: 'default' };
}

/** Applies `tabDecision` to a keyboard event inside `root`. */
export function trapTab(event: KeyboardEvent, root: HTMLElement): void {
  const items = focusableIn(root);
  const active = document.activeElement instanceof HTMLElement ? document.activeElement : null;
  const decision = tabDecision(items, active, event.shiftKey);
  if (decision.kind === 'default') return;
  event.preventDefault();
  if (decision.kind === 'focus') decision.target.focus();
}
