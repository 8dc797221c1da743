import { get, writable } from 'svelte/store';

export interface DialogEntry {
  id: number;
  /** Stacking level (z-index): above the scrim layer of the page, above every dialog opened before. */
  level: number;
}

/** Ids of the open dialogs in opening order; the last one is on top and owns the keyboard. */
export const dialogStack = writable<number[]>([]);

const BASE_LEVEL = 110;
const SCROLL_LOCK_CLASS = 'zv-scroll-locked';
let nextId = 1;

function setScrollLock(locked: boolean): void {
  globalThis.document?.documentElement.classList.toggle(SCROLL_LOCK_CLASS, locked);
}

export function pushDialog(): DialogEntry {
  const id = nextId++;
  dialogStack.update((ids) => [...ids, id]);
  setScrollLock(true);
  return { id, level: BASE_LEVEL + get(dialogStack).length };
}

export function popDialog(id: number): void {
  dialogStack.update((ids) => ids.filter((x) => x !== id));
  if (get(dialogStack).length === 0) setScrollLock(false);
}

export function isTopDialog(id: number): boolean {
  const ids = get(dialogStack);
  return ids.length > 0 && ids[ids.length - 1] === id;
}
