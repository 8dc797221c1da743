// The rules of the cashier section: the rights and limits sent for a cashier, and the choices of the cloud link.
import { round2 } from '$lib/money';
import type { StaffMember } from '$lib/stores/staff-state';
import { firstChars, upperTr } from '$lib/text';

export const NAME_REQUIRED_ERROR = 'Kasiyer adı gerekli';
export const COMP_LIMIT_ERROR = 'İkram limiti geçerli bir pozitif tutar olmalı (sınırsız için boş bırakın)';
export const DISCOUNT_LIMIT_ERROR = 'İndirim yüzdesi 0-100 arasında olmalı';

export const NAME_MAX_CHARS = 40;

export type Checked<T> = { ok: true; value: T } | { ok: false; message: string };

/** The first two letters of the name, in capitals. */
export function initials(name: string): string {
  return upperTr(firstChars(name.trim(), 2));
}

// A number field's text: a comma counts as the decimal point; anything else than a plain number is none.
function fieldNumber(text: string): number {
  const trimmed = text.trim().replace(',', '.');
  if (!/^[+-]?(\d+\.?\d*|\.\d+)$/.test(trimmed)) return NaN;
  return Number(trimmed);
}

export interface Limits {
  compLimitCents: number | null;
  discountMaxPct: number | null;
}

/** The two limit fields as sent: an empty field is no limit; the complimentary one in kuruş. */
export function limitsFromFields(comp: string, discount: string): Checked<Limits> {
  let compLimitCents: number | null = null;
  if (comp.trim() !== '') {
    const lira = fieldNumber(comp);
    const cents = Number.isFinite(lira) ? Math.round(round2(lira) * 100) : NaN;
    if (!(cents > 0)) return { ok: false, message: COMP_LIMIT_ERROR };
    compLimitCents = cents;
  }
  let discountMaxPct: number | null = null;
  if (discount.trim() !== '') {
    const pct = fieldNumber(discount);
    if (!Number.isFinite(pct) || pct < 0 || pct > 100) return { ok: false, message: DISCOUNT_LIMIT_ERROR };
    discountMaxPct = pct;
  }
  return { ok: true, value: { compLimitCents, discountMaxPct } };
}

/** How a stored limit shows in its field. */
export function compLimitText(cents: number | null | undefined): string {
  return typeof cents === 'number' ? String(round2(cents / 100)) : '';
}

export type RightKey = 'can_void' | 'can_reports' | 'can_close_day';

export const RIGHTS: readonly { key: RightKey; label: string }[] = [
  { key: 'can_void', label: 'İade/İptal' },
  { key: 'can_reports', label: 'Rapor' },
  { key: 'can_close_day', label: 'Gün Kapatma' },
];

export const RIGHT_CHOICES: readonly { value: 'null' | 'true' | 'false'; label: string }[] = [
  { value: 'null', label: 'Varsayılan' },
  { value: 'true', label: 'İzinli' },
  { value: 'false', label: 'Kapalı' },
];

const flag = (v: boolean | null | undefined): boolean | null => (typeof v === 'boolean' ? v : null);

/** The three rights as sent after one of them changed: the others as they are, null when unset. */
export function rightsAfter(
  member: Pick<StaffMember, RightKey>,
  key: RightKey,
  value: boolean | null,
): [canVoid: boolean | null, canReports: boolean | null, canCloseDay: boolean | null] {
  const next = { can_void: flag(member.can_void), can_reports: flag(member.can_reports), can_close_day: flag(member.can_close_day) };
  next[key] = value;
  return [next.can_void, next.can_reports, next.can_close_day];
}

export interface CloudUser {
  id: number;
  name: string;
  email?: string | null;
  is_active: boolean;
}

export interface LinkChoice {
  /** The user id as the list's value; "" for no link. */
  value: string;
  label: string;
}

export const NO_LINK_LABEL = 'Bağsız (yalnız yerel)';

/** "Bağsız", one entry per cloud user, and a linked user the cloud no longer lists. */
export function linkChoices(users: readonly CloudUser[], linkedId: number | null | undefined): LinkChoice[] {
  const choices: LinkChoice[] = [{ value: '', label: NO_LINK_LABEL }];
  for (const u of users) {
    const name = u.name?.trim() ? u.name : (u.email ?? '');
    choices.push({ value: String(u.id), label: `${name}${u.is_active ? '' : ' · pasif'}` });
  }
  if (typeof linkedId === 'number' && !users.some((u) => u.id === linkedId)) {
    choices.push({ value: String(linkedId), label: `#${linkedId} · bulutta yok` });
  }
  return choices;
}

/** An active cashier linked to a user that the cloud lacks or has turned off: the next sync locks it. */
export function locksOnSync(member: Pick<StaffMember, 'is_active' | 'cloud_user_id'>, users: readonly CloudUser[]): boolean {
  if (member.is_active === false || typeof member.cloud_user_id !== 'number') return false;
  const user = users.find((u) => u.id === member.cloud_user_id);
  return !user || !user.is_active;
}
