// What page tests do to the page itself: set its clock to a time in Istanbul before the first load, hide and
// show the document, record what it would play, speak or print, and check that a region's controls are big
// enough for a finger.
import { expect, type BrowserContext, type Locator, type Page } from '@playwright/test';
import { hostOf } from './host';

/** "2026-03-14T12:30" (or with seconds) read as a wall-clock time in Europe/Istanbul (UTC+3 all year). */
export function istanbulTime(local: string): Date {
  if (!/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}(:\d{2})?$/.test(local)) throw new Error(`istanbulTime: ${local}`);
  return new Date(`${local}${local.length === 16 ? ':00' : ''}+03:00`);
}

/**
 * Loads a page of the frame at `address` and waits for the frame's start, stage by stage, each on a sign of its
 * own: the interface has started (its first call asks for the pairing), then the frame has asked for the
 * cashier state, the last of its first reads. What the caller waits for on the page comes after. A page coming
 * up on a busy machine is thus waited for while it makes progress, and a stalled start still fails in time.
 */
export async function gotoFramePage(page: Page, address: string): Promise<void> {
  const host = hostOf(new URL(address).origin);
  const asked = (command: string) => async () => (await host.log()).filter((c) => c.command === command).length;
  const [pairing, cashier] = [asked('has_config'), asked('pos_pin_required')];
  const before = { pairing: await pairing(), cashier: await cashier() };
  await page.goto(address);
  await expect.poll(pairing, 'the interface has started').toBeGreaterThan(before.pairing);
  await expect.poll(cashier, 'the frame has asked for the cashier state').toBeGreaterThan(before.cashier);
}

/**
 * Every call the bridge logged has its answer, and the page has taken them in: a fetch of its own from the
 * page comes back after the answers that left the bridge before it. A page that skips a refresh while the
 * last one is still under way then starts the next one when the test moves the clock.
 */
export async function settled(page: Page, log: () => Promise<{ answer: unknown }[]>): Promise<void> {
  await expect.poll(async () => (await log()).every((c) => c.answer !== null)).toBe(true);
  await page.evaluate(async () => {
    await fetch(`${location.origin}/favicon.png`, { cache: 'no-store' });
  });
}

/**
 * Installs Playwright's clock at that Istanbul time; call it before the page's first load. With the test host,
 * the bridge's clock stands there too: the pages take today's date from the system, as on one machine.
 */
export async function installClock(page: Page, local: string, host?: { setClock(at: string): Promise<string> }): Promise<void> {
  const at = istanbulTime(local);
  if (host) await host.setClock(at.toISOString());
  await page.clock.install({ time: at });
}

/** Hides or shows the document as switching windows would, with its `visibilitychange` event. */
export async function setVisibility(page: Page, state: 'hidden' | 'visible'): Promise<void> {
  await page.evaluate((s) => {
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => s });
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => s === 'hidden' });
    document.dispatchEvent(new Event('visibilitychange'));
  }, state);
}

export interface PageRecords {
  /** Every oscillator the page started: its wave type and frequency (Hz) at the start. */
  oscillators: { type: string; frequency: number }[];
  /** Every utterance the page asked to be spoken. */
  utterances: { text: string; lang: string; rate: number }[];
  /** How many times the page opened the print dialog. */
  prints: number;
}

declare global {
  interface Window {
    __e2eRecords?: PageRecords;
  }
}

/** Replaces sound, speech and printing in every page of the context with recorders (before any page script). */
export async function installRecorders(context: BrowserContext): Promise<void> {
  await context.addInitScript(() => {
    const records: PageRecords = { oscillators: [], utterances: [], prints: 0 };
    Object.defineProperty(window, '__e2eRecords', { value: records, configurable: false });

    const Base = window.AudioContext;
    if (Base) {
      const start = OscillatorNode.prototype.start;
      OscillatorNode.prototype.start = function (this: OscillatorNode, when?: number) {
        records.oscillators.push({ type: this.type, frequency: this.frequency.value });
        return start.call(this, when);
      };
    }
    if ('speechSynthesis' in window) {
      window.speechSynthesis.speak = (u: SpeechSynthesisUtterance) => {
        records.utterances.push({ text: u.text, lang: u.lang, rate: u.rate });
        u.dispatchEvent(new Event('end'));
      };
    }
    window.print = () => {
      records.prints += 1;
    };
  });
}

export async function pageRecords(page: Page): Promise<PageRecords> {
  return page.evaluate(() => window.__e2eRecords ?? { oscillators: [], utterances: [], prints: 0 });
}

const CONTROLS =
  'button, a[href], input:not([type="hidden"]), select, textarea, [role="button"], [role="tab"], [role="option"], [tabindex]:not([tabindex="-1"])';

/** Every visible control inside `region` is at least `min` × `min` CSS pixels (44 by default). */
export async function expectTouchTargets(region: Locator, min = 44): Promise<void> {
  const small = await region.evaluate(
    (root, { selector, min }) =>
      Array.from(root.querySelectorAll<HTMLElement>(selector))
        .filter((el) => {
          const style = getComputedStyle(el);
          const r = el.getBoundingClientRect();
          return style.visibility !== 'hidden' && style.display !== 'none' && r.width > 0 && r.height > 0;
        })
        .map((el) => ({ el, r: el.getBoundingClientRect() }))
        .filter(({ r }) => r.width < min || r.height < min)
        .map(({ el, r }) => {
          const name = (el.getAttribute('aria-label') || el.textContent || el.tagName).trim().slice(0, 40);
          return `${name} (${Math.round(r.width)}×${Math.round(r.height)})`;
        }),
    { selector: CONTROLS, min },
  );
  expect(small, `controls smaller than ${min}×${min} px`).toEqual([]);
}

/**
 * Stops the page's installed clock at `at`, or where it stands when no time is given, however long the machine
 * takes between the calls. Playwright pauses a clock by a jump forward to a time, and refuses the jump when the
 * running clock has passed that time meanwhile: the page's time is held at `at` first, so that the jump covers
 * no time at all and fires no timer, and then goes on from there at the test's pace.
 */
export async function pauseClock(page: Page, at?: Date): Promise<void> {
  const time = at ?? new Date(await page.evaluate(() => Date.now()));
  await page.clock.setFixedTime(time);
  await page.clock.pauseAt(time);
  await page.clock.setSystemTime(time);
}

/**
 * Runs the pairing's poll on the page's installed clock and reads the sentence of the granted pairing, which
 * shows for 300 ms of that clock before the wizard goes on: the clock stands still meanwhile, so that a busy
 * machine cannot let the step move on before the sentence is read. The clock runs freely again afterwards.
 */
export async function readGrantedPairing(page: Page, sentences: Locator[], pollAfterMs = 3000): Promise<void> {
  // Where the page's own time stands, which the test may have set apart from the machine's.
  await pauseClock(page);
  await page.clock.runFor(pollAfterMs);
  for (const sentence of sentences) await expect(sentence).toBeVisible();
  await page.clock.runFor(300);
  await page.clock.resume();
}

declare global {
  interface Window {
    __e2eTabMarks?: Set<string>;
  }
}

/**
 * Presses Tab until `total` controls marked with `data-tab-mark` have each held the focus after a press (or
 * the one focused before the first press), or `presses` presses have gone; answers how many were reached.
 * The page notes the mark that holds the focus as each press ends, so the presses are the only round trips
 * besides a count read whenever enough presses for the rest have gone.
 */
export async function tabThroughMarks(page: Page, total: number, presses: number): Promise<number> {
  await page.evaluate(() => {
    const marks = new Set<string>();
    const mark = () => document.activeElement?.getAttribute('data-tab-mark') ?? null;
    const first = mark();
    if (first !== null) marks.add(first);
    if (!window.__e2eTabMarks) {
      window.addEventListener(
        'keyup',
        (e) => {
          if (e.key !== 'Tab') return;
          const now = document.activeElement?.getAttribute('data-tab-mark') ?? null;
          if (now !== null) window.__e2eTabMarks?.add(now);
        },
        true,
      );
    }
    window.__e2eTabMarks = marks;
  });
  let seen = await page.evaluate(() => window.__e2eTabMarks?.size ?? 0);
  let pressed = 0;
  while (seen < total && pressed < presses) {
    // At least one press is needed for each control not reached yet.
    const batch = Math.min(total - seen, presses - pressed);
    for (let i = 0; i < batch; i++) await page.keyboard.press('Tab');
    pressed += batch;
    seen = await page.evaluate(() => window.__e2eTabMarks?.size ?? 0);
  }
  return seen;
}
