// What the day page reads of the device beside its own data: the open business day, the settings, the
// device's capabilities and the businesses. The page reads them only through this module, so that the
// application frame's shared stores can take its place without touching the page.
import { get, writable } from 'svelte/store';
import { friendlyError } from '$lib/api/errors';
import { posApi } from '$lib/api/pos';
import { businessStore, loadBusinesses } from '$lib/stores/business';
import type { DayRow } from './reconcile';

export interface DayState {
  current: DayRow | null;
  loaded: boolean;
  /** The friendly sentence of the last failed read, else null. */
  error: string | null;
}

export const dayStore = writable<DayState>({ current: null, loaded: false, error: null });

let dayRead: Promise<DayRow | null> | null = null;

/**
 * Reads the open day afresh (right after an opening or a close the answer must not be an older one);
 * concurrent callers share one read. A failure keeps the day the store had and answers it.
 */
export function refreshDay(): Promise<DayRow | null> {
  dayRead ??= (async () => {
    try {
      const current = (await posApi.dayCurrent<DayRow | null>()) ?? null;
      dayStore.set({ current, loaded: true, error: null });
      return current;
    } catch (err) {
      dayStore.update((s) => ({ ...s, loaded: true, error: friendlyError(err) }));
      return get(dayStore).current;
    } finally {
      dayRead = null;
    }
  })();
  return dayRead;
}

/** The settings the day page uses. */
export interface DaySettings {
  blind_count?: boolean;
  cash_variance_threshold?: number;
  restaurant_name?: string | null;
  backup_extra_dir?: string | null;
  last_backup_extra_ok?: boolean | null;
}

export const settingsStore = writable<{ value: DaySettings | null }>({ value: null });

/** Reads the settings afresh; a failed read leaves none, so blind count and the threshold are off. */
export async function loadSettings(): Promise<DaySettings | null> {
  try {
    const value = (await posApi.getSettings<DaySettings | null>()) ?? null;
    settingsStore.set({ value });
    return value;
  } catch {
    settingsStore.set({ value: null });
    return null;
  }
}

export interface Capabilities {
  cap_reports: boolean;
  cap_stock: boolean;
  cap_menu_edit: boolean;
  cap_discount: boolean;
  cap_void: boolean;
  cap_multi_staff: boolean;
}

/** Every capability is on until the device says otherwise. */
export const capabilitiesStore = writable<Capabilities & { loaded: boolean }>({
  cap_reports: true,
  cap_stock: true,
  cap_menu_edit: true,
  cap_discount: true,
  cap_void: true,
  cap_multi_staff: true,
  loaded: false,
});

/** A failed read leaves the flags as they were. */
export async function loadCapabilities(): Promise<void> {
  try {
    const flags = await posApi.getCapabilities<Partial<Capabilities> | null>();
    if (!flags) return;
    capabilitiesStore.update((s) => {
      const next = { ...s, loaded: true };
      for (const key of Object.keys(s) as (keyof Capabilities)[]) {
        if (key in flags && typeof flags[key] === 'boolean') next[key] = flags[key] as boolean;
      }
      return next;
    });
  } catch {
    // Kept as they were; the next load tries again.
  }
}

/** Whether several businesses are active, loaded once when nothing has read them yet. */
export async function ensureBusinesses(): Promise<void> {
  if (!get(businessStore).loaded) await loadBusinesses();
}
