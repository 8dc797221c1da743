import { get, writable } from 'svelte/store';
import { cachedCall, forgetCachedCall } from '$lib/api/cache';
import { friendlyError } from '$lib/api/errors';
import { posApi } from '$lib/api/pos';
import { listen } from '$lib/host';
import { showToast } from './toasts';

export interface SyncState {
  pending: number;
  dead: number;
  online: boolean;
  last_sync_at: string | null;
  last_error: string | null;
  /** Outbox records the cloud refused for lack of permission. */
  blocked: number;
  blocked_reason: string | null;
  last_error_code: string | null;
  clock_skew_seconds: number | null;
}

export const INITIAL_SYNC_STATE: SyncState = {
  pending: 0,
  dead: 0,
  online: false,
  last_sync_at: null,
  last_error: null,
  blocked: 0,
  blocked_reason: null,
  last_error_code: null,
  clock_skew_seconds: null,
};

export const syncStore = writable<SyncState>({ ...INITIAL_SYNC_STATE });

export interface BusinessConflict {
  device_local_id: number;
  name: string;
  detected_at: string;
  message: string;
}

export interface BusinessConflictState {
  list: BusinessConflict[];
  resolving: boolean;
}

export const businessConflictStore = writable<BusinessConflictState>({ list: [], resolving: false });

export const CLOCK_SKEW_LIMIT_SECONDS = 120;
export const SYNC_POLL_MS = 30000;
/** What the system sends, with the sync status, each time a sync run ends: one the page did not start too. */
export const SYNC_STATUS_EVENT = 'sync:status-changed';

type Answer = Record<string, unknown> | null | undefined;

/** Copies a sync-state answer into the store, filling what older systems leave out. */
export function applySyncState(answer: Answer): void {
  const a = answer ?? {};
  syncStore.update((s) => ({
    ...s,
    pending: a.pending as number,
    online: a.online as boolean,
    last_sync_at: a.last_sync_at as string | null,
    last_error: a.last_error as string | null,
    dead: (a.dead as number | undefined) ?? 0,
    blocked: (a.blocked as number | undefined) ?? 0,
    blocked_reason: (a.blocked_reason as string | undefined) ?? null,
    last_error_code: (a.last_error_code as string | undefined) ?? null,
    clock_skew_seconds: (a.clock_skew_seconds as number | undefined) ?? null,
  }));
}

function asConflictList(answer: unknown): BusinessConflict[] {
  return Array.isArray(answer) ? (answer as BusinessConflict[]) : [];
}

let refreshing = false;
// How many statuses the system has sent: a read asked before the latest one may answer what that run changed.
let announced = 0;

/** A status the system sent as a sync run ended: newer than any read asked before it. */
export function applyAnnouncedSyncState(answer: unknown): void {
  if (!answer || typeof answer !== 'object') return;
  announced += 1;
  forgetCachedCall('pos_sync_state');
  applySyncState(answer as Answer);
}

export async function refreshSync(): Promise<void> {
  if (refreshing) return;
  refreshing = true;
  try {
    const seen = announced;
    try {
      const answer = await cachedCall('pos_sync_state', () => posApi.syncState<Answer>());
      if (announced === seen) applySyncState(answer);
    } catch (err) {
      if (announced === seen) syncStore.update((s) => ({ ...s, online: false, last_error: friendlyError(err) }));
    }
    try {
      const conflicts = await cachedCall('pos_business_conflict_status', () => posApi.businessConflictStatus());
      businessConflictStore.update((s) => ({ ...s, list: asConflictList(conflicts) }));
    } catch {
      // The banner keeps what it showed; the next refresh asks again.
    }
  } finally {
    refreshing = false;
  }
}

let syncing = false;

export function isSyncing(): boolean {
  return syncing;
}

/** Runs one sync now; answers whether the system is online. */
export async function syncNow(): Promise<boolean> {
  if (syncing) return get(syncStore).online;
  syncing = true;
  try {
    const answer = await posApi.syncNow<Answer>();
    applySyncState(answer);
    return get(syncStore).online;
  } catch (err) {
    syncStore.update((s) => ({ ...s, online: false, last_error: friendlyError(err) }));
    return false;
  } finally {
    syncing = false;
  }
}

export async function requeueDead(): Promise<boolean> {
  try {
    applySyncState(await posApi.requeueDead<Answer>());
    return true;
  } catch (err) {
    syncStore.update((s) => ({ ...s, last_error: friendlyError(err) }));
    return false;
  }
}

export function hasClockSkew(state: SyncState = get(syncStore)): boolean {
  const skew = state.clock_skew_seconds;
  return skew !== null && skew !== undefined && Math.abs(skew) >= CLOCK_SKEW_LIMIT_SECONDS;
}

// Polling: shared by every indicator that shows the sync state; runs only while the window is visible. Between
// reads the status the system sends at the end of each sync run keeps the indicators in step with it.

let pollUsers = 0;
let pollTimer: ReturnType<typeof setInterval> | null = null;
let pollInterval = SYNC_POLL_MS;
let visibilityDoc: Document | null = null;
let stopListening: (() => void) | null = null;

function documentVisible(): boolean {
  const doc = globalThis.document;
  return !doc || doc.visibilityState !== 'hidden';
}

function startTimer(): void {
  if (pollTimer !== null) return;
  pollTimer = setInterval(() => void refreshSync(), pollInterval);
}

function stopTimer(): void {
  if (pollTimer === null) return;
  clearInterval(pollTimer);
  pollTimer = null;
}

function onVisibilityChange(): void {
  if (documentVisible()) {
    void refreshSync();
    if (pollUsers > 0) startTimer();
  } else {
    stopTimer();
  }
}

export function startSyncPolling(intervalMs: number = SYNC_POLL_MS): void {
  pollUsers += 1;
  if (pollUsers === 1) {
    stopListening = listen(SYNC_STATUS_EVENT, applyAnnouncedSyncState);
    if (globalThis.document) {
      visibilityDoc = globalThis.document;
      visibilityDoc.addEventListener('visibilitychange', onVisibilityChange);
    }
  }
  if (pollTimer !== null) return;
  pollInterval = intervalMs;
  void refreshSync();
  if (documentVisible()) startTimer();
}

export function stopSyncPolling(): void {
  pollUsers = Math.max(0, pollUsers - 1);
  if (pollUsers > 0) return;
  stopTimer();
  stopListening?.();
  stopListening = null;
  visibilityDoc?.removeEventListener('visibilitychange', onVisibilityChange);
  visibilityDoc = null;
}

// Business-number conflicts between devices.

export function hasBusinessConflict(): boolean {
  return get(businessConflictStore).list.length > 0;
}

export function isResolvingBusinessConflict(): boolean {
  return get(businessConflictStore).resolving;
}

export async function resolveBusinessConflict(): Promise<boolean> {
  if (get(businessConflictStore).resolving) return false;
  businessConflictStore.update((s) => ({ ...s, resolving: true }));
  try {
    const list = asConflictList(await posApi.businessConflictResolve());
    businessConflictStore.update((s) => ({ ...s, list }));
    return true;
  } catch (err) {
    showToast('err', friendlyError(err));
    return false;
  } finally {
    businessConflictStore.update((s) => ({ ...s, resolving: false }));
  }
}
