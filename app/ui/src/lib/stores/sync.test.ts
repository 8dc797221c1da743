import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { clearCachedCalls } from '$lib/api/cache';
import { FakeDocument } from '$lib/testing/fake-document';
import { deferred, installFakeHost, type FakeHost } from '$lib/testing/fake-host';
import { syncLabel } from '$lib/status/sync-indicator';
import {
  applyAnnouncedSyncState,
  applySyncState,
  businessConflictStore,
  hasBusinessConflict,
  hasClockSkew,
  INITIAL_SYNC_STATE,
  isResolvingBusinessConflict,
  isSyncing,
  refreshSync,
  requeueDead,
  resolveBusinessConflict,
  startSyncPolling,
  stopSyncPolling,
  SYNC_STATUS_EVENT,
  syncNow,
  syncStore,
} from './sync';
import { clearToasts, toasts } from './toasts';

let host: FakeHost;

const ANSWER = { pending: 3, online: true, last_sync_at: '2025-03-01T10:00:00Z', last_error: null };

beforeEach(() => {
  vi.useFakeTimers();
  host = installFakeHost();
  clearCachedCalls();
  clearToasts();
  syncStore.set({ ...INITIAL_SYNC_STATE });
  businessConflictStore.set({ list: [], resolving: false });
});

afterEach(() => {
  while (pollingStarted > 0) {
    stopSyncPolling();
    pollingStarted -= 1;
  }
  vi.useRealTimers();
  delete (globalThis as { document?: unknown }).document;
});

let pollingStarted = 0;
function startPolling(ms?: number) {
  pollingStarted += 1;
  startSyncPolling(ms);
}

describe('sync state', () => {
  it('fills what an answer leaves out', () => {
    applySyncState({ ...ANSWER, dead: 2, clock_skew_seconds: -130 });
    expect(get(syncStore)).toEqual({
      ...ANSWER,
      dead: 2,
      blocked: 0,
      blocked_reason: null,
      last_error_code: null,
      clock_skew_seconds: -130,
    });
  });

  it.each([
    [null, false],
    [119, false],
    [-119.9, false],
    [120, true],
    [-120, true],
    [3600, true],
  ])('clock skew of %s s is a skew: %s', (skew, expected) => {
    expect(hasClockSkew({ ...INITIAL_SYNC_STATE, clock_skew_seconds: skew })).toBe(expected);
  });
});

describe('refreshSync', () => {
  it('reads the sync state and the business conflicts', async () => {
    const conflict = { device_local_id: 2, name: 'Kafe', detected_at: 'x', message: 'çakışma' };
    host.on('pos_sync_state', () => ANSWER).on('pos_business_conflict_status', () => [conflict]);
    await refreshSync();
    expect(get(syncStore).pending).toBe(3);
    expect(get(businessConflictStore).list).toEqual([conflict]);
    expect(hasBusinessConflict()).toBe(true);
  });

  it('records a failure as offline with the friendly sentence, and still reads the conflicts', async () => {
    applySyncState(ANSWER);
    host
      .on('pos_sync_state', () => {
        throw 'connection refused';
      })
      .on('pos_business_conflict_status', () => []);
    await refreshSync();
    expect(get(syncStore).online).toBe(false);
    expect(get(syncStore).last_error).toMatch(/^Sunucuya ulaşılamadı\./);
    expect(host.callsOf('pos_business_conflict_status')).toHaveLength(1);
  });

  it('runs one refresh at a time', async () => {
    const answer = deferred();
    host.on('pos_sync_state', () => answer.promise);
    const first = refreshSync();
    await refreshSync();
    answer.resolve(ANSWER);
    await first;
    expect(host.callsOf('pos_sync_state')).toHaveLength(1);
  });
});

describe('syncNow', () => {
  it('returns whether the system is online after the sync', async () => {
    host.on('pos_sync_now', () => ({ ...ANSWER, online: false }));
    await expect(syncNow()).resolves.toBe(false);
    host.on('pos_sync_now', () => ANSWER);
    await expect(syncNow()).resolves.toBe(true);
  });

  it('answers the current state without a call while one runs', async () => {
    const answer = deferred();
    host.on('pos_sync_now', () => answer.promise);
    applySyncState(ANSWER);
    const first = syncNow();
    expect(isSyncing()).toBe(true);
    await expect(syncNow()).resolves.toBe(true);
    answer.reject('timed out');
    await expect(first).resolves.toBe(false);
    expect(isSyncing()).toBe(false);
    expect(get(syncStore).last_error).toMatch(/^Sunucuya ulaşılamadı\./);
    expect(host.callsOf('pos_sync_now')).toHaveLength(1);
  });
});

describe('requeueDead', () => {
  it('applies the answer on success and records the sentence on failure', async () => {
    host.on('pos_outbox_requeue_dead', () => ({ ...ANSWER, dead: 0 }));
    await expect(requeueDead()).resolves.toBe(true);
    host.on('pos_outbox_requeue_dead', () => {
      throw 'POS_ERR:LOGIN_REQUIRED:x';
    });
    await expect(requeueDead()).resolves.toBe(false);
    expect(get(syncStore).last_error).toBe('Bu işlem için önce kasiyer girişi yapmanız gerekiyor.');
  });
});

describe('sync polling', () => {
  it('refreshes at once, then at the interval, and stops with its last user', async () => {
    host.on('pos_sync_state', () => ANSWER);
    // Intervals longer than the answer cache's window, so that every tick reaches the system.
    startPolling(5000);
    startPolling(5000);
    await vi.advanceTimersByTimeAsync(0);
    expect(host.callsOf('pos_sync_state')).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(10000);
    expect(host.callsOf('pos_sync_state')).toHaveLength(3);
    stopSyncPolling();
    pollingStarted -= 1;
    await vi.advanceTimersByTimeAsync(5000);
    expect(host.callsOf('pos_sync_state')).toHaveLength(4);
    stopSyncPolling();
    pollingStarted -= 1;
    await vi.advanceTimersByTimeAsync(20000);
    expect(host.callsOf('pos_sync_state')).toHaveLength(4);
  });

  it('pauses while the window is hidden and refreshes at once when it shows', async () => {
    const doc = new FakeDocument();
    (globalThis as { document?: unknown }).document = doc;
    host.on('pos_sync_state', () => ANSWER);
    startPolling(5000);
    await vi.advanceTimersByTimeAsync(0);
    expect(doc.listeners.size).toBe(1);

    doc.set('hidden');
    await vi.advanceTimersByTimeAsync(20000);
    expect(host.callsOf('pos_sync_state')).toHaveLength(1);

    doc.set('visible');
    await vi.advanceTimersByTimeAsync(0);
    expect(host.callsOf('pos_sync_state')).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(5000);
    expect(host.callsOf('pos_sync_state')).toHaveLength(3);

    stopSyncPolling();
    pollingStarted -= 1;
    expect(doc.listeners.size).toBe(0);
  });

  it('starts no timer when started hidden', async () => {
    const doc = new FakeDocument();
    doc.visibilityState = 'hidden';
    (globalThis as { document?: unknown }).document = doc;
    startPolling(5000);
    await vi.advanceTimersByTimeAsync(20000);
    expect(host.callsOf('pos_sync_state')).toHaveLength(1);
  });
});

describe('the status sent at the end of each sync run', () => {
  const NEVER = { pending: 0, online: false, last_sync_at: null, last_error: null };
  const ONLINE = { pending: 0, online: true, last_sync_at: '2026-03-14T09:05:00.000000+00:00', last_error: null };
  const UNREACHABLE = { ...NEVER, last_error: 'senkron baglanti hatasi: connection refused' };
  const WAITING = { ...ONLINE, pending: 2 };

  type Step = { read: object } | { sent: unknown };

  // Each case: what the first read answers, then what the system sends as runs end; no timer runs meanwhile.
  it.each([
    ['a fresh pairing whose first run reaches the cloud', [{ read: NEVER }, { sent: ONLINE }], ['Çevrimdışı', 'Senkron']],
    ['a run that cannot reach the cloud', [{ read: NEVER }, { sent: UNREACHABLE }], ['Çevrimdışı', 'Bağlantı yok']],
    ['a run that leaves records waiting, then one that sends them', [{ read: ONLINE }, { sent: WAITING }, { sent: ONLINE }], ['Senkron', '2 bekliyor', 'Senkron']],
    ['a payload that is no status changes nothing', [{ read: NEVER }, { sent: null }, { sent: 'x' }], ['Çevrimdışı', 'Çevrimdışı', 'Çevrimdışı']],
  ] as [string, Step[], string[]][])('%s', async (_what, steps, labels) => {
    const seen: string[] = [];
    for (const step of steps) {
      if ('read' in step) {
        host.on('pos_sync_state', () => step.read);
        startPolling();
        await vi.advanceTimersByTimeAsync(0);
      } else {
        host.emit(SYNC_STATUS_EVENT, step.sent);
      }
      seen.push(syncLabel(get(syncStore)));
    }
    expect(seen).toEqual(labels);
    // Only the first read asked; what followed was sent.
    expect(host.callsOf('pos_sync_state')).toHaveLength(1);
  });

  it('a read asked before a run ended and answered after it does not undo what the run sent', async () => {
    host.on('pos_sync_state', () => NEVER);
    startPolling(5000);
    await vi.advanceTimersByTimeAsync(0);
    const late = deferred();
    host.on('pos_sync_state', () => late.promise);
    await vi.advanceTimersByTimeAsync(5000);
    host.emit(SYNC_STATUS_EVENT, ONLINE);
    late.resolve(NEVER);
    await vi.advanceTimersByTimeAsync(0);
    expect(syncLabel(get(syncStore))).toBe('Senkron');
    // The next read is asked afresh, not served from before the run.
    host.on('pos_sync_state', () => WAITING);
    await vi.advanceTimersByTimeAsync(5000);
    expect(syncLabel(get(syncStore))).toBe('2 bekliyor');
    expect(host.callsOf('pos_sync_state')).toHaveLength(3);
  });

  it('a cached answer from before the run is not served after it', async () => {
    host.on('pos_sync_state', () => NEVER);
    await refreshSync();
    applyAnnouncedSyncState(ONLINE);
    host.on('pos_sync_state', () => WAITING);
    await refreshSync();
    expect(host.callsOf('pos_sync_state')).toHaveLength(2);
    expect(syncLabel(get(syncStore))).toBe('2 bekliyor');
  });

  it('is heard while an indicator shows and not after the last one goes', async () => {
    host.on('pos_sync_state', () => NEVER);
    startPolling();
    startPolling();
    await vi.advanceTimersByTimeAsync(0);
    expect(host.listeners.get(SYNC_STATUS_EVENT)?.size).toBe(1);
    stopSyncPolling();
    pollingStarted -= 1;
    host.emit(SYNC_STATUS_EVENT, ONLINE);
    expect(get(syncStore).online).toBe(true);
    stopSyncPolling();
    pollingStarted -= 1;
    expect(host.listeners.get(SYNC_STATUS_EVENT)?.size ?? 0).toBe(0);
    host.emit(SYNC_STATUS_EVENT, UNREACHABLE);
    expect(get(syncStore).last_error).toBeNull();
  });
});

describe('business conflicts', () => {
  it('stores the list left after a resolution', async () => {
    businessConflictStore.set({ list: [{ device_local_id: 1, name: 'A', detected_at: '', message: '' }], resolving: false });
    host.on('pos_business_conflict_resolve', () => []);
    await expect(resolveBusinessConflict()).resolves.toBe(true);
    expect(hasBusinessConflict()).toBe(false);
    expect(isResolvingBusinessConflict()).toBe(false);
  });

  it('runs one resolution at a time and reports a failure as a toast', async () => {
    const answer = deferred();
    host.on('pos_business_conflict_resolve', () => answer.promise);
    const first = resolveBusinessConflict();
    expect(isResolvingBusinessConflict()).toBe(true);
    await expect(resolveBusinessConflict()).resolves.toBe(false);
    answer.reject('POS_ERR:BUSINESS_CONFLICT:x');
    await expect(first).resolves.toBe(false);
    expect(isResolvingBusinessConflict()).toBe(false);
    expect(get(toasts).map((t) => [t.type, t.msg.slice(0, 26)])).toEqual([['err', 'Bu işletmenin numarası baş']]);
    expect(host.callsOf('pos_business_conflict_resolve')).toHaveLength(1);
  });
});
