// What the reports page needs to know about this device: its capability flags, the restaurant's name for
// the printed summary, and the businesses sharing the till. One place, so that these reads can follow the
// application frame's shared stores once the frame keeps them.
import { get } from 'svelte/store';
import { cachedCall } from '$lib/api/cache';
import { posApi } from '$lib/api/pos';
import { businessStore, loadBusinesses, type BusinessState } from '$lib/stores/business';

export interface Capabilities {
  cap_reports: boolean;
  cap_stock: boolean;
  cap_menu_edit: boolean;
  cap_discount: boolean;
  cap_void: boolean;
  cap_multi_staff: boolean;
}

/** Every flag on until the device says otherwise, as the frame holds them. */
export const ALL_CAPABILITIES: Capabilities = {
  cap_reports: true,
  cap_stock: true,
  cap_menu_edit: true,
  cap_discount: true,
  cap_void: true,
  cap_multi_staff: true,
};

/** The device's flags; a failed read keeps them all on, as the frame does. */
export async function readCapabilities(): Promise<Capabilities> {
  try {
    const flags = await cachedCall('pos_get_capabilities', () => posApi.getCapabilities<Partial<Capabilities>>());
    return { ...ALL_CAPABILITIES, ...(flags ?? {}) };
  } catch {
    return { ...ALL_CAPABILITIES };
  }
}

/** The restaurant's name from the settings, trimmed; empty when unset or unreadable. */
export async function readRestaurantName(): Promise<string> {
  try {
    const settings = await cachedCall('pos_get_settings', () =>
      posApi.getSettings<{ restaurant_name?: string | null } | null>(),
    );
    return (settings?.restaurant_name ?? '').trim();
  } catch {
    return '';
  }
}

/** The business store, loaded once if nobody has loaded it yet. */
export async function readBusinesses(): Promise<BusinessState> {
  if (!get(businessStore).loaded) await loadBusinesses();
  return get(businessStore);
}
