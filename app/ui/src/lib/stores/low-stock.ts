import { get, writable } from 'svelte/store';
import { posApi } from '$lib/api/pos';
import { capabilitiesStore } from './capabilities';

/** How many stock items are below their threshold; 0 on a device without stock. */
export const lowStockCount = writable(0);

export async function refreshLowStockCount(): Promise<void> {
  if (!get(capabilitiesStore).cap_stock) {
    lowStockCount.set(0);
    return;
  }
  try {
    const list = await posApi.stockLow<unknown[]>();
    if (Array.isArray(list)) lowStockCount.set(list.length);
  } catch {
    // The badge keeps its last count.
  }
}
