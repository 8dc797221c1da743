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

/**
 * Every floating box over a visible control, as "floater ⟂ control" lines (the rule: covered-controls.js), once
 * the page has come to rest: the rule gives the same answer over three animation frames (a page that never
 * does is judged on its sixtieth). Under Playwright's clock the frames are the test's to give: the rule is then
 * read at once, on the layout the test has let the page reach.
 */
export async function coveredControls(page: Page): Promise<string[]> {
  return page.evaluate(`new Promise((resolve) => {
    const rule = ${COVERED_CONTROLS};
    const framesRun = /\\[native code\\]/.test(String(requestAnimationFrame));
    let last = null;
    let still = 0;
    let frames = 0;
    const look = () => {
      const now = rule();
      const key = JSON.stringify(now);
      still = key === last ? still + 1 : 0;
      last = key;
      frames += 1;
      if (!framesRun || still >= 2 || frames >= 60) resolve(now);
      else requestAnimationFrame(look);
    };
    look();
  })`) as Promise<string[]>;
}

export async function expectNothingCovered(page: Page, where: string): Promise<void> {
  expect(await coveredControls(page), `floating boxes over controls: ${where}`).toEqual([]);
}

/**
 * The element lies wholly inside the window and inside every box that scrolls or clips it. One call into the
 * page, which looks at every animation frame: true on the first frame the element is whole in sight, false once
 * it has stopped moving (the same place, and the same clipping boxes, over three frames) out of sight or has
 * left the page. A poll of it thus waits on the page, not on a round trip per look. Under Playwright's clock,
 * whose frames the test gives, it answers on the first look.
 */
export async function wholeInSight(target: Locator): Promise<boolean> {
  return target.evaluate(
    (el) =>
      new Promise<boolean>((resolve) => {
        const framesRun = /\[native code\]/.test(String(requestAnimationFrame));
        let last = '';
        let still = 0;
        const look = () => {
          if (!el.isConnected) return resolve(false);
          const r = el.getBoundingClientRect();
          let box = { left: 0, top: 0, right: innerWidth, bottom: innerHeight };
          for (let up = el.parentElement; up; up = up.parentElement) {
            const style = getComputedStyle(up);
            if (style.overflowX === 'visible' && style.overflowY === 'visible') continue;
            const u = up.getBoundingClientRect();
            box = { left: Math.max(box.left, u.left), top: Math.max(box.top, u.top), right: Math.min(box.right, u.right), bottom: Math.min(box.bottom, u.bottom) };
          }
          const eps = 0.5;
          if (r.width > 0 && r.left >= box.left - eps && r.top >= box.top - eps && r.right <= box.right + eps && r.bottom <= box.bottom + eps) {
            return resolve(true);
          }
          const place = JSON.stringify([r.left, r.top, r.right, r.bottom, box]);
          still = place === last ? still + 1 : 0;
          last = place;
          if (!framesRun || still >= 2) return resolve(false);
          requestAnimationFrame(look);
        };
        look();
      }),
  );
}
