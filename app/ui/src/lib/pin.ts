// A new cashier PIN as typed on the number pad: four digits, leading zeros kept, none that is easy to guess.

export const PIN_LENGTH_ERROR = 'PIN 4 haneli olmalı';
export const WEAK_PIN_ERROR = 'Bu PIN çok kolay tahmin edilir (ör. 0000, 1111, 1234). Farklı bir PIN seçin.';

export type PinCheck = { ok: true; value: string } | { ok: false; message: string };

const ASCENDING = '0123456789';
const DESCENDING = '9876543210';

/** Four equal digits, or four digits that run up or down. */
export function isWeakPin(pin: string): boolean {
  if (/^(\d)\1{3}$/.test(pin)) return true;
  return ASCENDING.includes(pin) || DESCENDING.includes(pin);
}

/**
 * The digits typed on the pad as a PIN: fewer than four are padded with leading zeros ("583" is "0583", as
 * typed "0583" is); more than four, anything but digits, or an easy PIN are refused.
 */
export function pinFromTyped(typed: string): PinCheck {
  if (!/^\d*$/.test(typed)) return { ok: false, message: PIN_LENGTH_ERROR };
  const pin = typed.padStart(4, '0');
  if (pin.length !== 4) return { ok: false, message: PIN_LENGTH_ERROR };
  if (isWeakPin(pin)) return { ok: false, message: WEAK_PIN_ERROR };
  return { ok: true, value: pin };
}
