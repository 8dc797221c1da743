// What the staff-meal and complimentary pages load before the sale workspace shows: whether the device
// allows them at all, then the menu.
import { get } from 'svelte/store';
import { friendlyError } from './api/errors';
import { posApi } from './api/pos';
import type { MenuData } from './menu';
import { capabilitiesStore, loadCapabilities } from './stores/capabilities';
import { showToast } from './stores/toasts';

/** Reads the device's capabilities afresh: the pages need `cap_discount` before they load anything. */
export async function offRevenueAllowed(): Promise<boolean> {
  await loadCapabilities();
  return get(capabilitiesStore).cap_discount;
}

/** The menu for the workspace; a failure is told and leaves none. */
export async function loadWorkspaceMenu(): Promise<MenuData | null> {
  try {
    return (await posApi.getMenu<MenuData>()) ?? null;
  } catch (err) {
    showToast('err', `Menü yüklenemedi: ${friendlyError(err)}`);
    return null;
  }
}
