// The rules of the customer-account page: search, balance words and colours, the credit-limit box, the
// limit kept on save, the statement's paging and the texts that report a debit or a payment.
import { formatMoney, parseMoney, round2 } from '$lib/money';
import { lowerTr } from '$lib/text';

export interface ArAccount {
  local_id: number;
  uid: string;
  name: string;
  phone?: string | null;
  note?: string | null;
  /** Lira; above 0 the customer owes, below 0 the customer has credit. */
  balance: number;
  /** None or 0 is no limit. */
  credit_limit?: number | null;
  created_at: string;
  updated_at: string;
}

export interface ArTransaction {
  local_id: number;
  account_local_id: number;
  kind: 'debit' | 'credit' | string;
  amount: number;
  order_local_id?: number | null;
  note?: string | null;
  method?: string | null;
  created_at: string;
  uid?: string | null;
}

export interface ArAging {
  d0_30: number;
  d31_60: number;
  d61_90: number;
  d90_plus: number;
  total: number;
}

/** Statement rows asked for at a time; a full page means older ones may exist. */
export const STATEMENT_PAGE = 200;

export function moreMayExist(received: number): boolean {
  return received === STATEMENT_PAGE;
}

/** Name or phone, in Turkish lower case, holding the trimmed search text. */
export function matchesSearch(account: Pick<ArAccount, 'name' | 'phone'>, query: string): boolean {
  const wanted = lowerTr(query.trim());
  if (wanted === '') return true;
  return lowerTr(account.name ?? '').includes(wanted) || lowerTr(account.phone ?? '').includes(wanted);
}

export type BalanceTone = 'debt' | 'credit' | 'zero';

export function balanceTone(balance: number): BalanceTone {
  if (balance > 0) return 'debt';
  if (balance < 0) return 'credit';
  return 'zero';
}

export function balanceWord(balance: number): string {
  const tone = balanceTone(balance);
  if (tone === 'debt') return 'borçlu';
  if (tone === 'credit') return 'alacaklı';
  return 'kapalı';
}

/** What all customers owe together: the positive balances only. */
export function receivableTotal(accounts: readonly Pick<ArAccount, 'balance'>[]): number {
  return round2(accounts.reduce((sum, a) => sum + (a.balance > 0 ? a.balance : 0), 0));
}

export const NEAR_LIMIT_SHARE = 0.9;

export interface LimitBox {
  tone: 'over' | 'near' | 'ok';
  title: 'Limit aşıldı' | 'Limite yaklaşıldı' | 'Kredi limiti';
  /** "{debt} / {limit}" */
  value: string;
}

/** The credit-limit box of an account with a limit above 0; null without one. */
export function limitBox(balance: number, limit: number | null | undefined): LimitBox | null {
  if (limit === null || limit === undefined || !(limit > 0)) return null;
  const debt = balance > 0 ? balance : 0;
  const value = `${formatMoney(debt)} / ${formatMoney(limit)}`;
  if (debt > limit) return { tone: 'over', title: 'Limit aşıldı', value };
  if (debt >= limit * NEAR_LIMIT_SHARE) return { tone: 'near', title: 'Limite yaklaşıldı', value };
  return { tone: 'ok', title: 'Kredi limiti', value };
}

/** A typed amount in lira, to the kuruş; 0 for text that reads as nothing. */
export function readAmount(text: string): number {
  const value = round2(parseMoney(text));
  return Number.isFinite(value) ? value : 0;
}

/** The limit a save keeps: the typed one when the field is not blank and it is above 0, else none. */
export function limitToKeep(text: string): number | null {
  if (text.trim() === '') return null;
  const value = readAmount(text);
  return value > 0 ? value : null;
}

/** Whether a save must set the limit: the one to keep differs from the account's (none when unset or 0). */
export function limitChanged(keep: number | null, current: number | null | undefined): boolean {
  const now = current !== null && current !== undefined && current > 0 ? round2(current) : null;
  return keep !== now;
}

/** The limit field of the account dialog: shown only for a limit above 0. */
export function limitText(limit: number | null | undefined): string {
  if (limit === null || limit === undefined || !(limit > 0)) return '';
  return String(round2(limit)).replace('.', ',');
}

export interface AccountInput {
  name: string;
  phone: string | null;
  note: string | null;
}

const orNone = (text: string) => (text.trim() === '' ? null : text.trim());

export function accountInput(name: string, phone: string, note: string): AccountInput {
  return { name: name.trim(), phone: orNone(phone), note: orNone(note) };
}

export interface PaymentRequest {
  accountId: number;
  amount: number;
  method: 'nakit' | 'kart';
  note: string | null;
}

/** Every field of a payment but its key: what the key is bound to. */
export function paymentRequest(accountId: number, amountText: string, method: 'nakit' | 'kart', note: string): PaymentRequest {
  return { accountId, amount: readAmount(amountText), method, note: orNone(note) };
}

export function paymentToast(amount: number, method: string, balance: number): string {
  if (method === 'nakit') return `${formatMoney(amount)} tahsil edildi (nakit — kasaya girdi). Kalan: ${formatMoney(balance)}`;
  return `${formatMoney(amount)} tahsil edildi. Kalan: ${formatMoney(balance)}`;
}

export function debitToast(amount: number, balance: number): string {
  return `${formatMoney(amount)} borç yazıldı. Bakiye: ${formatMoney(balance)}`;
}

/** The statement line's words: "Borç" or "Tahsilat", the method, the check it came from. */
export function transactionTitle(t: Pick<ArTransaction, 'kind' | 'method' | 'order_local_id'>): string {
  const parts = [t.kind === 'debit' ? 'Borç' : 'Tahsilat'];
  if (t.method === 'nakit') parts.push('· Nakit');
  else if (t.method === 'kart') parts.push('· Kart');
  if (t.order_local_id !== null && t.order_local_id !== undefined) parts.push(`Adisyon #${t.order_local_id}`);
  return parts.join(' ');
}

/** "+12,00 ₺" for a debit, "−12,00 ₺" for a payment. */
export function transactionAmount(t: Pick<ArTransaction, 'kind' | 'amount'>): string {
  return `${t.kind === 'debit' ? '+' : '−'}${formatMoney(Math.abs(t.amount))}`;
}

/** The list with the account put in place of its old row (or appended when new). */
export function putAccount(list: readonly ArAccount[], account: ArAccount): ArAccount[] {
  const at = list.findIndex((a) => a.local_id === account.local_id);
  if (at < 0) return [...list, account];
  return list.map((a, i) => (i === at ? account : a));
}
