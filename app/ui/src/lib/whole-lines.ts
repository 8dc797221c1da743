// The window of a scrolling list that shows only whole lines: a line cut in half at its foot reads as a line
// that is not there, or as two, and a finger aimed at its half lands on the bar below it.

/** A line of the list, in the list's own coordinates (0 at the top of its content). */
export interface LineBox {
  top: number;
  height: number;
}

/** Where the window starts at rest (a line's top) and how tall it is (its foot at a line's foot). */
export interface LinesWindow {
  top: number;
  height: number;
}

const EPS = 0.5;

const bottomOf = (line: LineBox) => line.top + line.height;

/**
 * The window over `lines` within `available` pixels. Anchored at the top, it starts at the first line whose top
 * is at or below `scrollTop` and takes the whole lines that follow while they fit; once the lines to the end
 * fit, it is anchored at the end instead, taking as many whole lines above the last as fit. A single line
 * taller than the space gets all of it. The window is `available` tall whenever nothing follows its foot (the
 * space under the last line is empty, not a half line).
 */
export function wholeLinesWindow(
  lines: readonly LineBox[],
  scrollTop: number,
  available: number,
  anchor: 'top' | 'end' = 'top',
): LinesWindow {
  const room = Math.max(0, available);
  if (lines.length === 0) return { top: 0, height: room };
  const end = bottomOf(lines[lines.length - 1]);

  if (anchor === 'top') {
    let first = lines.findIndex((line) => line.top >= scrollTop - EPS);
    if (first === -1) first = lines.length - 1;
    const start = lines[first].top;
    let last = first - 1;
    while (last + 1 < lines.length && bottomOf(lines[last + 1]) - start <= room + EPS) last += 1;
    if (last < first) return { top: start, height: room };
    if (last < lines.length - 1) return { top: start, height: bottomOf(lines[last]) - start };
    // The lines to the end fit: the window rests on the end, with what fits above.
  }

  let first = lines.length - 1;
  while (first > 0 && end - lines[first - 1].top <= room + EPS) first -= 1;
  if (first === 0 && end - lines[0].top <= room + EPS) return { top: lines[0].top, height: room };
  const start = lines[first].top;
  return { top: start, height: end - start <= room + EPS ? end - start : room };
}

/**
 * Where the window should start so that line `index` shows whole with whole lines around it: unchanged when it
 * already does; else the line's own top when it lies above, or the first line's top from which it fits below.
 */
export function revealTop(lines: readonly LineBox[], index: number, window: LinesWindow, available: number): number {
  const line = lines[index];
  if (!line) return window.top;
  if (line.top >= window.top - EPS && bottomOf(line) <= window.top + window.height + EPS) return window.top;
  if (line.top < window.top) return line.top;
  const room = Math.max(0, available);
  for (let i = 0; i <= index; i += 1) {
    if (bottomOf(line) - lines[i].top <= room + EPS) return lines[i].top;
  }
  return line.top;
}

/** What a list kept to whole lines offers its owner. */
export interface WholeLines {
  /** Brings line `index` into sight whole, with whole lines around it (a line whose tools just opened). */
  reveal(index: number): void;
  /** Rests the window on the last line (a line just added). */
  toEnd(): void;
  destroy(): void;
}

/**
 * Keeps `scroller`, a list scrolling inside a box of its own (its parent, which the page's layout sizes), to
 * whole lines: while every line fits, the list has its natural height; once they do not, its height is that of
 * the whole lines from its top and the rest of the box stays empty. The lines are the elements matched by
 * `lineSelector`. Nothing outside the box moves for it.
 */
export function keepWholeLines(scroller: HTMLElement, lineSelector: string): WholeLines {
  const box = scroller.parentElement as HTMLElement;
  let frame = 0;
  let settleFrame = 0;
  // The box's room as last measured, for the windows taken while the list scrolls.
  let room = 0;

  const lines = (): LineBox[] => {
    const origin = scroller.getBoundingClientRect().top - scroller.scrollTop;
    return [...scroller.querySelectorAll<HTMLElement>(lineSelector)].map((el) => {
      const r = el.getBoundingClientRect();
      return { top: r.top - origin, height: r.height };
    });
  };

  /** Measures the room with the list at its natural height, then sizes the list and rests it on a line. */
  function fit(anchor: 'top' | 'end', top?: number): void {
    const from = top ?? scroller.scrollTop;
    scroller.style.height = '';
    room = box.clientHeight;
    const all = lines();
    const end = all.length > 0 ? all[all.length - 1].top + all[all.length - 1].height : 0;
    if (end <= room + EPS) return;
    const window = wholeLinesWindow(all, from, room, anchor);
    scroller.style.height = `${window.height}px`;
    scroller.scrollTop = window.top;
  }

  // Out of the observer's own turn: sizing the list may size its box, which the observer watches too.
  const settleSoon = () => {
    if (settleFrame) return;
    settleFrame = requestAnimationFrame(() => {
      settleFrame = 0;
      fit('top');
    });
  };
  const observer = new ResizeObserver(settleSoon);
  observer.observe(box);
  const observeContent = () => {
    for (const child of scroller.children) observer.observe(child);
  };
  observeContent();
  // The list's content is replaced (the empty cart's text and the lines take turns): watch the new one.
  const children = new MutationObserver(() => {
    observeContent();
    settleSoon();
  });
  children.observe(scroller, { childList: true });

  // While the list moves under a finger only its foot follows, to the foot of the last whole line.
  const onScroll = () => {
    if (frame || !scroller.style.height) return;
    frame = requestAnimationFrame(() => {
      frame = 0;
      const window = wholeLinesWindow(lines(), scroller.scrollTop, room);
      const foot = window.top + window.height - scroller.scrollTop;
      scroller.style.height = `${Math.max(0, Math.min(room, foot))}px`;
    });
  };
  scroller.addEventListener('scroll', onScroll, { passive: true });
  fit('top');

  return {
    reveal(index) {
      scroller.style.height = '';
      room = box.clientHeight;
      const all = lines();
      const current = wholeLinesWindow(all, scroller.scrollTop, room);
      fit('top', revealTop(all, index, current, room));
    },
    toEnd() {
      fit('end');
    },
    destroy() {
      observer.disconnect();
      children.disconnect();
      scroller.removeEventListener('scroll', onScroll);
      if (frame) cancelAnimationFrame(frame);
      if (settleFrame) cancelAnimationFrame(settleFrame);
    },
  };
}
