import { derived, get, writable } from 'svelte/store';
import { subscribeAgentEvents } from '$lib/api/agent-events';
import { cachedCall } from '$lib/api/cache';
import { agentApi, posApi } from '$lib/api/pos';
import { isOnboardingPath } from '$lib/routes';
import { loadBusinesses } from '$lib/stores/business';
import { loadCapabilities } from '$lib/stores/capabilities';
import { loadDay, stopDayRetry } from '$lib/stores/day';
import { refreshLowStockCount } from '$lib/stores/low-stock';
import { refreshPrintFailureCount } from '$lib/stores/print-failures';
import { checkWaitingQueue, type QueueEntry } from '$lib/stores/queue-alarm';
import { loadSettings, settingsStore } from '$lib/stores/settings';
import { isScreenLocked, loadStaffState, lockScreen, staffStore } from '$lib/stores/staff';
import { refreshSync } from '$lib/stores/sync';
import { showToast } from '$lib/stores/toasts';
import { startUpdateChecks, stopUpdateChecks } from '$lib/stores/update';
import { createIdleLock } from './idle-lock';
import { createVisibleScheduler, type RefreshTask } from './scheduler';

export type Navigate = (path: string) => Promise<unknown>;

/** The configured print target, for the device label when the restaurant has no name. */
export const deviceTarget = writable<string | null>(null);

async function loadDeviceTarget(): Promise<void> {
  try {
    const config = await agentApi.getConfig<{ target?: unknown } | null>();
    deviceTarget.set(typeof config?.target === 'string' ? config.target : null);
  } catch {
    // The label falls back to "Cihaz".
  }
}

/** Whether the device is paired; the answer is shared for 800 ms by everything that asks. */
function readHasConfig(): Promise<unknown> {
  return cachedCall('has_config', () => agentApi.hasConfig(), 800);
}

const SPLASH_CLOSED_KEY = 'zv:splash-closed';

/** Whether this page session has brought the main window up already (a full page load must not ask again). */
function mainWindowShown(): boolean {
  try {
    if (sessionStorage.getItem(SPLASH_CLOSED_KEY) === '1') return true;
    sessionStorage.setItem(SPLASH_CLOSED_KEY, '1');
  } catch {
    // Without session storage the window is asked every time, which only shows it again.
  }
  return false;
}

/** Lets the boot splash go, then brings the main window up in place of the splash window. */
function announceReady(): void {
  try {
    window.dispatchEvent(new Event('zv:app-ready'));
  } catch {
    // The in-page splash removes itself after its time-out anyway.
  }
  if (mainWindowShown()) return;
  agentApi.closeSplashscreen().catch(() => {});
}

/** The waiting queue, only while the owner wants its alarm. */
async function refreshWaitingQueue(): Promise<void> {
  const settings = get(settingsStore).value;
  if (!settings?.notify_enabled) {
    checkWaitingQueue([], settings);
    return;
  }
  try {
    const list = await posApi.listQueue<QueueEntry[]>(null);
    checkWaitingQueue(Array.isArray(list) ? list : [], settings);
  } catch {
    // The banner keeps what it showed.
  }
}

export const FRAME_REFRESHES: readonly RefreshTask[] = [
  { name: 'capabilities', intervalMs: 20_000, run: loadCapabilities },
  { name: 'low-stock', intervalMs: 30_000, run: refreshLowStockCount },
  { name: 'print-failures', intervalMs: 20_000, run: refreshPrintFailureCount },
  { name: 'day', intervalMs: 20_000, run: loadDay },
  { name: 'queue', intervalMs: 15_000, run: refreshWaitingQueue },
];

/** The screen locks after the settings' idle minutes, while a PIN is required and a cashier works. */
function installIdleLock(): () => void {
  const lock = createIdleLock(window, () => {
    if (!isScreenLocked() && get(staffStore).active) void lockScreen();
  });
  const inputs = derived([settingsStore, staffStore], ([settings, staff]) => ({
    limitMinutes: Number(settings.value?.idle_lock_minutes) || 0,
    pinRequired: staff.pinRequired,
    cashierId: staff.active?.id ?? null,
  }));
  const unsubscribe = inputs.subscribe((s) => lock.configure(s));
  return () => {
    unsubscribe();
    lock.stop();
  };
}

/**
 * Starts the frame on its first path: pairing check and ready signal, settings and mode, the device label,
 * sync state, capabilities and the other first reads, kiosk mode, then the visible-only refreshes and the
 * idle lock. Answers the function that undoes all of it.
 */
export function startFrame(pathname: string, navigate: Navigate): () => void {
  let stopped = false;
  const undo: (() => void)[] = [];

  async function run(): Promise<void> {
    if (isOnboardingPath(pathname)) {
      announceReady();
      return;
    }
    let configured = false;
    try {
      configured = (await readHasConfig()) === true;
    } catch {
      configured = false;
    }
    announceReady();
    if (stopped) return;
    if (!configured) {
      await navigate('/onboarding');
      return;
    }

    // The frame shows with the cashier state, and its rail paints from what this device holds: the settings
    // (the mode) and the capabilities, read side by side. The sync state is not waited for; it comes beside.
    const [settings] = await Promise.all([loadSettings(), loadCapabilities()]);
    if (stopped) return;
    void loadDeviceTarget();
    void refreshSync();
    void refreshLowStockCount();
    void refreshPrintFailureCount();
    undo.push(
      subscribeAgentEvents((event) => {
        if (event.type === 'job-failed') showToast('err', `Yazıcı işi başarısız — ${event.error}`);
      }),
    );
    void loadDay();
    undo.push(stopDayRetry);
    void loadStaffState();
    void loadBusinesses();
    startUpdateChecks();
    undo.push(stopUpdateChecks);

    if (settings?.kiosk_fullscreen) agentApi.setFullscreen(true).catch(() => {});

    const scheduler = createVisibleScheduler(FRAME_REFRESHES, document);
    scheduler.start();
    undo.push(() => scheduler.stop());
    undo.push(installIdleLock());
  }

  void run();
  return () => {
    stopped = true;
    for (const step of undo.reverse()) step();
  };
}

/** On a change of route: a device that lost its pairing goes to onboarding. */
export async function guardRoute(pathname: string, navigate: Navigate): Promise<void> {
  if (isOnboardingPath(pathname)) return;
  try {
    if ((await readHasConfig()) === false) await navigate('/onboarding');
  } catch {
    // A failed check leaves the device where it is; the next route change asks again.
  }
}

/** F11: full screen on and off; failures change nothing. */
export async function toggleFullscreen(): Promise<void> {
  try {
    const on = (await agentApi.isFullscreen<boolean>()) === true;
    await agentApi.setFullscreen(!on);
  } catch {
    // The window stays as it is.
  }
}
