import type { StockItem } from './stock';

export type CountEntry = { kind: 'empty' } | { kind: 'invalid' } | { kind: 'value'; value: number };

const DECIMAL = /^[+-]?(\d+(\.\d*)?|\.\d+)$/;

/**
 * Reads a typed count. The last "," or "." is the decimal separator when at most two characters follow it,
 * or when nothing but "0" stands before it ("0.125" is an eighth of a kilo, never 125); otherwise every
 * separator groups thousands ("1.250" is 1250). A count is a finite number of at least 0.
 */
export function parseCount(text: string | null | undefined): CountEntry {
  const compact = String(text ?? '').replace(/\s+/g, '');
  if (compact === '') return { kind: 'empty' };
  const at = Math.max(compact.lastIndexOf(','), compact.lastIndexOf('.'));
  let normalised = compact;
  if (at >= 0) {
    const rawBefore = compact.slice(0, at);
    const before = rawBefore.replace(/[.,]/g, '');
    const after = compact.slice(at + 1);
    const decimal = after.length <= 2 || rawBefore === '' || rawBefore === '0' || rawBefore === '-0';
    normalised = decimal ? `${before}.${after}` : `${before}${after.replace(/[.,]/g, '')}`;
  }
  if (!DECIMAL.test(normalised)) return { kind: 'invalid' };
  const value = Number(normalised);
  if (!Number.isFinite(value) || value < 0) return { kind: 'invalid' };
  return { kind: 'value', value: value + 0 };
}

/** Three decimals, halves away from zero, never negative zero. */
export function round3(x: number): number {
  const r = (Math.sign(x) * Math.round(Math.abs(x) * 1000)) / 1000;
  return r + 0;
}

export const DEFAULT_COUNT_REASON = 'count_adjustment';

export type CountItem = Pick<StockItem, 'local_id' | 'name' | 'unit' | 'qty_on_hand' | 'unit_cost_cents'>;

export interface CountedLine<T extends CountItem = CountItem> {
  item: T;
  qty: number;
  diff: number;
}

export interface CountState<T extends CountItem = CountItem> {
  lines: CountedLine<T>[];
  invalid: T[];
  /** Lira. */
  waste: number;
}

/** What the typed entries amount to: the counted lines, the items whose entry is unreadable, the waste. */
export function countState<T extends CountItem>(items: readonly T[], entries: Readonly<Record<number, string>>): CountState<T> {
  const lines: CountedLine<T>[] = [];
  const invalid: T[] = [];
  for (const item of items) {
    const entry = parseCount(entries[item.local_id]);
    if (entry.kind === 'invalid') invalid.push(item);
    if (entry.kind !== 'value') continue;
    lines.push({ item, qty: entry.value, diff: round3(entry.value - item.qty_on_hand) });
  }
  const waste = lines
    .filter((line) => line.diff < 0)
    .reduce((sum, line) => sum + (Math.abs(line.diff) * (line.item.unit_cost_cents ?? 0)) / 100, 0);
  return { lines, invalid, waste };
}

/** A reason is chosen for a shortfall only; everything else is a count adjustment. */
export function lineReason(line: CountedLine, reasons: Readonly<Record<number, string>>): string {
  if (line.diff >= 0) return DEFAULT_COUNT_REASON;
  return reasons[line.item.local_id] || DEFAULT_COUNT_REASON;
}

export interface CountLineInput {
  stock_item_id: number;
  counted_qty: number;
  reason: string;
}

export function countLinesToSend(state: CountState, reasons: Readonly<Record<number, string>>): CountLineInput[] {
  return state.lines.map((line) => ({
    stock_item_id: line.item.local_id,
    counted_qty: line.qty,
    reason: lineReason(line, reasons),
  }));
}

export function invalidEntriesText(invalid: readonly Pick<StockItem, 'name'>[]): string {
  return `${invalid.length} kalemde sayım değeri anlaşılamadı — kaydetmeden önce düzeltin (${invalid.map((i) => i.name).join(', ')}).`;
}

export interface CountResultLine {
  stock_item_id: number;
  system_qty: number;
  counted_qty: number;
  diff: number;
  waste_cents: number;
}

export function resultSummary(result: readonly CountResultLine[]): { differing: CountResultLine[]; totalWaste: number } {
  return {
    differing: result.filter((line) => line.diff !== 0),
    totalWaste: result.reduce((sum, line) => sum + (line.waste_cents ?? 0), 0) / 100,
  };
}
