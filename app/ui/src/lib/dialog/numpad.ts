/** The number pad's entry: digits with at most one point, and whether the next digit replaces it all. */
export interface PadState {
  buffer: string;
  fresh: boolean;
  /** A code typed digit by digit (a PIN): it starts empty and keeps every digit, leading zeros too. */
  code?: boolean;
  /**
   * An amount that may be left untyped (a count not taken): with none it opens empty, clearing empties it, and
   * an entry without a digit confirms as none.
   */
  optional?: boolean;
}

export const MAX_PAD_DIGITS = 9;

export function initialPad(value: number | null, allowDecimal: boolean, optional = false): PadState {
  if (optional && value === null) return { buffer: '', fresh: false, optional };
  let buffer = '0';
  if (value !== null && Number.isFinite(value) && value !== 0) {
    buffer = String(allowDecimal ? value : Math.trunc(value));
  }
  // A value already shown is replaced by the first digit typed, not appended to.
  return { buffer, fresh: buffer !== '0', optional };
}

/** An empty pad for a code: "0583" stays "0583", never the number 583. */
export function initialCodePad(): PadState {
  return { buffer: '', fresh: false, code: true };
}

const digitCount = (text: string) => text.replace(/\D/g, '').length;

export function padDigit(state: PadState, digit: string): PadState {
  let buffer: string;
  if (state.fresh) buffer = digit;
  else if ((state.buffer === '0' || state.buffer === '-0') && !state.code) buffer = state.buffer.slice(0, -1) + digit;
  else buffer = state.buffer + digit;
  if (digitCount(buffer) > MAX_PAD_DIGITS) buffer = buffer.slice(0, -1);
  return { ...state, buffer, fresh: false };
}

export function padPoint(state: PadState, allowDecimal: boolean): PadState {
  if (!allowDecimal || state.code) return state;
  if (state.fresh) return { ...state, buffer: '0.', fresh: false };
  if (state.buffer.includes('.')) return state;
  // An empty entry, or a sign alone, takes the zero before the point.
  const whole = /\d$/.test(state.buffer) ? state.buffer : `${state.buffer}0`;
  return { ...state, buffer: `${whole}.`, fresh: false };
}

export function padDelete(state: PadState): PadState {
  if (state.code) return { ...state, buffer: state.buffer.slice(0, -1), fresh: false };
  const buffer = state.buffer.slice(0, -1);
  if (buffer === '' || buffer === '-') return padClear(state);
  return { ...state, buffer, fresh: false };
}

export function padClear(state?: PadState): PadState {
  if (state?.code) return initialCodePad();
  return state?.optional ? { buffer: '', fresh: false, optional: true } : { buffer: '0', fresh: false };
}

/**
 * Turns the entry below zero, or back. The value shown becomes the entry being edited, as with a delete, so
 * that the sign pressed before or after the digits gives the same amount.
 */
export function padSign(state: PadState, allowNegative: boolean): PadState {
  if (!allowNegative || state.code) return state;
  const buffer = state.buffer.startsWith('-') ? state.buffer.slice(1) : `-${state.buffer}`;
  return { ...state, buffer, fresh: false };
}

export function padNumber(state: PadState): number {
  const value = Number(state.buffer.replace(',', '.'));
  return Number.isFinite(value) ? value : 0;
}

/** What an optional pad confirms, from the entry it hands back: none while no digit is typed. */
export function typedAmount(typed: string): number | null {
  return /\d/.test(typed) ? padNumber({ buffer: typed, fresh: false }) : null;
}

/** The buffer as staff read it: Turkish decimal comma. */
export function padDisplay(state: PadState): string {
  return state.buffer.replace('.', ',');
}
