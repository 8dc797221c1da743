import { writable } from 'svelte/store';
import { posApi } from '$lib/api/pos';
import { isScreenLocked, staffStore } from '$lib/stores/staff-state';

/** What the program says after it put a backup in place: how many unsent rows went, and where the copy of the
 * data it replaced is. Null when there is nothing to tell. */
export function restoreNoticeText(answer: unknown): string | null {
  if (answer === null || typeof answer !== 'object') return null;
  const message = (answer as { message?: unknown }).message;
  return typeof message === 'string' && message.trim() !== '' ? message : null;
}

/** The notice of the last restore, shown until staff close it. */
export const restoreNoticeStore = writable<string | null>(null);

/** Asks once; a failed read (a locked screen) leaves it for the next start of the frame. */
export async function readRestoreNotice(): Promise<void> {
  try {
    restoreNoticeStore.set(restoreNoticeText(await posApi.restoreNotice()));
  } catch {
    // Told again the next time the frame starts.
  }
}

/** Closed for good: the program forgets it, so that no later start shows it again. */
export async function dismissRestoreNotice(): Promise<void> {
  await posApi.restoreNoticeDismiss();
  restoreNoticeStore.set(null);
}

/** Reads the notice once the cashier state is known and again whenever somebody else logs in: a locked screen
 * refuses the read, and the notice is for whoever opens the till after the restore. The answer ends the watch. */
export function watchRestoreNotice(): () => void {
  let last: number | null | undefined;
  return staffStore.subscribe((state) => {
    const who = state.active?.id ?? null;
    if (!state.loaded || who === last) return;
    last = who;
    if (!isScreenLocked()) void readRestoreNotice();
  });
}
