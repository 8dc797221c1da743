import { writable } from 'svelte/store';
import { subscribeAgentEvents } from '$lib/api/agent-events';
import { agentApi } from '$lib/api/pos';
import { deviceKeyIssue, type DeviceKeyIssue } from './device-key';

/**
 * Null while the device key is in hand (or its state is not known yet); what keeps it from the cloud otherwise:
 * it cannot be read, or it was granted for another server than the configuration names.
 * The frame watches it for as long as it lives, whether its notice shows or waits under another.
 */
export const deviceKeyStore = writable<DeviceKeyIssue | null>(null);

/** Asks the agent's status once; a failed read leaves the last state, the next status event tells again. */
export async function readDeviceKeyStatus(): Promise<void> {
  try {
    deviceKeyStore.set(deviceKeyIssue(await agentApi.getStatus()));
  } catch {
    // The next status event tells again.
  }
}

/** Reads the state now and follows the agent's status events; the answer ends the watch. */
export function watchDeviceKey(): () => void {
  void readDeviceKeyStatus();
  return subscribeAgentEvents((event) => {
    if (event.type === 'status-changed') deviceKeyStore.set(deviceKeyIssue(event.status));
  });
}
