// What the back-office pages read of the device: its capability flags and its work mode. One place, so that
// it can read the frame's shared stores instead once those carry them.
import { derived, get, writable } from 'svelte/store';
import { cachedCall } from '$lib/api/cache';
import { posApi } from '$lib/api/pos';

export interface Capabilities {
  cap_reports: boolean;
  cap_stock: boolean;
  cap_menu_edit: boolean;
  cap_discount: boolean;
  cap_void: boolean;
  cap_multi_staff: boolean;
}

const ALL_ON: Capabilities = {
  cap_reports: true,
  cap_stock: true,
  cap_menu_edit: true,
  cap_discount: true,
  cap_void: true,
  cap_multi_staff: true,
};

/** The flags, all on until the first load; a failed load keeps them as they were. */
export const capabilities = writable<Capabilities & { loaded: boolean }>({ ...ALL_ON, loaded: false });

let pendingCapabilities: Promise<void> | null = null;

export function loadCapabilities(): Promise<void> {
  pendingCapabilities ??= (async () => {
    try {
      const flags = await posApi.getCapabilities<Partial<Capabilities>>();
      const next = { ...get(capabilities) };
      for (const key of Object.keys(ALL_ON) as (keyof Capabilities)[]) {
        if (typeof flags?.[key] === 'boolean') next[key] = flags[key] as boolean;
      }
      capabilities.set({ ...next, loaded: true });
    } catch {
      // The flags stay as they were.
    } finally {
      pendingCapabilities = null;
    }
  })();
  return pendingCapabilities;
}

export type WorkMode = 'masa' | 'tezgah';

export const workMode = writable<{ value: WorkMode; loaded: boolean }>({ value: 'tezgah', loaded: false });

export async function loadWorkMode(): Promise<void> {
  try {
    const settings = await cachedCall('pos_get_settings', () => posApi.getSettings<{ pos_mode?: string }>());
    workMode.set({ value: settings?.pos_mode === 'masa' ? 'masa' : 'tezgah', loaded: true });
  } catch {
    // The mode stays as it was.
  }
}

/** The way back to the work mode's home screen. */
export function homeLinkOf(mode: WorkMode): { href: string; label: string } {
  return mode === 'masa' ? { href: '/pos/masalar', label: 'Masalara Dön' } : { href: '/pos', label: 'Yeni Sipariş' };
}

export const homeLink = derived(workMode, ($mode) => homeLinkOf($mode.value));
