// What the reports page needs to know about this device, read through the frame's shared stores: its
// capability flags, the restaurant's name for the printed summary, and the businesses sharing the till.
import { get } from 'svelte/store';
import { businessStore, loadBusinesses, type BusinessState } from '$lib/stores/business';
import { capabilitiesStore, loadCapabilities, type Capabilities } from '$lib/stores/capabilities';
import { loadSettings } from '$lib/stores/settings';

export type { Capabilities };

/** The device's flags; a failed read keeps what the frame knew (every flag on until the device says). */
export async function readCapabilities(): Promise<Capabilities> {
  await loadCapabilities();
  return { ...get(capabilitiesStore) };
}

/** The restaurant's name from the settings, trimmed; empty when unset or unreadable. */
export async function readRestaurantName(): Promise<string> {
  const settings = await loadSettings();
  const name = settings?.restaurant_name;
  return typeof name === 'string' ? name.trim() : '';
}

/** The business store, loaded once if nobody has loaded it yet. */
export async function readBusinesses(): Promise<BusinessState> {
  if (!get(businessStore).loaded) await loadBusinesses();
  return get(businessStore);
}
