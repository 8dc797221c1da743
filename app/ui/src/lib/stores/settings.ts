import { derived, writable } from 'svelte/store';
import { cachedCall } from '$lib/api/cache';
import { posApi } from '$lib/api/pos';

/** The point-of-sale settings as `pos_get_settings` answers them; the frame reads the named fields. */
export interface PosSettings {
  pos_mode?: string;
  restaurant_name?: string | null;
  kiosk_fullscreen?: boolean;
  idle_lock_minutes?: number;
  notify_enabled?: boolean;
  notify_minutes?: number;
  notify_sound?: boolean;
  [key: string]: unknown;
}

export interface SettingsState {
  /** The last settings read, or null when none was read or the last read failed. */
  value: PosSettings | null;
}

export const settingsStore = writable<SettingsState>({ value: null });

export type WorkMode = 'masa' | 'tezgah';

export interface ModeState {
  value: WorkMode;
  loaded: boolean;
}

export const modeStore = writable<ModeState>({ value: 'tezgah', loaded: false });

/** Where "home" is for the device's work mode. */
export const homePath = derived(modeStore, (m) => (m.value === 'masa' ? '/pos/masalar' : '/pos'));

/** The words of a page's way back home. */
export const backLabel = derived(modeStore, (m) => (m.value === 'masa' ? 'Masalara Dön' : 'Yeni Sipariş'));

export function workModeOf(settings: PosSettings | null | undefined): WorkMode {
  return settings?.pos_mode === 'masa' ? 'masa' : 'tezgah';
}

/** A settings answer becomes what the frame and every page read, the work mode with it. */
export function takeSettings(value: unknown): PosSettings | null {
  const settings = value && typeof value === 'object' ? (value as PosSettings) : null;
  settingsStore.set({ value: settings });
  if (settings) modeStore.set({ value: workModeOf(settings), loaded: true });
  return settings;
}

/**
 * Reads the settings (one read shared by every caller within the cache window) and the work mode with them.
 * A failed read leaves no settings and the mode as it was.
 */
export async function loadSettings(): Promise<PosSettings | null> {
  try {
    return takeSettings(await cachedCall('pos_get_settings', () => posApi.getSettings<PosSettings | null>()));
  } catch {
    settingsStore.set({ value: null });
    return null;
  }
}
