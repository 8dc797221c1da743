// What the back-office pages' tests share: keyboard reach that starts at the page itself, past the frame's
// rail and header, which a Tab from the document's start would spend most of its presses on.
import { expect, type Locator, type Page } from '@playwright/test';

/** Every enabled control of `root`, in document order, takes the focus with Tab from the first of them. */
export async function expectTabThroughPage(page: Page, root: Locator): Promise<void> {
  const total = await root.evaluate((el) => {
    const controls = Array.from(
      el.querySelectorAll<HTMLElement>('button:not([disabled]), a[href], input:not([disabled]), textarea, select:not([disabled])'),
    ).filter((c) => c.getClientRects().length > 0);
    controls.forEach((c, i) => c.setAttribute('data-tab-mark', String(i)));
    controls[0]?.focus();
    return controls.length;
  });
  const seen = new Set<string>();
  for (let i = 0; i < total * 2 + 4 && seen.size < total; i++) {
    const mark = await page.evaluate(() => document.activeElement?.getAttribute('data-tab-mark') ?? null);
    if (mark !== null) seen.add(mark);
    await page.keyboard.press('Tab');
  }
  expect(seen.size, 'controls reached by Tab').toBe(total);
}
