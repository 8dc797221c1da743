// When the frame lets a page run. A page reads its data when it starts; started behind the cashier lock its
// reads are refused and it would show an empty page once the cashier unlocks. So a page starts only once the
// cashier state is known and the screen is open, and the rail and header take no input before that either.
// A page that was already running when the lock came up stays as it was under the lock (a cart in progress,
// typed amounts), and carries on after the unlock.

export interface PageGate {
  /** The first read of the cashier state has ended (answered or failed). */
  settled: boolean;
  locked: boolean;
  /** The path whose page last ran with the screen open, or null. */
  openedPath: string | null;
  path: string;
}

export function pageMayRun(gate: PageGate): boolean {
  if (!gate.settled) return false;
  return !gate.locked || gate.openedPath === gate.path;
}
