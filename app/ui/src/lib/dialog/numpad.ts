/** The number pad's entry: digits with at most one point, and whether the next digit replaces it all. */
export interface PadState {
  buffer: string;
  fresh: boolean;
  /** A code typed digit by digit (a PIN): it starts empty and keeps every digit, leading zeros too. */
  code?: boolean;
}

export const MAX_PAD_DIGITS = 9;

export function initialPad(value: number, allowDecimal: boolean): PadState {
  let buffer = '0';
  if (Number.isFinite(value) && value !== 0) {
    buffer = String(allowDecimal ? value : Math.trunc(value));
  }
  // A value already shown is replaced by the first digit typed, not appended to.
  return { buffer, fresh: buffer !== '0' };
}

/** An empty pad for a code: "0583" stays "0583", never the number 583. */
export function initialCodePad(): PadState {
  return { buffer: '', fresh: false, code: true };
}

const digitCount = (text: string) => text.replace(/\D/g, '').length;

export function padDigit(state: PadState, digit: string): PadState {
  let buffer: string;
  if (state.fresh) buffer = digit;
  else if (state.buffer === '0' && !state.code) buffer = digit;
  else buffer = state.buffer + digit;
  if (digitCount(buffer) > MAX_PAD_DIGITS) buffer = buffer.slice(0, -1);
  return { ...state, buffer, fresh: false };
}

export function padPoint(state: PadState, allowDecimal: boolean): PadState {
  if (!allowDecimal || state.code) return state;
  if (state.fresh) return { buffer: '0.', fresh: false };
  if (state.buffer.includes('.')) return state;
  return { buffer: `${state.buffer}.`, fresh: false };
}

export function padDelete(state: PadState): PadState {
  if (state.code) return { ...state, buffer: state.buffer.slice(0, -1), fresh: false };
  if (state.buffer.length <= 1) return { buffer: '0', fresh: false };
  const buffer = state.buffer.slice(0, -1);
  return { buffer: buffer === '' || buffer === '-' ? '0' : buffer, fresh: false };
}

export function padClear(state?: PadState): PadState {
  return state?.code ? initialCodePad() : { buffer: '0', fresh: false };
}

export function padNumber(state: PadState): number {
  const value = Number(state.buffer.replace(',', '.'));
  return Number.isFinite(value) ? value : 0;
}

/** The buffer as staff read it: Turkish decimal comma. */
export function padDisplay(state: PadState): string {
  return state.buffer.replace('.', ',');
}
