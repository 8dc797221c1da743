import { writable } from 'svelte/store';
import { cachedCall } from '$lib/api/cache';
import { friendlyError } from '$lib/api/errors';
import { posApi } from '$lib/api/pos';
import { dayKeyOf, formatClock } from '$lib/datetime';
import { readBusinessClock } from './business-clock';

/** The open business day as `pos_day_current` answers it; the frame reads its times. */
export interface DaySession {
  id: number;
  z_no?: number;
  opened_at: string;
  closed_at: string | null;
  [key: string]: unknown;
}

export interface DayState {
  current: DaySession | null;
  loaded: boolean;
  /** The friendly sentence of the last failed load, else null. */
  error: string | null;
}

export const dayStore = writable<DayState>({ current: null, loaded: false, error: null });

export const DAY_RETRY_MS = 5000;

let retry: ReturnType<typeof setTimeout> | null = null;

function cancelRetry(): void {
  if (retry !== null) clearTimeout(retry);
  retry = null;
}

/**
 * Reads the open day, and with it the system's clock (today's date and the tenant's zone); after a failure of
 * the day one more try follows 5 s later (never two pending).
 */
export async function loadDay(): Promise<void> {
  void readBusinessClock();
  try {
    const answer = await cachedCall('pos_day_current', () => posApi.dayCurrent<DaySession | null>());
    cancelRetry();
    dayStore.set({ current: answer ?? null, loaded: true, error: null });
  } catch (err) {
    dayStore.update((s) => ({ ...s, error: friendlyError(err) }));
    retry ??= setTimeout(() => {
      retry = null;
      void loadDay();
    }, DAY_RETRY_MS);
  }
}

/** Stops a pending retry (the frame leaving). */
export function stopDayRetry(): void {
  cancelRetry();
}

/**
 * A day still open that was opened on an earlier business date than today's (`today` as the system answers it;
 * the opening time read in the tenant's zone). Nothing is judged before today is known.
 */
export function isYesterdayOpen(day: DaySession | null | undefined, today: string | null): boolean {
  if (!day || !today || (day.closed_at !== null && day.closed_at !== undefined)) return false;
  const opened = dayKeyOf(day.opened_at);
  return opened !== null && opened !== today;
}

export interface DayBadge {
  kind: 'yesterday' | 'open' | 'closed';
  text: string;
  title: string;
  href: string;
}

/** "HH:MM" of a time on the tenant's clock; "--:--" when it cannot be read. */
export function clockTime(timestamp: string): string {
  return formatClock(timestamp);
}

/** The header's day badge, or null before the day store has loaded. */
export function dayBadge(state: DayState, today: string | null, capReports: boolean): DayBadge | null {
  if (!state.loaded) return null;
  const href = capReports ? '/pos/gun' : '/pos';
  const day = state.current;
  if (isYesterdayOpen(day, today)) {
    return {
      kind: 'yesterday',
      text: 'Dün Açık',
      title: 'Dünkü gün hâlâ açık — kapatın (gün-sonu kasa mutabakatı için)',
      href,
    };
  }
  if (day) {
    const time = clockTime(day.opened_at);
    return { kind: 'open', text: `Açık · ${time}`, title: `Gün açık — açılış ${time}`, href };
  }
  return { kind: 'closed', text: 'Kapalı', title: 'Gün kapalı — satış için günü açın', href };
}
