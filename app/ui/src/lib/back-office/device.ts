// What the back-office pages read of the device, through the frame's shared stores: its capability flags and
// the way back to its work mode's home screen.
import { derived } from 'svelte/store';
import { capabilitiesStore, loadCapabilities } from '$lib/stores/capabilities';
import { backLabel, homePath, loadSettings } from '$lib/stores/settings';

export { loadCapabilities };
export const capabilities = capabilitiesStore;

/** Reads the settings, and with them the work mode. */
export async function loadWorkMode(): Promise<void> {
  await loadSettings();
}

/** The way back to the work mode's home screen. */
export const homeLink = derived([homePath, backLabel], ([$href, $label]) => ({ href: $href, label: $label }));
