import { get } from 'svelte/store';
import { beforeEach, describe, expect, it } from 'vitest';
import { clearCachedCalls } from '$lib/api/cache';
import { INITIAL_SYNC_STATE, syncStore, type SyncState } from '$lib/stores/sync';
import { clearToasts, toasts } from '$lib/stores/toasts';
import { installFakeHost, type FakeHost } from '$lib/testing/fake-host';
import { syncFromIndicator, syncIcon, syncLabel, syncTone, syncTooltip } from './sync-indicator';

const state = (patch: Partial<SyncState> = {}): SyncState => ({ ...INITIAL_SYNC_STATE, ...patch });

describe('the sync indicator reads the sync state', () => {
  it.each([
    ['dead records', state({ dead: 2, online: true, pending: 4, blocked: 1 }), 'err', '2 gönderilemedi', 'alert'],
    ['offline with an error', state({ last_error: 'bağlantı yok' }), 'err', 'Bağlantı yok', 'alert'],
    ['blocked records', state({ online: true, pending: 3, blocked: 3 }), 'amber', '3 yetki bekliyor', 'cloud-warning'],
    ['pending records', state({ online: true, pending: 5 }), 'amber', '5 bekliyor', 'cloud-warning'],
    ['online with an error', state({ online: true, last_error: 'kısmi' }), 'amber', 'Senkron (uyarı)', 'cloud-warning'],
    ['online', state({ online: true }), 'ok', 'Senkron', 'check'],
    ['offline, pending, no error', state({ pending: 1 }), 'amber', '1 bekliyor', 'cloud-warning'],
    ['offline', state(), 'neutral', 'Çevrimdışı', 'cloud-off'],
  ] as const)('%s', (_what, s, tone, label, icon) => {
    expect([syncTone(s), syncLabel(s), syncIcon(s, false)]).toEqual([tone, label, icon]);
    expect(syncIcon(s, true)).toBe('spinner');
  });

  it.each([
    ['never synced', state(), 'Henüz senkronize edilmedi'],
    ['synced, no error', state({ last_sync_at: '2026-03-14T09:05:00Z' }), 'Son senkron: 14.03.2026 12:05'],
    [
      'synced with an error, dead records and a skewed clock',
      state({ last_sync_at: '2026-03-14T09:05:00Z', last_error: 'HTTP 500', dead: 2, clock_skew_seconds: -150 }),
      'Son senkron: 14.03.2026 12:05\nHata: HTTP 500\n2 kayıt gönderilemedi — tıklayınca yeniden kuyruğa alınır\n' +
        '⚠ Cihaz saati sunucudan 150 sn sapmış — gün-kapanış/Z-raporu yanlış hesaplanabilir, cihaz saatini kontrol edin.',
    ],
    ['a skew under two minutes is no warning', state({ clock_skew_seconds: 119 }), 'Henüz senkronize edilmedi'],
    [
      'never synced, and saying why',
      state({ last_error: 'Cihaz anahtarı okunamadı: anahtarlık kilitli — senkron yapılamadı, hiçbir kayıt gönderilmedi' }),
      'Henüz senkronize edilmedi\nHata: Cihaz anahtarı okunamadı: anahtarlık kilitli — senkron yapılamadı, hiçbir kayıt gönderilmedi',
    ],
  ])('tooltip: %s', (_what, s, tooltip) => {
    expect(syncTooltip(s)).toBe(tooltip);
  });
});

describe('a click on the indicator', () => {
  let host: FakeHost;
  beforeEach(() => {
    host = installFakeHost();
    clearCachedCalls();
    clearToasts();
  });
  const toastTexts = () => get(toasts).map((t) => `${t.type}: ${t.msg}`);

  it('requeues dead records before it syncs', async () => {
    syncStore.set(state({ dead: 2, online: true }));
    host.on('pos_outbox_requeue_dead', () => ({ pending: 2, dead: 0, online: true, last_sync_at: null, last_error: null }));
    host.on('pos_sync_now', () => ({ pending: 0, dead: 0, online: true, last_sync_at: null, last_error: null }));
    await syncFromIndicator();
    expect(host.calls.map((c) => c.cmd)).toEqual(['pos_outbox_requeue_dead', 'pos_sync_now']);
    expect(toastTexts()).toEqual(['ok: Gönderilemeyen kayıtlar yeniden kuyruğa alındı', 'ok: Senkronizasyon tamamlandı']);
  });

  it('stops when the requeue fails', async () => {
    syncStore.set(state({ dead: 1 }));
    host.on('pos_outbox_requeue_dead', () => {
      throw 'POS_ERR:LOGIN_REQUIRED:';
    });
    await syncFromIndicator();
    expect(host.callsOf('pos_sync_now')).toHaveLength(0);
    expect(toastTexts()).toEqual(['err: Bu işlem için önce kasiyer girişi yapmanız gerekiyor.']);
  });

  const answer = (patch: Partial<SyncState>) => ({ ...state({ online: true }), ...patch });
  it.each([
    ['offline', answer({ online: false }), 'err: Senkronizasyon başarısız (çevrimdışı)'],
    ['offline with its error', answer({ online: false, last_error: 'HTTP 503' }), 'err: HTTP 503'],
    ['blocked', answer({ blocked: 2, blocked_reason: null, last_error: 'x' }), 'err: 2 kayıt yetki bekliyor: cihaz yetkisi kapalı'],
    ['partly', answer({ last_error: 'HTTP 500' }), 'err: Senkron kısmen tamamlandı: HTTP 500'],
    ['records still wait', answer({ pending: 3 }), 'ok: Senkron denendi, 3 kayıt bekliyor'],
    ['done', answer({}), 'ok: Senkronizasyon tamamlandı'],
  ])('tells the outcome: %s', async (_what, result, toast) => {
    syncStore.set(state());
    host.on('pos_sync_now', () => result);
    await syncFromIndicator();
    expect(host.callsOf('pos_outbox_requeue_dead')).toHaveLength(0);
    expect(toastTexts()).toEqual([toast]);
  });
});
