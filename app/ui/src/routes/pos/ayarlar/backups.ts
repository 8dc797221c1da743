// The rules of the backup section: sizes in KB, what a finished backup tells the manager, and the state of
// the restore dialog's button.
import { parsePosError } from '$lib/api/errors';
import { formatDateTime } from '$lib/datetime';
import type { ToastType } from '$lib/stores/toasts';

/** `pos_backup_now`'s answer, as far as the page reads it. */
export interface BackupInfo {
  path?: string;
  created_at: string;
  size_bytes: number;
  copied_to?: string | null;
  extra_error?: string | null;
  sha256?: string | null;
}

/** `pos_verify_backup`'s answer: `checksum_ok` is absent when no digest was expected. */
export interface BackupCheck {
  integrity_ok: boolean;
  checksum_ok?: boolean | null;
}

const INSTANT = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}(:\d{2}(\.\d+)?)?(Z|[+-]\d{2}:\d{2})$/;

/**
 * How the restore list names a backup: the moment it was taken on the tenant's clock, as "Son yedek" is shown
 * beside it (the system answers the instant its file name stands for); a name copied in by hand as it is; the
 * path when there is neither.
 */
export function backupListName(b: Pick<BackupInfo, 'created_at' | 'path'>): string {
  if (!b.created_at) return b.path ?? '';
  return INSTANT.test(b.created_at) ? formatDateTime(b.created_at) : b.created_at;
}

/** Bytes as whole kilobytes (1024). */
export function kilobytes(bytes: number): number {
  return Math.round((Number(bytes) || 0) / 1024);
}

export interface BackupOutcome {
  toast: { type: ToastType; message: string };
  /** How the copy to the second directory went: null when none was made or asked for. */
  extraOk: boolean | null;
}

export function backupOutcome(info: BackupInfo): BackupOutcome {
  if (info.extra_error) {
    return {
      toast: { type: 'err', message: `Yedek alındı ama ikinci dizine kopyalanamadı: ${info.extra_error}` },
      extraOk: false,
    };
  }
  const copied = Boolean(info.copied_to);
  return {
    toast: { type: 'ok', message: `Yedek alındı: ${kilobytes(info.size_bytes)} KB${copied ? ' (+ ikinci dizin)' : ''}` },
    extraOk: copied ? true : null,
  };
}

/** Why the chosen backup cannot be restored, or null when its check passed. */
export function checkProblem(check: BackupCheck): string | null {
  if (!check.integrity_ok) return 'Bu yedek bozuk (bütünlük kontrolü başarısız) — geri yüklenemez.';
  if (check.checksum_ok === false) return 'Yedek checksum uyuşmuyor — geri yüklenemez.';
  return null;
}

export const checkPassed = (check: BackupCheck | null | undefined): boolean => !!check && checkProblem(check) === null;

export interface RestoreState {
  check: BackupCheck | null;
  confirmed: boolean;
  running: boolean;
  /** The refusal of the last attempt for unsent records or an open day, or null. */
  blocked: string | null;
  pin: string;
  /** Whether the till asked for a manager's PIN (no manager at the till approves by being there). */
  pinAsked: boolean;
}

export interface RestoreButton {
  label: string;
  enabled: boolean;
  force: boolean;
}

/**
 * After a blocked attempt the button forces the restore. A PIN is wanted only once the till asked for one: a
 * manager at the till approves by being there, and the till checks every PIN it is given.
 */
export function restoreButton(s: RestoreState): RestoreButton {
  const ready = checkPassed(s.check) && s.confirmed && !s.running && (!s.pinAsked || s.pin.trim() !== '');
  if (s.blocked !== null) return { label: 'Yine de geri yükle (yönetici)', enabled: ready, force: true };
  return { label: 'Geri Yükle & Yeniden Başlat', enabled: ready, force: false };
}

/** The blocked refusal as shown in the dialog: its text without the code in front. */
export function blockedText(err: unknown): string {
  return parsePosError(err)?.message ?? String(err);
}
