import { writable, type Readable } from 'svelte/store';
import { playQueueAlarm } from '$lib/sounds';
import type { PosSettings } from './settings';
import { showToast, type ToastType } from './toasts';

/** One counter order of `pos_list_queue`, as far as the alarm reads it. */
export interface QueueEntry {
  order_local_id: number;
  queue_no: number;
  customer_name: string | null;
  queue_status: string;
  created_at: string;
  [key: string]: unknown;
}

export interface QueueAlarmState {
  visible: boolean;
  count: number;
  msg: string;
}

export interface QueueAlarmDeps {
  toast(type: ToastType, msg: string): void;
  playAlarm(): void;
  now(): number;
}

export interface QueueAlarm {
  store: Readable<QueueAlarmState>;
  /** One look at the waiting queue: a toast per order newly late, the banner, the sound. */
  check(entries: readonly QueueEntry[], settings: PosSettings | null): void;
  /** The banner's close button: closed until the next new alert. */
  hide(): void;
}

const WAITING = 'beklemede';

export function createQueueAlarm(deps: QueueAlarmDeps): QueueAlarm {
  const store = writable<QueueAlarmState>({ visible: false, count: 0, msg: '' });
  // Orders already announced while they wait; one announcement per wait, for the life of the page.
  const alerted = new Set<number>();

  function hide(): void {
    store.update((s) => ({ ...s, visible: false }));
  }

  function check(entries: readonly QueueEntry[], settings: PosSettings | null): void {
    if (!settings || !settings.notify_enabled) {
      hide();
      return;
    }
    // Shown as the owner set it, even where the alarm itself waits at least one minute.
    const minutes = settings.notify_minutes ?? 0;
    const thresholdSec = Math.max(1, Number(minutes) || 0) * 60;
    const now = deps.now();
    const waiting = new Set<number>();
    let late = 0;
    let newAlert = false;
    for (const entry of entries) {
      if (entry.queue_status !== WAITING) continue;
      waiting.add(entry.order_local_id);
      const age = Math.max(0, Math.floor((now - Date.parse(entry.created_at)) / 1000));
      if (!(age >= thresholdSec)) continue;
      late += 1;
      if (alerted.has(entry.order_local_id)) continue;
      alerted.add(entry.order_local_id);
      newAlert = true;
      deps.toast('err', `Sıra #${entry.queue_no} ${minutes} dk'dır bekliyor — ${entry.customer_name || 'İsimsiz'}`);
    }
    for (const id of [...alerted]) {
      if (!waiting.has(id)) alerted.delete(id);
    }
    if (newAlert && settings.notify_sound) deps.playAlarm();
    if (late === 0) {
      store.update((s) => ({ ...s, visible: false, count: 0 }));
      return;
    }
    const msg =
      late === 1
        ? `1 sipariş ${minutes} dakikadır bekliyor.`
        : `${late} sipariş ${minutes} dakikadan uzun süredir bekliyor.`;
    store.update((s) => ({ visible: newAlert || s.visible, count: late, msg }));
  }

  return { store, check, hide };
}

export const queueAlarm = createQueueAlarm({ toast: showToast, playAlarm: playQueueAlarm, now: () => Date.now() });
export const queueAlarmStore = queueAlarm.store;
export const checkWaitingQueue = queueAlarm.check;
