import { writable } from 'svelte/store';
import { posApi } from '$lib/api/pos';

/** One failed print attempt of `pos_print_failures_recent`. */
export interface PrintFailure {
  id: number;
  kind: string;
  label: string | null;
  ok: boolean;
  error: string | null;
  created_at: string;
  target: string | null;
}

/** Today's failed print attempts; refreshed by the frame. */
export const printFailureCount = writable(0);

export async function refreshPrintFailureCount(): Promise<void> {
  try {
    const count = await posApi.printFailuresToday<number>();
    if (typeof count === 'number' && Number.isFinite(count)) printFailureCount.set(count);
  } catch {
    // The chip keeps its last count.
  }
}

/** The newest failures for the dialog; an empty list when they cannot be read. */
export async function loadRecentPrintFailures(limit = 30): Promise<PrintFailure[]> {
  try {
    const list = await posApi.printFailuresRecent<PrintFailure[]>(limit);
    return Array.isArray(list) ? list : [];
  } catch {
    return [];
  }
}

const KIND_LABELS: Readonly<Record<string, string>> = {
  order_ticket: 'Mutfak fişi',
  bill: 'Hesap',
  customer_slip: 'Müşteri fişi',
};

export function printKindLabel(kind: string): string {
  return KIND_LABELS[kind] ?? kind;
}
