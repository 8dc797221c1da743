// What the check page can show before its own reads answer: the check that a tap on the table map has just
// opened (its opening answers the whole check), and the menu of the last check page. Both are read again as
// the page comes up; they only spare the waiter the wait for those reads.
import type { MenuData } from '$lib/menu';

/** A handed check older than this is not shown: the page reads it as it would without one. */
export const HANDOVER_MS = 5000;

interface Handed {
  check: { local_id: number };
  at: number;
}

let handed: Handed | null = null;
let kept: { menu: MenuData; text: string } | null = null;

/** The check just opened, for the check page about to show it. */
export function handOverCheck(check: { local_id: number }, now = Date.now()): void {
  handed = { check, at: now };
}

/** The check handed over for `id`, once: a later visit reads it afresh. */
export function takeHandedCheck<T>(id: number, now = Date.now()): T | null {
  const h = handed;
  if (!h || h.check.local_id !== id) return null;
  handed = null;
  return now - h.at <= HANDOVER_MS ? (h.check as T) : null;
}

/** The menu the last check page showed, or null before the first. */
export function keptMenu(): MenuData | null {
  return kept?.menu ?? null;
}

/**
 * Keeps a menu just read and answers the one to show: the kept one itself when nothing changed, so that the
 * product grid already on screen has nothing to redraw.
 */
export function keepMenu(menu: MenuData): MenuData {
  const text = JSON.stringify(menu);
  if (kept && kept.text === text) return kept.menu;
  kept = { menu, text };
  return menu;
}

/** Forgets both (the unit tests start from nothing). */
export function forgetHandover(): void {
  handed = null;
  kept = null;
}
