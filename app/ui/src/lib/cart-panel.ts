// The cart panel's own timings and the rule of its business highlight.

/** How long "Temizle" waits for its confirming second press. */
export const CLEAR_CONFIRM_MS = 3500;
/** How long a business row whose total changed stays highlighted. */
export const HIGHLIGHT_MS = 200;

/** The businesses whose total differs from the one shown before (none on the first showing). */
export function changedTotals(before: ReadonlyMap<number, number> | null, now: ReadonlyMap<number, number>): number[] {
  if (before === null) return [];
  return [...now.entries()].filter(([id, total]) => before.get(id) !== total).map(([id]) => id);
}
