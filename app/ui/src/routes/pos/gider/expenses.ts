// The rules of the expenses page: the labels, reading a typed amount into kuruş, the form's rules in their
// order, the request a save sends, the day tiles and the words of a cancellation.
import { dayKeyOf, formatDayKey } from '$lib/datetime';
import type { LabelledKey } from '$lib/labels';
import { parseMoney } from '$lib/money';

export interface Expense {
  local_id: number;
  uid: string;
  day_session_id: number | null;
  business_id: number;
  supplier: string;
  invoice_no?: string | null;
  category: string;
  amount_cents: number;
  vat_cents: number;
  payment_method: string;
  from_drawer: boolean;
  paid_to?: string | null;
  cash_movement_id?: number | null;
  staff_id?: number | null;
  staff_name?: string | null;
  note?: string | null;
  created_at: string;
}

/** A closed day as the day list answers it. */
export interface ClosedDay {
  id: number;
  z_no: number;
  opened_at: string;
}

export const CATEGORIES: readonly LabelledKey[] = [
  { key: 'tedarik', label: 'Mal / Malzeme Alımı' },
  { key: 'fatura', label: 'Fatura (elektrik, su, doğalgaz)' },
  { key: 'kira', label: 'Kira' },
  { key: 'personel', label: 'Personel (maaş, avans)' },
  { key: 'bakim', label: 'Bakım / Tamir' },
  { key: 'vergi', label: 'Vergi / Resmî' },
  { key: 'diger', label: 'Diğer' },
];

export const METHODS: readonly LabelledKey[] = [
  { key: 'nakit', label: 'Nakit' },
  { key: 'kart', label: 'Kart' },
  { key: 'banka', label: 'Banka / Havale' },
  { key: 'veresiye', label: 'Veresiye (ödenmedi)' },
];

/** A key without a label shows as the key. */
export function labelFor(table: readonly LabelledKey[], key: string): string {
  return table.find((entry) => entry.key === key)?.label ?? key;
}

/** The key lists of `pos_expense_meta`, or the page's own when the answer is not two lists of texts. */
export function metaLists(answer: unknown): { categories: string[]; methods: string[] } {
  const own = { categories: CATEGORIES.map((c) => c.key), methods: METHODS.map((m) => m.key) };
  if (!Array.isArray(answer) || answer.length < 2) return own;
  const texts = (v: unknown) => (Array.isArray(v) && v.length > 0 && v.every((x) => typeof x === 'string') ? (v as string[]) : null);
  const categories = texts(answer[0]);
  const methods = texts(answer[1]);
  if (!categories || !methods) return own;
  return { categories, methods };
}

const AMOUNT_FORM = /^-?\d[\d.,]*$/;

/** A typed amount in kuruş: null when it does not read as a number or is negative. */
export function readCents(text: string): number | null {
  const trimmed = text.trim();
  if (trimmed === '' || !AMOUNT_FORM.test(trimmed)) return null;
  const lira = parseMoney(trimmed);
  if (!Number.isFinite(lira) || lira < 0) return null;
  return Math.round(lira * 100) + 0;
}

/** An empty VAT field counts as 0. */
export function readVatCents(text: string): number | null {
  return text.trim() === '' ? 0 : readCents(text);
}

export interface ExpenseForm {
  supplier: string;
  invoiceNo: string;
  category: string;
  amount: string;
  vat: string;
  method: string;
  fromDrawer: boolean;
  paidTo: string;
  note: string;
  businessId: number | null;
}

export function emptyForm(businessId: number | null): ExpenseForm {
  return {
    supplier: '',
    invoiceNo: '',
    category: 'tedarik',
    amount: '',
    vat: '',
    method: 'nakit',
    fromDrawer: true,
    paidTo: '',
    note: '',
    businessId,
  };
}

export interface FormContext {
  isManager: boolean;
  /** More than one business: one must be chosen. */
  multiBusiness: boolean;
}

/** The first rule the form breaks, as its line; null when it may be saved. */
export function firstFailingRule(form: ExpenseForm, ctx: FormContext): string | null {
  if (!ctx.isManager) return 'Bu ekran için yönetici girişi gerekli.';
  if (form.supplier.trim() === '') return 'Tedarikçi / firma adı girin.';
  const amount = readCents(form.amount);
  if (amount === null || amount <= 0) return 'Geçerli bir tutar girin.';
  const vat = readVatCents(form.vat);
  if (vat === null) return 'KDV alanı sayı olmalı (boş bırakabilirsiniz).';
  if (vat > amount) return 'KDV, toplam tutardan büyük olamaz.';
  if (form.fromDrawer && form.method !== 'nakit') return 'Kasadan ödeme yalnız nakit için geçerlidir.';
  if (form.fromDrawer && form.paidTo.trim() === '') return 'Kasadan para alındıysa parayı alan kişiyi yazın.';
  if (ctx.multiBusiness && form.businessId === null) return 'İşletme seçin.';
  return null;
}

/** What a save sends, but its key; only for a form that breaks no rule. */
export interface ExpenseRequest {
  business_id: number | null;
  supplier: string;
  invoice_no: string | null;
  category: string;
  amount_cents: number;
  vat_cents: number;
  payment_method: string;
  from_drawer: boolean;
  paid_to: string | null;
  note: string | null;
}

const orNone = (text: string) => (text.trim() === '' ? null : text.trim());

export function expenseRequest(form: ExpenseForm): ExpenseRequest {
  return {
    business_id: form.businessId,
    supplier: form.supplier.trim(),
    invoice_no: orNone(form.invoiceNo),
    category: form.category,
    amount_cents: readCents(form.amount) ?? 0,
    vat_cents: readVatCents(form.vat) ?? 0,
    payment_method: form.method,
    from_drawer: form.fromDrawer,
    paid_to: form.fromDrawer ? form.paidTo.trim() : orNone(form.paidTo),
    note: orNone(form.note),
  };
}

/** Another method than cash takes the drawer payment off; coming back to cash leaves it off. */
export function withMethod(form: ExpenseForm, method: string): ExpenseForm {
  return { ...form, method, fromDrawer: method === 'nakit' ? form.fromDrawer : false };
}

export interface DayTotals {
  count: number;
  total: number;
  fromDrawer: number;
  outside: number;
}

/** The tiles, in lira. */
export function dayTotals(expenses: readonly Pick<Expense, 'amount_cents' | 'from_drawer'>[]): DayTotals {
  const total = expenses.reduce((sum, e) => sum + e.amount_cents, 0);
  const drawer = expenses.reduce((sum, e) => sum + (e.from_drawer ? e.amount_cents : 0), 0);
  return { count: expenses.length, total: total / 100, fromDrawer: drawer / 100, outside: (total - drawer) / 100 };
}

/** "14.03.2026 — Z-12": the opening date on the tenant's clock and the Z number. */
export function dayLabel(day: ClosedDay): string {
  const key = dayKeyOf(day.opened_at);
  return `${key ? formatDayKey(key) : day.opened_at} — Z-${day.z_no}`;
}

/**
 * The toast of a done cancellation. The drawer was written back unless the expense is of a closed day and
 * the money was not put back today: then the system left today's drawer alone.
 */
export function cancelToast(fromDrawer: boolean, closedDay: boolean, putBack: boolean): string {
  if (fromDrawer && closedDay && !putBack) return 'Gider iptal edildi (kapalı günün gideri — bugünün kasasına dokunulmadı)';
  if (fromDrawer) return 'Gider iptal edildi, kasa çıkışı geri alındı';
  return 'Gider iptal edildi';
}

export const MIN_REASON_CHARS = 3;

export function reasonTooShort(reason: string): boolean {
  return Array.from(reason.trim()).length < MIN_REASON_CHARS;
}
