/** What restarts the inactivity timer: any press, key or touch anywhere in the window. */
export const ACTIVITY_EVENTS = ['pointerdown', 'keydown', 'touchstart'] as const;

export interface IdleLockSettings {
  /** Minutes without activity before the screen locks; 0 or less never locks. */
  limitMinutes: number;
  pinRequired: boolean;
  /** Who is logged in (any value that changes when the cashier changes). */
  cashierId: number | null;
}

export interface IdleLock {
  /** New limit, PIN requirement or cashier: the timer starts over (or stops). */
  configure(settings: IdleLockSettings): void;
  stop(): void;
}

/**
 * One timer, restarted by every activity in `target`, that calls `onIdle` after the limit. No timer runs while
 * the limit is 0 or less or no PIN is required; `onIdle` decides whether there is anything to lock.
 */
export function createIdleLock(target: EventTarget, onIdle: () => void): IdleLock {
  let settings: IdleLockSettings = { limitMinutes: 0, pinRequired: false, cashierId: null };
  let timer: ReturnType<typeof setTimeout> | null = null;
  let listening = false;

  function clear(): void {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  }

  function restart(): void {
    clear();
    if (!(settings.limitMinutes > 0) || !settings.pinRequired) return;
    timer = setTimeout(() => {
      timer = null;
      onIdle();
    }, settings.limitMinutes * 60_000);
  }

  function listen(on: boolean): void {
    if (on === listening) return;
    listening = on;
    for (const type of ACTIVITY_EVENTS) {
      if (on) target.addEventListener(type, restart, { capture: true, passive: true });
      else target.removeEventListener(type, restart, { capture: true });
    }
  }

  return {
    configure(next) {
      const same =
        listening &&
        next.limitMinutes === settings.limitMinutes &&
        next.pinRequired === settings.pinRequired &&
        next.cashierId === settings.cashierId;
      if (same) return;
      settings = { ...next };
      listen(true);
      restart();
    },
    stop() {
      listen(false);
      clear();
    },
  };
}
