/** A refresh that runs every `intervalMs` while the document is visible. */
export interface RefreshTask {
  name: string;
  intervalMs: number;
  run: () => unknown;
}

/** The little of a document the scheduler needs: its visibility and the event that reports a change. */
export interface VisibilitySource {
  readonly visibilityState: DocumentVisibilityState | string;
  addEventListener(type: 'visibilitychange', listener: () => void): void;
  removeEventListener(type: 'visibilitychange', listener: () => void): void;
}

export interface VisibleScheduler {
  /** Starts the timers (without running the tasks now) and follows the document's visibility. */
  start(): void;
  /** Stops every timer and the visibility listener. */
  stop(): void;
}

function isVisible(doc: VisibilitySource): boolean {
  return doc.visibilityState !== 'hidden';
}

function runQuietly(task: RefreshTask): void {
  try {
    const result = task.run();
    if (result instanceof Promise) result.catch(() => {});
  } catch {
    // A refresh that fails keeps the last value; the next tick tries again.
  }
}

/**
 * Runs refreshes only while the window can be seen: hidden, every timer stops; shown again, each task runs
 * once at once and its timer starts over.
 */
export function createVisibleScheduler(tasks: readonly RefreshTask[], doc: VisibilitySource): VisibleScheduler {
  let timers: ReturnType<typeof setInterval>[] = [];
  let started = false;

  function startTimers(): void {
    if (timers.length > 0) return;
    timers = tasks.map((task) => setInterval(() => runQuietly(task), task.intervalMs));
  }

  function stopTimers(): void {
    for (const timer of timers) clearInterval(timer);
    timers = [];
  }

  function onVisibilityChange(): void {
    if (!isVisible(doc)) {
      stopTimers();
      return;
    }
    if (timers.length > 0) return;
    for (const task of tasks) runQuietly(task);
    startTimers();
  }

  return {
    start() {
      if (started) return;
      started = true;
      doc.addEventListener('visibilitychange', onVisibilityChange);
      if (isVisible(doc)) startTimers();
    },
    stop() {
      if (!started) return;
      started = false;
      doc.removeEventListener('visibilitychange', onVisibilityChange);
      stopTimers();
    },
  };
}
