export const PIN_LENGTH = 4;

/** Initials for a cashier tile: first two letters of a single name, else first and last initials. */
export function initials(name: string | null | undefined): string {
  const words = (name ?? '').trim().split(/\s+/).filter(Boolean);
  if (words.length === 0) return '?';
  if (words.length === 1) return Array.from(words[0]).slice(0, 2).join('').toUpperCase();
  const first = Array.from(words[0])[0];
  const last = Array.from(words[words.length - 1])[0];
  return `${first}${last}`.toUpperCase();
}

export interface PinEntry {
  pin: string;
  /** The PIN is complete: log in now. */
  submit: boolean;
}

/** A digit typed on the pad or the keyboard; ignored while a login runs, before a cashier is chosen or past four. */
export function typePinDigit(pin: string, digit: string, submitting: boolean, chosen: boolean): PinEntry {
  if (submitting || !chosen || pin.length >= PIN_LENGTH || !/^\d$/.test(digit)) return { pin, submit: false };
  const next = pin + digit;
  return { pin: next, submit: next.length === PIN_LENGTH };
}
