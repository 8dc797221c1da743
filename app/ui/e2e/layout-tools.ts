// What the layout tests judge on any screen: nothing that floats (a toast, a floating button, a sheet or panel
// placed over the page) covers a control the user can see, and a control is in sight at all.
import { expect, type Locator, type Page } from '@playwright/test';
import { readFileSync } from 'node:fs';

/** The rule's source (covered-controls.js), run in the page as the real window's tests run it. */
const COVERED_CONTROLS = readFileSync(new URL('./covered-controls.js', import.meta.url), 'utf8');

/** The window sizes a page must be whole and usable at: a touch terminal, the main window, a laptop. */
export const WINDOW_SIZES = [
  { width: 1024, height: 768 },
  { width: 1100, height: 720 },
  { width: 1366, height: 768 },
] as const;

/** Every floating box over a visible control, as "floater ⟂ control" lines (the rule: covered-controls.js). */
export async function coveredControls(page: Page): Promise<string[]> {
  return page.evaluate(`(${COVERED_CONTROLS})()`) as Promise<string[]>;
}

export async function expectNothingCovered(page: Page, where: string): Promise<void> {
  expect(await coveredControls(page), `floating boxes over controls: ${where}`).toEqual([]);
}

/** The element lies wholly inside the window and inside every box that scrolls or clips it. */
export async function wholeInSight(target: Locator): Promise<boolean> {
  return target.evaluate((el) => {
    const r = el.getBoundingClientRect();
    let box = { left: 0, top: 0, right: innerWidth, bottom: innerHeight };
    for (let up = el.parentElement; up; up = up.parentElement) {
      const style = getComputedStyle(up);
      if (style.overflowX === 'visible' && style.overflowY === 'visible') continue;
      const u = up.getBoundingClientRect();
      box = { left: Math.max(box.left, u.left), top: Math.max(box.top, u.top), right: Math.min(box.right, u.right), bottom: Math.min(box.bottom, u.bottom) };
    }
    const eps = 0.5;
    return r.width > 0 && r.left >= box.left - eps && r.top >= box.top - eps && r.right <= box.right + eps && r.bottom <= box.bottom + eps;
  });
}
