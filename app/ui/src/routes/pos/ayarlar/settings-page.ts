// The settings page's rules: its sections, the defaults shown when nothing could be read, the numbers'
// normalisations, the one save path of the point-of-sale settings and of the agent configuration, and the
// connection card.
import { friendlyError } from '$lib/api/errors';
import { normaliseForSave, type AgentConfig } from '$lib/printers';
import type { ToastType } from '$lib/stores/toasts';

export const SECTIONS = [
  { id: 'genel', label: 'Genel' },
  { id: 'kasiyerler', label: 'Kasiyerler' },
  { id: 'isletmeler', label: 'İşletmeler' },
  { id: 'mali', label: 'Mali Entegrasyon' },
  { id: 'yedekleme', label: 'Yedekleme' },
  { id: 'guncelleme', label: 'Güncellemeler' },
  { id: 'yazici', label: 'Yazıcı' },
  { id: 'bildirim', label: 'Bildirim' },
  { id: 'baglanti', label: 'Bağlantı' },
  { id: 'denetim', label: 'Denetim Günlüğü' },
  { id: 'gelismis', label: 'Gelişmiş' },
] as const;

export type SectionId = (typeof SECTIONS)[number]['id'];

/** Sections that edit the settings: they wait behind the read-failure panel. */
export const SETTINGS_SECTIONS: readonly SectionId[] = ['genel', 'mali', 'yedekleme', 'bildirim'];

export type PosSettings = Record<string, unknown> & {
  pos_mode?: string;
  kiosk_fullscreen?: boolean;
  notify_enabled?: boolean;
};

/** What a section that edits the settings gets from the page: the record, the save's lock and the save. */
export interface SettingsSectionProps {
  settings: PosSettings;
  disabled: boolean;
  save: (patch: Partial<PosSettings>) => void;
}

export const DEFAULT_SETTINGS: PosSettings = {
  pos_mode: 'tezgah',
  customer_slip_enabled: false,
  receipt_per_business: false,
  notify_enabled: true,
  notify_minutes: 5,
  notify_sound: true,
  order_confirm_sound: true,
  kiosk_fullscreen: false,
  tts_order_enabled: false,
  drawer_auto_open: true,
  cash_rounding: 0,
  quick_sale_vat_rate: 10,
  personnel_daily_quota: 0,
  counter_pay_mode: 'immediate',
  fiscal_mode: 'off',
  fiscal_file_dir: null,
  backup_extra_dir: null,
  last_backup_at: null,
  last_backup_extra_ok: null,
};

// Normalisations of the number fields. A text that is not a number gives the field's fallback.

function numeric(value: unknown): number {
  if (typeof value === 'number') return value;
  if (typeof value !== 'string' || value.trim() === '') return NaN;
  return Number(value.replace(',', '.'));
}

const clamp = (n: number, min: number, max: number) => Math.min(max, Math.max(min, n));
const twoDecimals = (n: number) => Math.round(n * 100) / 100;

export function notifyMinutes(value: unknown): number {
  const n = numeric(value);
  return clamp(Number.isFinite(n) ? Math.round(n) : 1, 1, 120);
}

export function voidAlertThreshold(value: unknown): number {
  const n = numeric(value);
  return Number.isFinite(n) ? Math.max(0, twoDecimals(n)) : 0;
}

export function idleLockMinutes(value: unknown): number {
  const n = numeric(value);
  return Number.isFinite(n) ? clamp(Math.round(n), 0, 600) : 0;
}

export function kdsVolume(value: unknown): number {
  const n = numeric(value);
  return Number.isFinite(n) ? twoDecimals(clamp(n, 0, 1)) : 1;
}

export function kdsMinutes(value: unknown, max: number, fallback: number): number {
  const n = numeric(value);
  return Number.isFinite(n) ? clamp(Math.round(n), 1, max) : fallback;
}

export function kdsFontScale(value: unknown): number {
  const n = numeric(value);
  return Number.isFinite(n) ? twoDecimals(clamp(n, 0.8, 1.6)) : 1;
}

export function cashVarianceThreshold(value: unknown): number {
  const n = numeric(value);
  return Number.isFinite(n) ? Math.max(0, n) : 0;
}

export function personnelDailyQuota(value: unknown): number {
  const n = numeric(value);
  return Number.isFinite(n) ? Math.max(0, Math.trunc(n)) : 0;
}

// Local display preferences of the menu grid.

export const IMAGE_PREFS_KEY = 'dnv.pos.imagePrefs.v1';

export interface ImagePrefs {
  showProductImages: boolean;
  tileDensity: 'comfortable' | 'compact';
}

export const DEFAULT_IMAGE_PREFS: ImagePrefs = { showProductImages: true, tileDensity: 'comfortable' };

export function parseImagePrefs(stored: string | null): ImagePrefs {
  try {
    const value = JSON.parse(stored ?? 'null') as Partial<ImagePrefs> | null;
    if (value && typeof value.showProductImages === 'boolean' && (value.tileDensity === 'comfortable' || value.tileDensity === 'compact')) {
      return { showProductImages: value.showProductImages, tileDensity: value.tileDensity };
    }
  } catch {
    // An unreadable value counts as none.
  }
  return { ...DEFAULT_IMAGE_PREFS };
}

// The save paths.

export type Toast = (type: ToastType, message: string) => void;

export interface SettingsSaveDeps {
  read: () => Promise<PosSettings>;
  write: (input: PosSettings) => Promise<PosSettings>;
  setFullscreen: (on: boolean) => Promise<unknown>;
  toast: Toast;
  /** The page's state, read and written by the save. */
  get: () => { settings: PosSettings | null; readFailed: boolean; saving: boolean };
  set: (patch: Partial<{ settings: PosSettings | null; readFailed: boolean; saving: boolean }>) => void;
  /** A stored answer: the frame's stores follow it. */
  saved: (answer: PosSettings, patch: Partial<PosSettings>) => void;
}

export const SETTINGS_STILL_UNREAD =
  'Ayarlar hâlâ sunucudan okunamadı — kaydetme iptal edildi (varsayılanlarla üzerine yazılmasın): ';

/** Merges one change into the settings read and stores the whole record; never writes over unread settings. */
export async function saveSettings(deps: SettingsSaveDeps, patch: Partial<PosSettings>): Promise<boolean> {
  const state = deps.get();
  if (state.saving || !state.settings) return false;
  let base = state.settings;
  deps.set({ saving: true });
  try {
    if (state.readFailed) {
      try {
        base = await deps.read();
      } catch (err) {
        deps.toast('err', SETTINGS_STILL_UNREAD + friendlyError(err));
        return false;
      }
      deps.set({ settings: base, readFailed: false });
    }
    const merged = { ...base, ...patch };
    deps.set({ settings: merged });
    if ('kiosk_fullscreen' in patch) await deps.setFullscreen(patch.kiosk_fullscreen === true).catch(() => {});
    try {
      const answer = await deps.write(merged);
      deps.set({ settings: answer });
      deps.saved(answer, patch);
      deps.toast('ok', 'Ayar kaydedildi');
      return true;
    } catch (err) {
      deps.set({ settings: base });
      deps.toast('err', `Kaydedilemedi: ${friendlyError(err)}`);
      return false;
    }
  } finally {
    deps.set({ saving: false });
  }
}

export interface ConfigSaveDeps {
  read: () => Promise<AgentConfig | null>;
  write: (config: AgentConfig) => Promise<unknown>;
  toast: Toast;
  get: () => { config: AgentConfig | null; readFailed: boolean };
  set: (patch: Partial<{ config: AgentConfig | null; readFailed: boolean }>) => void;
}

export const CONFIG_STILL_UNREAD =
  'Yapılandırma hâlâ okunamadı — kaydetme iptal edildi (varsayılanlarla üzerine yazılmasın): ';

export const CONFIG_SAVED = 'Bağlantı/yazıcı ayarları kaydedildi, yazdırma servisi yeniden başlatıldı';

/**
 * Saves the page's configuration. After a failed read the page holds no stored configuration of its own, so
 * it reads again first: a failure refuses and writes nothing; a success shows the stored configuration for
 * editing and writes nothing either, since the edit was not made on it.
 */
export async function saveConfig(deps: ConfigSaveDeps): Promise<boolean> {
  const { config, readFailed } = deps.get();
  if (readFailed || !config) {
    let stored: AgentConfig | null;
    try {
      stored = await deps.read();
    } catch (err) {
      deps.toast('err', CONFIG_STILL_UNREAD + friendlyError(err));
      return false;
    }
    deps.set({ config: stored, readFailed: false });
    return false;
  }
  const next = normaliseForSave(config);
  try {
    await deps.write(next);
    deps.set({ config: next });
    deps.toast('ok', CONFIG_SAVED);
    return true;
  } catch (err) {
    deps.toast('err', friendlyError(err));
    return false;
  }
}

// The connection card of "Bağlantı".

export interface SyncView {
  pending: number;
  online: boolean;
  last_error: string | null;
  blocked: number;
  blocked_reason: string | null;
}

export type Tone = 'error' | 'warning' | 'success' | 'neutral';

export function connectionCard(s: SyncView): { tone: Tone; title: string } {
  const tone: Tone = !s.online && s.last_error ? 'error' : s.pending > 0 ? 'warning' : s.online ? 'success' : 'neutral';
  let title: string;
  if (s.blocked > 0) title = `${s.blocked} kayıt yetki bekliyor — ${s.blocked_reason || 'cihaz yetkisi kapalı'}`;
  else if (s.pending > 0) title = `${s.pending} kayıt bekliyor`;
  else if (s.online) title = 'Senkron';
  else if (s.last_error) title = 'Bağlantı yok';
  else title = 'Çevrimdışı';
  return { tone, title };
}

/**
 * A directory field left or saved: its trimmed text, null when empty; undefined when that is what is stored
 * already, so nothing is saved.
 */
export function changedDirectory(text: string, stored: unknown): string | null | undefined {
  const value = text.trim() === '' ? null : text.trim();
  const current = typeof stored === 'string' && stored.trim() !== '' ? stored : null;
  return value === current ? undefined : value;
}
