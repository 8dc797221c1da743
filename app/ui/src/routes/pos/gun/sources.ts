// What the day page reads of the device beside its own data: the open business day, the settings, the
// device's capabilities and the businesses, all of them the application frame's shared stores, so that what
// the page changes shows in the frame at once (the header's day badge) and the other way round.
import { get } from 'svelte/store';
import { forgetCachedCall } from '$lib/api/cache';
import { businessStore, loadBusinesses } from '$lib/stores/business';
import { dayStore, loadDay } from '$lib/stores/day';
import { loadSettings as loadFrameSettings, settingsStore, type PosSettings } from '$lib/stores/settings';
import type { DayRow } from './reconcile';

export { capabilitiesStore, loadCapabilities } from '$lib/stores/capabilities';
export { dayStore, settingsStore };

let dayRead: Promise<DayRow | null> | null = null;

/**
 * Reads the open day afresh, never from an answer another part of the screen got a moment ago (right after
 * an opening or a close that one is already stale); concurrent callers share one read. A failure keeps the
 * day the store had and answers it.
 */
export function refreshDay(): Promise<DayRow | null> {
  dayRead ??= (async () => {
    try {
      forgetCachedCall('pos_day_current');
      await loadDay();
      return (get(dayStore).current as DayRow | null) ?? null;
    } finally {
      dayRead = null;
    }
  })();
  return dayRead;
}

/** The settings the day page uses. */
export interface DaySettings extends PosSettings {
  blind_count?: boolean;
  cash_variance_threshold?: number;
  backup_extra_dir?: string | null;
  last_backup_extra_ok?: boolean | null;
}

/** Reads the settings afresh (a close changes the backup flags); a failed read leaves none. */
export async function loadSettings(): Promise<DaySettings | null> {
  forgetCachedCall('pos_get_settings');
  return (await loadFrameSettings()) as DaySettings | null;
}

/** Whether several businesses are active, loaded once when nothing has read them yet. */
export async function ensureBusinesses(): Promise<void> {
  if (!get(businessStore).loaded) await loadBusinesses();
}
