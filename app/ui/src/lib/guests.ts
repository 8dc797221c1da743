/** The most guests one check seats: the system refuses a new check for more. */
export const MAX_GUESTS = 99;

/** A typed guest count as a new check takes it: whole, at least 1, at most MAX_GUESTS (1 when unreadable). */
export function guestsToSend(value: number): number {
  const n = Math.floor(value);
  if (!Number.isFinite(n)) return 1;
  return Math.min(Math.max(n, 1), MAX_GUESTS);
}
