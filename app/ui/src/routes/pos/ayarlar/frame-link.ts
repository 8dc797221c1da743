// The one place where the settings page meets the frame's shared state: the settings record and the work mode
// that the frame and the other pages read, the businesses, and the sounds.
import { cachedCall, forgetCachedCall } from '$lib/api/cache';
import { posApi } from '$lib/api/pos';
import { loadBusinesses } from '$lib/stores/business';
import { modeStore, settingsStore, takeSettings } from '$lib/stores/settings';
import type { PosSettings } from './settings-page';

export { playOrderChime, playQueueAlarm } from '$lib/sounds';

/**
 * The settings as the frame reads them: one call shared by whoever asks at the same moment. What it reads
 * the frame takes at once (a read that comes back after a failed one puts the mode back in the rail and
 * the header); a failure leaves the frame as it was.
 */
export async function readSettings(): Promise<PosSettings> {
  const answer = await cachedCall('pos_get_settings', () => posApi.getSettings<PosSettings>());
  takeSettings(answer);
  return answer;
}

/** The settings re-read from the system itself, never from a cached answer (before a save over a failed read). */
export function readSettingsFresh(): Promise<PosSettings> {
  forgetCachedCall('pos_get_settings');
  return readSettings();
}

/** A stored answer becomes what every page reads; a changed work mode moves the frame's navigation. */
export function settingsSaved(answer: PosSettings, patch: Partial<PosSettings>): void {
  forgetCachedCall('pos_get_settings');
  settingsStore.set({ value: answer });
  if (patch.pos_mode === 'masa' || patch.pos_mode === 'tezgah') modeStore.set({ value: patch.pos_mode, loaded: true });
}

/** Every business, inactive ones too, read from the system itself (never a list cached before a change). */
export function readAllBusinesses<T>(): Promise<T> {
  forgetCachedCall('pos_business_list:true');
  return posApi.businessList<T>(true);
}

/** After a business was added or changed: the shared business store reads again. */
export async function reloadBusinessStore(): Promise<void> {
  forgetCachedCall('pos_business_list:false');
  await loadBusinesses();
}
