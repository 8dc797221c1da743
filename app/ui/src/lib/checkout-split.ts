// A table check settled in parts: evenly, by hand or by handing the check's items to the parts, each part
// with its own method; the balance against the amount to settle, the checks before the close and the parts
// as the split close takes them.
import { FIRST_MEAL_CARD_PROVIDER } from './counter-payment';
import { formatMoney, round2, roundToStep } from './money';
import { TOLERANCE } from './checkout';

export type PartMethod = 'nakit' | 'kart' | 'meal_card' | 'account';

export interface PartItem {
  item_local_id: number;
  qty: number;
}

export interface SplitPartState {
  method: PartMethod;
  amount: number;
  provider: string | null;
  accountId: number | null;
  items: PartItem[];
}

/** A line of the check that parts can pay for. */
export interface SplitItem {
  local_id: number;
  name_snapshot: string;
  qty: number;
  line_total: number;
}

export const PART_METHODS: readonly { value: PartMethod; label: string; aria?: string }[] = [
  { value: 'nakit', label: 'Nakit' },
  { value: 'kart', label: 'Kart' },
  { value: 'meal_card', label: 'YK', aria: 'Yemek Kartı' },
  { value: 'account', label: 'Cari', aria: 'Cari (Veresiye)' },
];

const part = (method: PartMethod, amount: number): SplitPartState => ({ method, amount, provider: null, accountId: null, items: [] });

/** n parts in cash; the last takes what rounding left over. */
export function evenSplit(amount: number, n: number): SplitPartState[] {
  const share = round2(amount / n);
  const parts = Array.from({ length: n }, () => part('nakit', share));
  parts[n - 1].amount = round2(amount - share * (n - 1));
  return parts;
}

/** Item mode starts from one cash and one card part, both empty. */
export function itemModeParts(): SplitPartState[] {
  return [part('nakit', 0), part('kart', 0)];
}

/** Items that can be split: the lines that are not void, of orders that are not void. */
export function splitItemsOf(orders: readonly { status?: string | null; items?: readonly (SplitItem & { status?: string | null })[] }[]): SplitItem[] {
  const out: SplitItem[] = [];
  for (const order of orders) {
    if (order.status === 'void') continue;
    for (const item of order.items ?? []) {
      if (item.status === 'void') continue;
      out.push({ local_id: item.local_id, name_snapshot: item.name_snapshot, qty: item.qty, line_total: item.line_total });
    }
  }
  return out;
}

const heldBy = (p: SplitPartState, itemId: number) => p.items.find((i) => i.item_local_id === itemId)?.qty ?? 0;

/** How much of an item all parts together hold. */
export function assignedQty(parts: readonly SplitPartState[], itemId: number): number {
  return parts.reduce((sum, p) => sum + heldBy(p, itemId), 0);
}

export function heldQty(p: SplitPartState | undefined, itemId: number): number {
  return p ? heldBy(p, itemId) : 0;
}

/** A whole number, or one decimal. */
export function formatQty(qty: number): string {
  const rounded = Math.round(qty * 10) / 10;
  return Number.isInteger(rounded) ? String(rounded) : rounded.toFixed(1).replace('.', ',');
}

/** The part's amount: each held item at its line's unit price. */
export function itemsAmount(items: readonly PartItem[], lines: readonly SplitItem[]): number {
  let sum = 0;
  for (const held of items) {
    const line = lines.find((l) => l.local_id === held.item_local_id);
    if (!line || !(line.qty > 0)) continue;
    sum += (line.line_total / line.qty) * held.qty;
  }
  return round2(sum);
}

/**
 * A tap on an item gives the active part one more of it, up to what no other part holds; one beyond that
 * takes the item out of the part again. An item other parts hold entirely is left alone.
 */
export function tapItem(parts: readonly SplitPartState[], active: number, item: SplitItem, lines: readonly SplitItem[]): SplitPartState[] {
  const target = parts[active];
  if (!target) return [...parts];
  const others = parts.reduce((sum, p, i) => (i === active ? sum : sum + heldBy(p, item.local_id)), 0);
  const rest = item.qty - others;
  if (rest <= 0) return [...parts];
  const held = heldBy(target, item.local_id);
  let items: PartItem[];
  if (held > 0) {
    const next = held + 1;
    items =
      next > rest
        ? target.items.filter((i) => i.item_local_id !== item.local_id)
        : target.items.map((i) => (i.item_local_id === item.local_id ? { ...i, qty: next } : i));
  } else {
    items = [...target.items, { item_local_id: item.local_id, qty: 1 }];
  }
  return parts.map((p, i) => (i === active ? { ...p, items, amount: itemsAmount(items, lines) } : p));
}

export function partsSum(parts: readonly SplitPartState[]): number {
  return round2(parts.reduce((sum, p) => sum + p.amount, 0));
}

export type SplitBalance = { kind: 'dengeli' } | { kind: 'kalan' | 'fazla'; difference: number };

export function splitBalance(parts: readonly SplitPartState[], amount: number): SplitBalance {
  const difference = round2(partsSum(parts) - amount);
  if (Math.abs(difference) < TOLERANCE) return { kind: 'dengeli' };
  return difference < 0 ? { kind: 'kalan', difference: -difference } : { kind: 'fazla', difference };
}

export function balanceText(balance: SplitBalance): string {
  if (balance.kind === 'dengeli') return 'Dengeli';
  return `${balance.kind === 'kalan' ? 'Kalan: ' : 'Fazla: '}${formatMoney(balance.difference)}`;
}

/**
 * An unbalanced split cannot be closed, except parts priced from items: their first close attempt scales them
 * to the amount (the service charge is not on the items), and that attempt must be possible.
 */
export function splitBlocksClose(parts: readonly SplitPartState[], amount: number, itemMode: boolean): boolean {
  if (splitBalance(parts, amount).kind === 'dengeli') return false;
  return !(itemMode && partsSum(parts) > 0);
}

/** A new part in cash for whatever is still missing. */
export function addPart(parts: readonly SplitPartState[], amount: number): SplitPartState[] {
  const shortfall = round2(amount - partsSum(parts));
  return [...parts, part('nakit', Math.max(0, shortfall))];
}

export function removePart(parts: readonly SplitPartState[], index: number): SplitPartState[] {
  if (parts.length <= 1) return [...parts];
  return parts.filter((_, i) => i !== index);
}

/** A meal card keeps or takes a provider, an account keeps or takes the only account; other methods neither. */
export function changePartMethod(p: SplitPartState, method: PartMethod, accounts: readonly { local_id: number }[]): SplitPartState {
  if (method === 'meal_card') return { ...p, method, provider: p.provider ?? FIRST_MEAL_CARD_PROVIDER, accountId: null };
  if (method === 'account') {
    const only = accounts.length === 1 ? accounts[0].local_id : null;
    return { ...p, method, provider: null, accountId: p.accountId ?? only };
  }
  return { ...p, method, provider: null, accountId: null };
}

/** What a cash part's guest hands over. */
export function partCashDue(amount: number, step: number): number {
  return step > 0 ? roundToStep(amount, step) : round2(amount);
}

/**
 * The parts brought to `amount`. What the items fall short of (the service charge) is shared equally by the
 * parts that hold items, each share rounded and the last taking what is left: the close accepts a part up to
 * its items' value and an equal share of the service charge, so a part scaled by its value would be refused
 * there and, its amount being set by its items, could not be corrected. Parts above the amount (what QR or
 * interim payments covered) are scaled down by their value.
 */
export function scaleParts(parts: readonly SplitPartState[], amount: number): SplitPartState[] {
  const sum = partsSum(parts);
  if (!(sum > 0)) return [...parts];
  const spread = (takers: number[], total: number, share: (i: number) => number) => {
    let given = 0;
    const last = takers[takers.length - 1];
    return parts.map((p, i) => {
      if (!takers.includes(i)) return p;
      const part = i === last ? round2(total - given) : round2(share(i));
      given = round2(given + part);
      return { ...p, amount: part };
    });
  };
  if (amount > sum) {
    const holders = parts.flatMap((p, i) => (p.items.length > 0 ? [i] : []));
    const takers = holders.length > 0 ? holders : parts.map((_, i) => i);
    const excess = round2(amount - sum);
    const share = round2(excess / takers.length);
    const added = spread(takers, excess, () => share);
    return added.map((p, i) => (takers.includes(i) ? { ...p, amount: round2(parts[i].amount + p.amount) } : p));
  }
  const all = parts.map((_, i) => i);
  return spread(all, amount, (i) => (parts[i].amount * amount) / sum);
}

export type SplitCheck = { ok: true } | { ok: false; error: string; parts?: SplitPartState[] };

/**
 * Before the close: in item mode, parts that miss the amount (the service charge is not on the items) are
 * scaled to it and the cashier looks again; any other difference refuses; then each part's own choice.
 */
export function checkSplit(parts: readonly SplitPartState[], amount: number, itemMode: boolean): SplitCheck {
  const sum = partsSum(parts);
  if (itemMode && sum > 0 && Math.abs(sum - amount) >= TOLERANCE) {
    return {
      ok: false,
      parts: scaleParts(parts, amount),
      error: `Tutarlar kalan hesaba (${formatMoney(amount)}) göre güncellendi — kontrol edip tekrar Kapat'a basın.`,
    };
  }
  if (Math.abs(sum - amount) >= TOLERANCE) {
    return { ok: false, error: `Parçaların toplamı ${formatMoney(amount)} olmalı (şu an ${formatMoney(sum)}).` };
  }
  if (parts.some((p) => p.method === 'meal_card' && !p.provider)) return { ok: false, error: 'Yemek kartı için sağlayıcı seçin.' };
  if (parts.some((p) => p.method === 'account' && p.accountId === null)) {
    return { ok: false, error: 'Cari (veresiye) için bir cari kart seçin veya oluşturun.' };
  }
  return { ok: true };
}

export interface SentSplit {
  method: PartMethod;
  amount: number;
  meal_card_provider: string | null;
  items: PartItem[];
  account_id: number | null;
}

export function sentSplits(parts: readonly SplitPartState[]): SentSplit[] {
  return parts.map((p) => ({
    method: p.method,
    amount: round2(p.amount),
    meal_card_provider: p.method === 'meal_card' ? p.provider : null,
    items: p.items.map((i) => ({ ...i })),
    account_id: p.method === 'account' ? p.accountId : null,
  }));
}

/** What each account is charged, its parts added up, in the order the accounts first appear. */
export function accountCharges(parts: readonly SplitPartState[]): { accountId: number; charge: number }[] {
  const sums = new Map<number, number>();
  for (const p of parts) {
    if (p.method !== 'account' || p.accountId === null) continue;
    sums.set(p.accountId, round2((sums.get(p.accountId) ?? 0) + p.amount));
  }
  return [...sums.entries()].map(([accountId, charge]) => ({ accountId, charge }));
}

/** What the card parts charge on the terminals. */
export function splitCardAmount(parts: readonly SplitPartState[]): number {
  return round2(parts.reduce((sum, p) => (p.method === 'kart' ? sum + p.amount : sum), 0));
}
