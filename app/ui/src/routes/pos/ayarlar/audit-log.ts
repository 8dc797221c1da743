// How one audit record reads in the settings page's audit log.
import { tenantZone } from '$lib/tenant-zone.svelte';

/** A record of `pos_audit_log_list`, as far as the page reads it. */
export interface AuditEntry {
  local_id: number;
  action: string;
  reference?: string | null;
  old_value?: string | null;
  new_value?: string | null;
  reason?: string | null;
  staff_name?: string | null;
  approver_name?: string | null;
  created_at: string;
}

export const AUDIT_LIMIT = 200;

const LABELS: Readonly<Record<string, string>> = {
  reopen_session: 'Adisyon yeniden açıldı',
  write_off_session: 'Kayba yazıldı',
  change_payment: 'Ödeme tipi düzeltildi',
  void_item: 'Kalem iptal',
  'session.guests_updated': 'Kişi sayısı değişti',
  ar_set_credit_limit: 'Cari limit değişti',
  manager_override: 'Yönetici onayı',
};

/** The action's Turkish label; an action without one shows as it is. */
export function auditLabel(action: string): string {
  return Object.prototype.hasOwnProperty.call(LABELS, action) ? LABELS[action] : action;
}

const present = (text: string | null | undefined): text is string => typeof text === 'string' && text !== '';

/** Day, short month, hours and minutes in Turkish; a text that is not a time shows as it is. */
export function auditTime(text: string): string {
  const date = new Date(text);
  if (!present(text) || Number.isNaN(date.getTime())) return text ?? '';
  return date.toLocaleString('tr-TR', {
    timeZone: tenantZone(),
    day: '2-digit',
    month: 'short',
    hour: '2-digit',
    minute: '2-digit',
  });
}

export interface AuditLine {
  title: string;
  /** The old value (struck through) and the new one; the arrow only between two values. */
  oldValue: string | null;
  newValue: string | null;
  arrow: boolean;
  reason: string | null;
  who: string;
  time: string;
}

export function auditLine(e: AuditEntry): AuditLine {
  const oldValue = present(e.old_value) ? e.old_value : null;
  const newValue = present(e.new_value) ? e.new_value : null;
  return {
    title: present(e.reference) ? `${auditLabel(e.action)} · ${e.reference}` : auditLabel(e.action),
    oldValue,
    newValue,
    arrow: oldValue !== null && newValue !== null,
    reason: present(e.reason) ? `Gerekçe: ${e.reason}` : null,
    who: `${present(e.staff_name) ? e.staff_name : '?'}${present(e.approver_name) ? ` · onay: ${e.approver_name}` : ''}`,
    time: auditTime(e.created_at),
  };
}
