import { formatDateTime } from '$lib/datetime';
import { hasClockSkew, isSyncing, requeueDead, syncNow, syncStore, type SyncState } from '$lib/stores/sync';
import { showToast } from '$lib/stores/toasts';
import { get } from 'svelte/store';

export type SyncTone = 'err' | 'amber' | 'ok' | 'neutral';
export type SyncIcon = 'spinner' | 'alert' | 'cloud-warning' | 'check' | 'cloud' | 'cloud-off';

export const SYNC_INDICATOR_LABEL = 'Senkronizasyon durumu — senkronize etmek için tıkla';

export function syncTone(s: SyncState): SyncTone {
  if (s.dead > 0 || (!s.online && s.last_error)) return 'err';
  if ((s.online && s.last_error) || s.pending > 0) return 'amber';
  if (s.online) return 'ok';
  return 'neutral';
}

export function syncLabel(s: SyncState): string {
  if (s.dead > 0) return `${s.dead} gönderilemedi`;
  if (s.blocked > 0) return `${s.blocked} yetki bekliyor`;
  if (s.pending > 0) return `${s.pending} bekliyor`;
  if (s.online && s.last_error) return 'Senkron (uyarı)';
  if (s.online) return 'Senkron';
  if (s.last_error) return 'Bağlantı yok';
  return 'Çevrimdışı';
}

export function syncIcon(s: SyncState, syncing: boolean): SyncIcon {
  if (syncing) return 'spinner';
  const tone = syncTone(s);
  if (tone === 'err') return 'alert';
  if (tone === 'amber') return 'cloud-warning';
  if (tone === 'ok' && s.pending === 0) return 'check';
  return s.online ? 'cloud' : 'cloud-off';
}

export function syncTooltip(s: SyncState): string {
  const lines: string[] = [];
  lines.push(s.last_sync_at ? `Son senkron: ${formatDateTime(s.last_sync_at)}` : 'Henüz senkronize edilmedi');
  // A device that never reached the cloud says why too (no pairing, an unreadable device key).
  if (s.last_error) lines.push(`Hata: ${s.last_error}`);
  if (s.dead > 0) lines.push(`${s.dead} kayıt gönderilemedi — tıklayınca yeniden kuyruğa alınır`);
  if (hasClockSkew(s)) {
    const skew = Math.abs(s.clock_skew_seconds ?? 0);
    lines.push(
      `⚠ Cihaz saati sunucudan ${skew} sn sapmış — gün-kapanış/Z-raporu yanlış hesaplanabilir, cihaz saatini kontrol edin.`,
    );
  }
  return lines.join('\n');
}

/** A click on the indicator: dead records go back into the queue first, then one sync, each told in a toast. */
export async function syncFromIndicator(): Promise<void> {
  if (isSyncing()) return;
  if (get(syncStore).dead > 0) {
    if (!(await requeueDead())) {
      showToast('err', get(syncStore).last_error || 'Kayıtlar yeniden kuyruğa alınamadı');
      return;
    }
    showToast('ok', 'Gönderilemeyen kayıtlar yeniden kuyruğa alındı');
  }
  const online = await syncNow();
  const s = get(syncStore);
  if (!online) {
    showToast('err', s.last_error || 'Senkronizasyon başarısız (çevrimdışı)');
  } else if (s.blocked > 0) {
    showToast('err', `${s.blocked} kayıt yetki bekliyor: ${s.blocked_reason || 'cihaz yetkisi kapalı'}`);
  } else if (s.last_error) {
    showToast('err', `Senkron kısmen tamamlandı: ${s.last_error}`);
  } else if (s.pending > 0) {
    showToast('ok', `Senkron denendi, ${s.pending} kayıt bekliyor`);
  } else {
    showToast('ok', 'Senkronizasyon tamamlandı');
  }
}
