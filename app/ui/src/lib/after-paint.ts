/**
 * Runs `task` once the frame now being prepared is on screen: from a task queued by the next animation frame's
 * callback, which the browser runs after that frame's paint. A press whose result is already in hand paints it
 * first; reads that only refresh it follow, so their answers and the work they cause stay out of that frame.
 * A hidden document draws no frames: there the task runs as the next task. Answers a function that drops the
 * task while it waits.
 */
export function afterPaint(task: () => void): () => void {
  let dropped = false;
  let frame: number | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const run = () => {
    timer = null;
    if (!dropped) task();
  };
  const drawing = typeof requestAnimationFrame === 'function' && typeof document !== 'undefined' && document.visibilityState !== 'hidden';
  if (drawing) {
    frame = requestAnimationFrame(() => {
      frame = null;
      timer = setTimeout(run, 0);
    });
  } else {
    timer = setTimeout(run, 0);
  }
  return () => {
    dropped = true;
    if (frame !== null) cancelAnimationFrame(frame);
    if (timer !== null) clearTimeout(timer);
  };
}
