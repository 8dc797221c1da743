import { describe, expect, it } from 'vitest';
import type { AgentConfig } from '$lib/printers';
import {
  CONFIG_STILL_UNREAD,
  connectionCard,
  idleLockMinutes,
  kdsFontScale,
  kdsMinutes,
  kdsVolume,
  notifyMinutes,
  parseImagePrefs,
  personnelDailyQuota,
  saveConfig,
  saveSettings,
  SETTINGS_STILL_UNREAD,
  voidAlertThreshold,
  type PosSettings,
} from './settings-page';

describe('number fields', () => {
  it.each([
    ['Uyarı Süresi', notifyMinutes, '150', 120],
    ['Uyarı Süresi', notifyMinutes, '0', 1],
    ['Uyarı Süresi', notifyMinutes, '7.6', 8],
    ['İptal / İkram Uyarı Eşiği', voidAlertThreshold, 'abc', 0],
    ['İptal / İkram Uyarı Eşiği', voidAlertThreshold, '250,456', 250.46],
    ['İptal / İkram Uyarı Eşiği', voidAlertThreshold, '-10', 0],
    ['Otomatik Kilit', idleLockMinutes, '900', 600],
    ['Otomatik Kilit', idleLockMinutes, 'x', 0],
    ['Ses Seviyesi', kdsVolume, '1.7', 1],
    ['Ses Seviyesi', kdsVolume, 'x', 1],
    ['Ses Seviyesi', kdsVolume, '0.333', 0.33],
    ['Uyar (amber)', (v: unknown) => kdsMinutes(v, 120, 5), '', 5],
    ['Acil (kırmızı)', (v: unknown) => kdsMinutes(v, 240, 10), '500', 240],
    ['Yazı Boyutu', kdsFontScale, '0.5', 0.8],
    ['Personel Günlük Kota', personnelDailyQuota, '3.9', 3],
  ])('%s: %s stores %s', (_field, rule, typed, stored) => expect(rule(typed)).toBe(stored));

  it('reads the image preferences or their defaults', () => {
    expect(parseImagePrefs('{"showProductImages":false,"tileDensity":"compact"}')).toEqual({ showProductImages: false, tileDensity: 'compact' });
    for (const stored of [null, 'bozuk', '{"showProductImages":"evet","tileDensity":"compact"}', '{"showProductImages":false,"tileDensity":"dar"}']) {
      expect(parseImagePrefs(stored)).toEqual({ showProductImages: true, tileDensity: 'comfortable' });
    }
  });
});

/** A page and a system that record what the save path did. */
function settingsHarness(options: { readFailed?: boolean; read?: () => Promise<PosSettings>; write?: (s: PosSettings) => Promise<PosSettings> }) {
  const calls: string[] = [];
  const toasts: string[] = [];
  const state = { settings: { pos_mode: 'masa', kiosk_fullscreen: false } as PosSettings | null, readFailed: options.readFailed ?? false, saving: false };
  const shown: (PosSettings | null)[] = [];
  const deps = {
    read: async () => {
      calls.push('read');
      return (options.read ?? (async () => ({ pos_mode: 'masa', kiosk_fullscreen: false, restaurant_name: 'Lokanta' })))();
    },
    write: async (s: PosSettings) => {
      calls.push(`write ${JSON.stringify(s)}`);
      return (options.write ?? (async (x: PosSettings) => x))(s);
    },
    setFullscreen: async (on: boolean) => void calls.push(`fullscreen ${on}`),
    toast: (type: string, msg: string) => void toasts.push(`${type}: ${msg}`),
    get: () => state,
    set: (patch: Partial<typeof state>) => {
      Object.assign(state, patch);
      if ('settings' in patch) shown.push(patch.settings ?? null);
    },
    saved: (answer: PosSettings) => void calls.push(`saved ${answer.pos_mode}`),
  };
  return { deps, calls, toasts, state, shown };
}

describe('saveSettings', () => {
  it('calls set_fullscreen before the save and merges the change into the record read', async () => {
    const h = settingsHarness({});
    expect(await saveSettings(h.deps, { kiosk_fullscreen: true })).toBe(true);
    expect(h.calls).toEqual(['fullscreen true', 'write {"pos_mode":"masa","kiosk_fullscreen":true}', 'saved masa']);
    expect(h.toasts).toEqual(['ok: Ayar kaydedildi']);
    expect(h.state.saving).toBe(false);
  });

  it('after a failed read, a second failing read refuses and writes nothing', async () => {
    const h = settingsHarness({ readFailed: true, read: () => Promise.reject('pos db acilamadi') });
    expect(await saveSettings(h.deps, { pos_mode: 'tezgah' })).toBe(false);
    expect(h.calls).toEqual(['read']);
    expect(h.toasts).toHaveLength(1);
    expect(h.toasts[0].startsWith(`err: ${SETTINGS_STILL_UNREAD}`)).toBe(true);
    expect(h.state).toMatchObject({ readFailed: true, saving: false });
  });

  it('after a failed read, a good read clears the flag and the change goes onto it', async () => {
    const h = settingsHarness({ readFailed: true });
    expect(await saveSettings(h.deps, { pos_mode: 'tezgah' })).toBe(true);
    expect(h.calls).toEqual(['read', 'write {"pos_mode":"tezgah","kiosk_fullscreen":false,"restaurant_name":"Lokanta"}', 'saved tezgah']);
    expect(h.state.readFailed).toBe(false);
  });

  it('a refused save shows the settings from before the change again', async () => {
    const h = settingsHarness({ write: () => Promise.reject('bu işlem için yönetici yetkisi gerekir') });
    expect(await saveSettings(h.deps, { pos_mode: 'tezgah' })).toBe(false);
    expect(h.shown.map((s) => s?.pos_mode)).toEqual(['tezgah', 'masa']);
    expect(h.toasts).toEqual(['err: Kaydedilemedi: bu işlem için yönetici yetkisi gerekir']);
  });

  it('ignores a change while a save runs', async () => {
    const h = settingsHarness({});
    h.state.saving = true;
    expect(await saveSettings(h.deps, { pos_mode: 'tezgah' })).toBe(false);
    expect(h.calls).toEqual([]);
  });
});

const stored: AgentConfig = {
  api_base: 'http://127.0.0.1:9',
  target: 'bar',
  printer: { type: 'dry_run' },
  printers: [{ target: 'bar', label: 'Bar', is_default: true, config: { type: 'dry_run' } }],
  poll_interval_ms: 2000,
  heartbeat_interval_ms: 30000,
  charset: 'PC857',
  width: 25,
  dry_run: true,
};

function configHarness(readFailed: boolean, read: () => Promise<AgentConfig | null>) {
  const calls: string[] = [];
  const toasts: string[] = [];
  const state = { config: readFailed ? null : stored, readFailed };
  const deps = {
    read: () => {
      calls.push('read');
      return read();
    },
    write: async (c: AgentConfig) => void calls.push(`write width ${c.width}`),
    toast: (type: string, msg: string) => void toasts.push(`${type}: ${msg}`),
    get: () => state,
    set: (patch: Partial<typeof state>) => void Object.assign(state, patch),
  };
  return { deps, calls, toasts, state };
}

describe('saveConfig', () => {
  it('saves the normalised configuration', async () => {
    const h = configHarness(false, async () => stored);
    expect(await saveConfig(h.deps)).toBe(true);
    expect(h.calls).toEqual(['write width 32']);
    expect(h.toasts).toEqual(['ok: Bağlantı/yazıcı ayarları kaydedildi, yazdırma servisi yeniden başlatıldı']);
  });

  it('with the read failed, a failing second read refuses and writes nothing', async () => {
    const h = configHarness(true, () => Promise.reject('config okunamadi: /ev/.config/morvika/config.json'));
    expect(await saveConfig(h.deps)).toBe(false);
    expect(h.calls).toEqual(['read']);
    expect(h.toasts).toEqual([
      `err: ${CONFIG_STILL_UNREAD}Yapılandırma dosyası okunamadı. Dosyanın geçerli bir config.json olduğundan emin olun.`,
    ]);
    expect(h.state.readFailed).toBe(true);
  });

  it('with the read failed, a good second read shows the stored configuration and writes nothing', async () => {
    const h = configHarness(true, async () => stored);
    expect(await saveConfig(h.deps)).toBe(false);
    expect(h.calls).toEqual(['read']);
    expect(h.state).toEqual({ config: stored, readFailed: false });
  });
});

describe('connectionCard', () => {
  const base = { pending: 0, online: false, last_error: null, blocked: 0, blocked_reason: null };
  it.each([
    [{ ...base, blocked: 2, pending: 5, online: true, blocked_reason: 'Cihaz yetkisi kaldırıldı' }, 'warning', '2 kayıt yetki bekliyor — Cihaz yetkisi kaldırıldı'],
    [{ ...base, blocked: 1, pending: 1 }, 'warning', '1 kayıt yetki bekliyor — cihaz yetkisi kapalı'],
    [{ ...base, pending: 3, last_error: 'ağ yok' }, 'error', '3 kayıt bekliyor'],
    [{ ...base, online: true }, 'success', 'Senkron'],
    [{ ...base, last_error: 'ağ yok' }, 'error', 'Bağlantı yok'],
    [base, 'neutral', 'Çevrimdışı'],
  ])('%o: %s, %s', (sync, tone, title) => expect(connectionCard(sync)).toEqual({ tone, title }));
});
