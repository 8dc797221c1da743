// The one place where the settings page meets the frame's shared state: the settings record and the work mode
// that the frame and the other pages read, and the sounds.
import { cachedCall, forgetCachedCall } from '$lib/api/cache';
import { posApi } from '$lib/api/pos';
import { modeStore, settingsStore } from '$lib/stores/settings';
import type { PosSettings } from './settings-page';

export { playOrderChime, playQueueAlarm } from '$lib/sounds';

/** The settings as the frame reads them: one call shared by whoever asks at the same moment. */
export function readSettings(): Promise<PosSettings> {
  return cachedCall('pos_get_settings', () => posApi.getSettings<PosSettings>());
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
