// The layout rule that the browser suite (e2e/layout-tools.ts) and the real window's tests
// (tests/app/window/layout_window_test.cpp) run in the page, one source for both: `(${source})()` answers every
// floating box over a visible control, as "floater ⟂ control" lines.
//
// Floating means placed out of the page's flow (fixed or absolute), neither part of a control (a badge on a
// button) nor decoration hidden from reading (an icon drawn in a field); a modal dialog and its backdrop are
// not floating: what they hide is not visible. Visible means displayed and in sight in the window and in every
// box that clips it; while a modal is open only its own controls (and the toasts above it) are. A control
// drawn above the box where they meet is not covered by it, and the layers of one stack (toasts of one size,
// the newest on top) hide each other on purpose.
(
  selector = 'button, a[href], input:not([type="hidden"]), select, textarea, [role="button"], [role="tab"], [role="option"], [tabindex]:not([tabindex="-1"])',
) => {
  const intersect = (a, b) => ({
    left: Math.max(a.left, b.left),
    top: Math.max(a.top, b.top),
    right: Math.min(a.right, b.right),
    bottom: Math.min(a.bottom, b.bottom),
  });
  const empty = (b) => b.right - b.left < 1 || b.bottom - b.top < 1;
  const view = { left: 0, top: 0, right: innerWidth, bottom: innerHeight };

  const shown = (el) => {
    const style = getComputedStyle(el);
    return style.display !== 'none' && style.visibility !== 'hidden' && Number(style.opacity) > 0;
  };

  // The part of an element in sight: inside the window and every box that clips it.
  const seen = (el) => {
    if (!shown(el)) return null;
    let box = el.getBoundingClientRect();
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
  };

  const name = (el) => {
    const text = (el.getAttribute('aria-label') || el.textContent || '').replace(/\s+/g, ' ').trim().slice(0, 40);
    const cls = typeof el.className === 'string' && el.className ? `.${el.className.trim().split(/\s+/).slice(0, 2).join('.')}` : '';
    return `${el.tagName.toLowerCase()}${cls}${text ? ` "${text}"` : ''}`;
  };

  const modals = [...document.querySelectorAll('[aria-modal="true"]')].filter((m) => seen(m));
  const modal = modals.at(-1) ?? null;
  const controls = [...document.querySelectorAll(selector)]
    .filter((c) => !modal || modal.contains(c) || c.closest('.zv-toasts'))
    .map((el) => ({ el, box: seen(el) }))
    .filter((c) => c.box !== null);

  const floaters = [...document.querySelectorAll('body *')]
    .filter((el) => {
      const position = getComputedStyle(el).position;
      if (position !== 'fixed' && position !== 'absolute') return false;
      if (el.parentElement?.closest(selector) || el.closest('[aria-hidden="true"]')) return false;
      if (modals.some((m) => el === m || el.contains(m))) return false;
      const r = el.getBoundingClientRect();
      return r.width > 2 && r.height > 2;
    })
    .map((el) => ({ el, box: seen(el) }))
    .filter((f) => f.box !== null);

  // The outermost floating box around an element, and the nearest one: what floats inside one overlay in
  // layers of one size (a stack of toasts, the newest on top) hides its own lower layers on purpose.
  const floating = (el) => ['fixed', 'absolute'].includes(getComputedStyle(el).position);
  const overlayOf = (el) => {
    let root = el;
    for (let up = el.parentElement; up && up !== document.body; up = up.parentElement) if (floating(up)) root = up;
    return root;
  };
  const layerOf = (el) => {
    for (let up = el; up && up !== document.body; up = up.parentElement) if (floating(up)) return up;
    return null;
  };
  const sameBox = (a, b) => ['left', 'top', 'right', 'bottom'].every((k) => Math.abs(a[k] - b[k]) < 1);

  const found = [];
  for (const f of floaters) {
    const overlay = overlayOf(f.el);
    const seeThrough = getComputedStyle(f.el).pointerEvents === 'none';
    for (const c of controls) {
      if (f.el.contains(c.el) || c.el.contains(f.el)) continue;
      const overlap = intersect(f.box, c.box);
      if (empty(overlap)) continue;
      const layer = layerOf(c.el);
      if (layer && overlay.contains(layer) && sameBox(layer.getBoundingClientRect(), f.el.getBoundingClientRect())) continue;
      // Drawn above the floating box where they meet (a box that lets touches through cannot be judged so).
      if (!seeThrough) {
        const top = document.elementFromPoint((overlap.left + overlap.right) / 2, (overlap.top + overlap.bottom) / 2);
        if (top && c.el.contains(top)) continue;
      }
      found.push(`${name(f.el)} ⟂ ${name(c.el)}`);
    }
  }
  return [...new Set(found)];
}
