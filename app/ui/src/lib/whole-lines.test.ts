import { describe, expect, it } from 'vitest';
import { revealTop, wholeLinesWindow, type LineBox } from './whole-lines';

/** Lines one under the other, of the given heights. */
function stack(...heights: number[]): LineBox[] {
  let top = 0;
  return heights.map((height) => {
    const line = { top, height };
    top += height;
    return line;
  });
}

const six = stack(53, 53, 53, 53, 53, 64);

describe('wholeLinesWindow', () => {
  it.each([
    // [case, lines, scrollTop, available, anchor, expected]
    ['no lines: all the room', [], 0, 300, 'top', { top: 0, height: 300 }],
    ['every line fits: all the room, nothing cut below', six, 0, 400, 'top', { top: 0, height: 400 }],
    ['five and a half fit: the window ends under the fifth', six, 0, 300, 'top', { top: 0, height: 265 }],
    ['exactly five', six, 0, 265, 'top', { top: 0, height: 265 }],
    ['half a pixel short still counts the line whole', six, 0, 264.6, 'top', { top: 0, height: 265 }],
    ['scrolled to the second line: it starts there', six, 53, 200, 'top', { top: 53, height: 159 }],
    ['scrolled into a line: the next whole line starts it', six, 60, 200, 'top', { top: 106, height: 159 }],
    ['scrolled near the end: rests on the end with what fits above', six, 212, 200, 'top', { top: 159, height: 170 }],
    ['anchored at the end', six, 0, 200, 'end', { top: 159, height: 170 }],
    ['anchored at the end, everything fits', six, 0, 500, 'end', { top: 0, height: 500 }],
    ['a line taller than the room gets all of it', stack(180, 53), 0, 150, 'top', { top: 0, height: 150 }],
    ['the last line alone taller than the room', stack(53, 180), 0, 150, 'end', { top: 53, height: 150 }],
  ] as const)('%s', (_name, lines, scrollTop, available, anchor, expected) => {
    expect(wholeLinesWindow(lines, scrollTop, available, anchor)).toEqual(expected);
  });

  it('never ends inside a line, wherever the list rests and whatever the room', () => {
    const lines = stack(53, 64, 53, 159, 53, 53, 75, 53);
    const bottoms = new Set(lines.map((l) => l.top + l.height));
    const tops = new Set(lines.map((l) => l.top));
    for (const available of [60, 120, 200, 265, 318, 400]) {
      for (const line of lines) {
        const w = wholeLinesWindow(lines, line.top, available);
        expect(tops.has(w.top)).toBe(true);
        expect(w.height).toBeLessThanOrEqual(available);
        const foot = w.top + w.height;
        const last = lines.at(-1)!;
        // The foot is a line's foot, or the window reaches past the last line (empty room), or one line fills it.
        const fillsOne = lines.some((l) => l.top === w.top && l.height > available);
        expect(bottoms.has(foot) || foot >= last.top + last.height || fillsOne).toBe(true);
      }
    }
  });
});

describe('revealTop', () => {
  const opened = stack(53, 53, 53, 159, 53, 64);
  it.each([
    // [case, lines, index, window, available, expected top]
    ['a line already whole in the window stays', six, 2, { top: 0, height: 265 }, 265, 0],
    ['a line above the window: its own top', six, 1, { top: 106, height: 159 }, 159, 53],
    ['the last line below the window: the first top from which it fits whole', six, 5, { top: 0, height: 265 }, 265, 106],
    ['a line opened to three rows at the foot', opened, 3, { top: 0, height: 265 }, 265, 53],
    ['a line taller than the room: its own top', opened, 3, { top: 0, height: 106 }, 106, 159],
  ] as const)('%s', (_name, lines, index, window, available, expected) => {
    expect(revealTop(lines, index, window, available)).toBe(expected);
  });
});
