// The rules of the business section: the colour choices, the short code as typed, the add form's hint, the
// printer choices and the target sent for them.
import type { PrinterEntry } from '$lib/printers';
import { charLength, firstChars, upperTr } from '$lib/text';

export const BUSINESS_COLORS = ['#C2612D', '#2F6B4F', '#2B5F87', '#8A4B7D', '#7A6A2F', '#8C3B3B'] as const;
export const NEW_BUSINESS_COLOR = '#2F6B4F';
export const DEFAULT_BUSINESS_ID = 1;

/** A business as `pos_business_list` answers it. */
export interface BusinessRow {
  id: number;
  name: string;
  short_code: string | null;
  color: string | null;
  is_active: boolean;
  sort_order?: number;
  printer_target?: string | null;
}

/** The short code as it shows while typed: capitals, at most two characters. */
export function shortCodeInput(text: string): string {
  return firstChars(upperTr(text), 2);
}

const codeFits = (code: string) => {
  const n = charLength(code.trim());
  return n >= 1 && n <= 2;
};

/** Why "Ekle" is still disabled, or null when the form can be added. */
export function addHint(name: string, code: string): string | null {
  const hasName = name.trim() !== '';
  if (!hasName && code.trim() === '') return 'Eklemek için ad ve kısa kod girin.';
  if (!hasName) return 'Eklemek için bir ad girin.';
  if (!codeFits(code)) return 'Eklemek için 1-2 karakterlik bir kısa kod girin (A / B gibi).';
  return null;
}

export interface PrinterChoice {
  /** The printer's target; "" for the default printer. */
  value: string;
  label: string;
}

/**
 * "Varsayılan yazıcı" and one entry per configured printer: its label, else its target. A target the business
 * already has but the configuration no longer lists stays a choice, so that saving a new name keeps it.
 */
export function printerChoices(printers: readonly PrinterEntry[] | null | undefined, current?: string | null): PrinterChoice[] {
  const choices: PrinterChoice[] = [{ value: '', label: 'Varsayılan yazıcı' }];
  for (const p of printers ?? []) choices.push({ value: p.target, label: p.label?.trim() ? p.label : p.target });
  if (current && !choices.some((c) => c.value === current)) choices.push({ value: current, label: current });
  return choices;
}

/** The target sent for a choice: trimmed, null for the default printer. */
export function printerTargetOf(choice: string): string | null {
  const trimmed = choice.trim();
  return trimmed === '' ? null : trimmed;
}
