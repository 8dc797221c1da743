import { formatMoney, round2 } from '$lib/money';
import { lowerTr } from '$lib/text';

/** Turkish decimal comma, with at most `digits` decimals and no trailing zeros. */
export function formatQtyUpTo(value: number, digits: number): string {
  if (!Number.isFinite(value)) return '0';
  const factor = 10 ** digits;
  const rounded = Math.round(Math.abs(value) * factor) / factor;
  const text = rounded.toFixed(digits).replace(/\.?0+$/, '');
  const negative = value < 0 && rounded !== 0;
  return `${negative ? '-' : ''}${text.replace('.', ',')}`;
}

/** A stock quantity on the stock page: whole when whole, else two decimals ("2,50"). */
export function formatQty(value: number): string {
  if (!Number.isFinite(value)) return '0';
  if (Number.isInteger(value)) return String(value);
  return value.toFixed(2).replace('.', ',');
}

/** A signed quantity: "+" before a positive one. */
export function formatSignedQty(value: number, digits = 3): string {
  const text = formatQtyUpTo(value, digits);
  return value > 0 && text !== '0' ? `+${text}` : text;
}

/** "₺1.234,50". */
export function formatLira(amount: number): string {
  return `₺${formatMoney(round2(amount), '').trim()}`;
}

const collator = new Intl.Collator('tr');

/** Names in Turkish alphabetical order ("Cacık" before "Çay" before "Dondurma"). */
export function compareTr(a: string, b: string): number {
  return collator.compare(a, b);
}

export function sortByName<T extends { name: string }>(list: readonly T[]): T[] {
  return [...list].sort((a, b) => compareTr(a.name, b.name));
}

/** Whether any of the texts, in Turkish lower case, contains the trimmed query in Turkish lower case. */
export function matchesQuery(query: string, ...texts: readonly (string | null | undefined)[]): boolean {
  const needle = lowerTr(query.trim());
  if (needle === '') return true;
  return texts.some((text) => lowerTr(text ?? '').includes(needle));
}
