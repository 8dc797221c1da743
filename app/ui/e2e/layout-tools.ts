// What the layout tests judge on any screen: nothing that floats (a toast, a floating button, a sheet or panel
// placed over the page) covers a control the user can see, and a control is in sight at all.
import { expect, type Locator, type Page } from '@playwright/test';
import { CONTROLS } from './page-tools';

/** The window sizes a page must be whole and usable at: a touch terminal, the main window, a laptop. */
export const WINDOW_SIZES = [
  { width: 1024, height: 768 },
  { width: 1100, height: 720 },
  { width: 1366, height: 768 },
] as const;

/**
 * Every floating box over a visible control, as "floater ⟂ control" lines. Floating means placed out of the
 * page's flow (fixed or absolute), neither part of a control (a badge on a button) nor decoration hidden from
 * reading (an icon in a field); a modal dialog and its backdrop are not floating: what they hide is not visible. Visible means displayed and in sight in the
 * window and in every scrolling box around it; while a modal is open only its own controls are.
 */
export async function coveredControls(page: Page): Promise<string[]> {
  return page.evaluate((selector) => {
    type Box = { left: number; top: number; right: number; bottom: number };
    const intersect = (a: Box, b: Box): Box => ({
      left: Math.max(a.left, b.left),
      top: Math.max(a.top, b.top),
      right: Math.min(a.right, b.right),
      bottom: Math.min(a.bottom, b.bottom),
    });
    const empty = (b: Box) => b.right - b.left < 1 || b.bottom - b.top < 1;
    const view: Box = { left: 0, top: 0, right: innerWidth, bottom: innerHeight };

    function shown(el: Element): boolean {
      const style = getComputedStyle(el);
      return style.display !== 'none' && style.visibility !== 'hidden' && Number(style.opacity) > 0;
    }

    /** The part of an element in sight: inside the window and every box that clips it. */
    function seen(el: Element): Box | null {
      if (!shown(el)) return null;
      let box: Box = el.getBoundingClientRect();
      if (getComputedStyle(el).position !== 'fixed') {
        for (let up = el.parentElement; up; up = up.parentElement) {
          const style = getComputedStyle(up);
          if (style.display === 'contents') continue;
          if (style.overflowX !== 'visible' || style.overflowY !== 'visible') box = intersect(box, up.getBoundingClientRect());
          if (style.position === 'fixed') break;
        }
      }
      box = intersect(box, view);
      return empty(box) ? null : box;
    }

    const name = (el: Element) => {
      const text = (el.getAttribute('aria-label') || el.textContent || '').replace(/\s+/g, ' ').trim().slice(0, 40);
      const cls = typeof el.className === 'string' && el.className ? `.${el.className.trim().split(/\s+/).slice(0, 2).join('.')}` : '';
      return `${el.tagName.toLowerCase()}${cls}${text ? ` "${text}"` : ''}`;
    };

    const modals = [...document.querySelectorAll('[aria-modal="true"]')].filter((m) => seen(m));
    const modal = modals.at(-1) ?? null;
    const controls = [...document.querySelectorAll(selector)]
      .filter((c) => !modal || modal.contains(c) || c.closest('.zv-toast, .zv-toasts'))
      .map((el) => ({ el, box: seen(el) }))
      .filter((c): c is { el: Element; box: Box } => c.box !== null);

    const floaters = [...document.querySelectorAll('body *')]
      .filter((el) => {
        const position = getComputedStyle(el).position;
        if (position !== 'fixed' && position !== 'absolute') return false;
        // A badge on a button is part of it; an icon drawn inside a field is decoration, hidden from reading.
        if (el.parentElement?.closest(selector) || el.closest('[aria-hidden="true"]')) return false;
        // A modal's backdrop and the modal itself hide the page on purpose.
        if (modals.some((m) => el === m || el.contains(m))) return false;
        const r = el.getBoundingClientRect();
        return r.width > 2 && r.height > 2;
      })
      .map((el) => ({ el, box: seen(el) }))
      .filter((f): f is { el: Element; box: Box } => f.box !== null);

    const found: string[] = [];
    for (const f of floaters) {
      for (const c of controls) {
        if (f.el.contains(c.el) || c.el.contains(f.el)) continue;
        if (!empty(intersect(f.box, c.box))) found.push(`${name(f.el)} ⟂ ${name(c.el)}`);
      }
    }
    return [...new Set(found)];
  }, CONTROLS);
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
