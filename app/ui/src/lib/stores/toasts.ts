import { get, writable } from 'svelte/store';

export type ToastType = 'ok' | 'err';

export interface Toast {
  id: number;
  type: ToastType;
  msg: string;
  sticky: boolean;
}

export interface ToastOptions {
  sticky?: boolean;
  durationMs?: number;
}

export const MAX_TOASTS = 5;
export const TOAST_MS: Readonly<Record<ToastType, number>> = { ok: 4000, err: 10000 };

export const toasts = writable<Toast[]>([]);

let nextId = 1;
const timers = new Map<number, ReturnType<typeof setTimeout>>();

function clearTimer(id: number): void {
  const timer = timers.get(id);
  if (timer !== undefined) clearTimeout(timer);
  timers.delete(id);
}

function arm(toast: Toast, durationMs: number | undefined): void {
  clearTimer(toast.id);
  if (toast.sticky) return;
  const id = toast.id;
  timers.set(
    id,
    setTimeout(() => {
      timers.delete(id);
      toasts.update((list) => list.filter((t) => t.id !== id));
    }, durationMs ?? TOAST_MS[toast.type]),
  );
}

/**
 * Shows a notice. The same notice shown again restarts its time instead of stacking a copy; past five at
 * once, the oldest that is not sticky makes room.
 */
export function showToast(type: ToastType, msg: string, options: ToastOptions = {}): number {
  const sticky = options.sticky ?? false;
  const list = get(toasts);

  const same = list.find((t) => t.type === type && t.msg === msg);
  if (same) {
    const updated = { ...same, sticky };
    toasts.set(list.map((t) => (t.id === same.id ? updated : t)));
    arm(updated, options.durationMs);
    return same.id;
  }

  const toast: Toast = { id: nextId++, type, msg, sticky };
  let next = [...list, toast];
  if (next.length > MAX_TOASTS) {
    const victim = next.find((t) => !t.sticky) ?? next[0];
    clearTimer(victim.id);
    next = next.filter((t) => t.id !== victim.id);
  }
  toasts.set(next);
  if (next.includes(toast)) arm(toast, options.durationMs);
  return toast.id;
}

export function dismissToast(id: number): void {
  clearTimer(id);
  toasts.update((list) => list.filter((t) => t.id !== id));
}

/** Removes every toast and its timer (tests start from an empty column). */
export function clearToasts(): void {
  for (const id of [...timers.keys()]) clearTimer(id);
  toasts.set([]);
}
