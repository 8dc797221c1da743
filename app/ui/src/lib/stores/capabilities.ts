import { writable } from 'svelte/store';
import { posApi } from '$lib/api/pos';

/** What this device is allowed to offer; every flag is on until the device says otherwise. */
export interface Capabilities {
  cap_reports: boolean;
  cap_stock: boolean;
  cap_menu_edit: boolean;
  cap_discount: boolean;
  cap_void: boolean;
  cap_multi_staff: boolean;
}

export const CAPABILITY_FLAGS = [
  'cap_reports',
  'cap_stock',
  'cap_menu_edit',
  'cap_discount',
  'cap_void',
  'cap_multi_staff',
] as const satisfies readonly (keyof Capabilities)[];

export const ALL_CAPABILITIES: Readonly<Capabilities> = {
  cap_reports: true,
  cap_stock: true,
  cap_menu_edit: true,
  cap_discount: true,
  cap_void: true,
  cap_multi_staff: true,
};

export const capabilitiesStore = writable<Capabilities>({ ...ALL_CAPABILITIES });

/** Takes the flags an answer gives as booleans and keeps the others. */
export function mergeCapabilities(current: Capabilities, answer: unknown): Capabilities {
  if (!answer || typeof answer !== 'object') return current;
  const next = { ...current };
  for (const flag of CAPABILITY_FLAGS) {
    const value = (answer as Record<string, unknown>)[flag];
    if (typeof value === 'boolean') next[flag] = value;
  }
  return next;
}

let loading: Promise<void> | null = null;

/** One load at a time; a failed load leaves the flags as they were. */
export function loadCapabilities(): Promise<void> {
  loading ??= (async () => {
    try {
      const answer = await posApi.getCapabilities<unknown>();
      capabilitiesStore.update((c) => mergeCapabilities(c, answer));
    } catch {
      // Keep what the device said last.
    } finally {
      loading = null;
    }
  })();
  return loading;
}
