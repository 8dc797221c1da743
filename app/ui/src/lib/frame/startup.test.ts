import { afterEach, describe, expect, it, vi } from 'vitest';

// Every read the frame starts with, as mocks: the sync state's read never answers, as a store held by
// another long run would not.
const calls = vi.hoisted(() => ({
  refreshSync: vi.fn(() => new Promise<void>(() => {})),
  loadSettings: vi.fn(async () => ({ kiosk_fullscreen: false })),
  loadCapabilities: vi.fn(async () => {}),
  loadStaffState: vi.fn(async () => {}),
}));

vi.mock('$lib/api/cache', () => ({ cachedCall: (_key: string, call: () => Promise<unknown>) => call() }));
vi.mock('$lib/api/pos', () => ({
  agentApi: {
    hasConfig: async () => true,
    getConfig: async () => null,
    closeSplashscreen: async () => {},
    setFullscreen: async () => {},
  },
  posApi: {},
}));
vi.mock('$lib/api/agent-events', () => ({ subscribeAgentEvents: () => () => {} }));
vi.mock('$lib/stores/sync', () => ({ refreshSync: calls.refreshSync }));
vi.mock('$lib/stores/settings', async () => {
  const { writable } = await import('svelte/store');
  return { loadSettings: calls.loadSettings, settingsStore: writable({ value: null }) };
});
vi.mock('$lib/stores/capabilities', () => ({ loadCapabilities: calls.loadCapabilities }));
vi.mock('$lib/stores/staff', async () => {
  const { writable } = await import('svelte/store');
  return {
    loadStaffState: calls.loadStaffState,
    staffStore: writable({ active: null, pinRequired: false }),
    isScreenLocked: () => false,
    lockScreen: async () => {},
  };
});
vi.mock('$lib/stores/business', () => ({ loadBusinesses: async () => {} }));
vi.mock('$lib/stores/day', () => ({ loadDay: async () => {}, stopDayRetry: () => {} }));
vi.mock('$lib/stores/low-stock', () => ({ refreshLowStockCount: async () => {} }));
vi.mock('$lib/stores/print-failures', () => ({ refreshPrintFailureCount: async () => {} }));
vi.mock('$lib/stores/queue-alarm', () => ({ checkWaitingQueue: () => {} }));
vi.mock('$lib/stores/update', () => ({ startUpdateChecks: () => {}, stopUpdateChecks: () => {} }));
vi.mock('$lib/stores/toasts', () => ({ showToast: () => {} }));
vi.mock('./scheduler', () => ({ createVisibleScheduler: () => ({ start: () => {}, stop: () => {} }) }));
vi.mock('./idle-lock', () => ({ createIdleLock: () => ({ configure: () => {}, stop: () => {} }) }));

const { startFrame } = await import('./startup');

describe('the frame of a paired device at start', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('reads the cashier state that shows it without waiting for the sync state', async () => {
    vi.stubGlobal('window', { dispatchEvent: () => true, addEventListener: () => {}, removeEventListener: () => {} });
    vi.stubGlobal('document', { visibilityState: 'visible', addEventListener: () => {}, removeEventListener: () => {} });
    vi.stubGlobal('sessionStorage', { getItem: () => '1', setItem: () => {} });
    const stop = startFrame('/pos/masalar', async () => {});
    await vi.waitFor(() => expect(calls.loadStaffState).toHaveBeenCalled());
    expect(calls.refreshSync).toHaveBeenCalled();
    expect(calls.loadSettings).toHaveBeenCalled();
    expect(calls.loadCapabilities).toHaveBeenCalled();
    stop();
  });
});
