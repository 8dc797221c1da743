// Typing money on the keyboard: every digit shows in the frame after its key, with the change, the shortfall
// or the total it moves in that same frame, whether typed fast or slowly; what is typed stays as typed (a
// comma, a half-typed "12,") and is never written back over; typing again over a selection replaces it. The
// checkout's "Alınan Nakit" and custom tip, the counter sale's "Alınan Nakit", its split's cash received and
// its discount, and the number pad.
import type { Locator, Page } from '@playwright/test';
import { expect, test } from './fixtures';
import { openSale, openSheet, seedKebab, tile } from './counter-tools';
import { openCheck, openedCheck, seedFloor, sentOrder } from './table-tools';

interface Seen {
  /** What the field held when the key went in (for the pad: the digits typed so far). */
  typed: string;
  /** What the next frame shows: the field's value, and the text that follows it. */
  value: string;
  shown: string;
}

/**
 * From now on, every input event of `field` (for the pad, every key pressed: `display` then names what shows
 * its number) is followed by a snapshot taken in the next animation frame, the frame that draws it: what was
 * typed at the event, and what that frame shows of the field and of `shown` (a selector, from the document).
 */
async function watchFrames(field: Locator, shown: string, display?: string): Promise<void> {
  await field.evaluate(
    (el, [shown, display]) => {
      const w = window as unknown as { __seen: Seen[] };
      w.__seen = [];
      const text = (selector: string) => document.querySelector(selector)?.textContent?.replace(/\s+/g, ' ').trim() ?? '';
      const read = () => (display ? text(display) : (el as HTMLInputElement).value);
      let keys = '';
      const snap = (typed: string) =>
        requestAnimationFrame(() => w.__seen.push({ typed, value: read(), shown: text(shown) }));
      if (display) {
        window.addEventListener('keydown', (e) => {
          if (/^[0-9]$/.test(e.key)) snap((keys += e.key));
        });
      } else {
        el.addEventListener('input', () => snap((el as HTMLInputElement).value));
      }
    },
    [shown, display ?? ''] as const,
  );
}

async function seenFrames(page: Page, count: number): Promise<Seen[]> {
  await expect.poll(() => page.evaluate(() => (window as unknown as { __seen: Seen[] }).__seen.length)).toBe(count);
  return page.evaluate(() => (window as unknown as { __seen: Seen[] }).__seen.splice(0));
}

/**
 * Typed fast, several keys may fall into one frame; none may fall behind it. Every frame after a key shows at
 * least what was typed by then, and the text beside the field agrees with the field in that same frame.
 */
function expectEachFrameCurrent(seen: Seen[], follows: (value: string) => string): void {
  for (const s of seen) {
    expect(s.value.startsWith(s.typed), `the frame after "${s.typed}" shows "${s.value}"`).toBe(true);
    expect(s.shown, `the frame showing "${s.value}"`).toBe(follows(s.value));
  }
}

const lira = (n: number) =>
  `${new Intl.NumberFormat('tr-TR', { minimumFractionDigits: 2, maximumFractionDigits: 2 }).format(n)} ₺`;
const amountOf = (text: string) => Number(text.replace(/\./g, '').replace(',', '.')) || 0;

/** The checkout's line under "Alınan Nakit" for a check of `due`. */
const checkoutChange = (due: number) => (value: string) => {
  const change = amountOf(value) - due;
  if (amountOf(value) <= 0) return '';
  return change >= 0 ? `Para Üstü ${lira(change)}` : `Eksik ${lira(-change)} Alınan tutar yetersiz.`;
};

/** The check page's checkout over a check of 360,00 ₺, cash chosen. */
async function openCheckoutOf360(page: Page, bridge: Parameters<typeof openCheck>[1], host: Parameters<typeof seedFloor>[0]): Promise<Locator> {
  const floor = await seedFloor(host);
  const session = await openedCheck(bridge, 1);
  await sentOrder(bridge, session, [
    { menu_item_id: floor.items['Adana Kebap'], name: 'Adana Kebap', unit_price: 320 },
    { menu_item_id: floor.items['Ayran'], name: 'Ayran', unit_price: 40 },
  ]);
  await openCheck(page, bridge, session);
  await page.getByRole('button', { name: 'Hesap / Kapat' }).click();
  const dialog = page.getByRole('dialog', { name: 'Adisyonu Kapat' });
  await expect(dialog).toBeVisible();
  return dialog;
}

test('checkout "Alınan Nakit": typed fast, then slowly, each digit and its change in its own frame; typed again over it', async ({
  page,
  bridge,
  host,
}) => {
  const dialog = await openCheckoutOf360(page, bridge, host);
  const field = dialog.getByLabel('Alınan Nakit');
  await watchFrames(field, '.zv-co-change');

  await field.click();
  await page.keyboard.type('1000');
  expectEachFrameCurrent(await seenFrames(page, 4), checkoutChange(360));
  await expect(field).toHaveValue('1000');
  await expect(dialog.locator('.zv-co-change')).toHaveText('Para Üstü 640,00 ₺');

  // Typed again over what is there, slowly: the selection goes, each digit shows in its own frame.
  await field.press('ControlOrMeta+a');
  await page.keyboard.type('500', { delay: 150 });
  expect(await seenFrames(page, 3)).toEqual([
    { typed: '5', value: '5', shown: 'Eksik 355,00 ₺ Alınan tutar yetersiz.' },
    { typed: '50', value: '50', shown: 'Eksik 310,00 ₺ Alınan tutar yetersiz.' },
    { typed: '500', value: '500', shown: 'Para Üstü 140,00 ₺' },
  ]);
  // A comma and kuruş, as a cashier writes them.
  await page.keyboard.type(',5');
  await expect(field).toHaveValue('500,5');
  await expect(dialog.locator('.zv-co-change')).toHaveText('Para Üstü 140,50 ₺');
  await page.keyboard.press('Backspace');
  await page.keyboard.press('Backspace');
  await expect(field).toHaveValue('500');
  await expect(dialog.locator('.zv-co-change')).toHaveText('Para Üstü 140,00 ₺');
});

test('checkout custom tip: a half-typed amount stays as typed, and the tip follows each digit', async ({ page, bridge, host }) => {
  const dialog = await openCheckoutOf360(page, bridge, host);
  await dialog.getByRole('radiogroup', { name: 'Bahşiş' }).getByRole('radio', { name: 'Özel' }).click();
  const field = dialog.getByLabel('Özel bahşiş tutarı (TL)');
  await watchFrames(field, '.zv-co-tip-sum');
  await field.click();
  await page.keyboard.type('12.5', { delay: 120 });
  await expect(field).toHaveValue('12.5');
  // "12." reads as no number yet: the field keeps it as typed, and the tip stays at 12 until the 5.
  expect((await seenFrames(page, 4)).map((s) => s.shown)).toEqual(['+1,00 ₺', '+12,00 ₺', '+12,00 ₺', '+12,50 ₺']);
  await field.press('ControlOrMeta+a');
  await page.keyboard.type('30');
  expectEachFrameCurrent(await seenFrames(page, 2), (value) => `+${lira(amountOf(value))}`);
  await expect(dialog.locator('.zv-co-tip-sum')).toHaveText('+30,00 ₺');
});

test('counter sale: "Alınan Nakit", the split\'s cash received and the discount, each digit in its frame', async ({ page, bridge, host }) => {
  await host.seed.day({ opened_at: new Date(Date.now() - 3600_000).toISOString(), opening_float: 500 });
  const ids = await seedKebab(host);
  await openSale(page, bridge);
  await tile(page, ids.adana).click();
  await tile(page, ids.ayran).click();
  const sheet = await openSheet(page);
  await expect(sheet.getByTestId('sale-payable')).toHaveText('205,00 ₺');

  // The field starts empty: nothing written in it to type after or before.
  const cash = sheet.getByLabel('Alınan Nakit');
  await expect(cash).toHaveValue('');
  await watchFrames(cash, '.zv-cash-change');
  const counterChange = (value: string) => {
    const change = amountOf(value) - 205;
    if (amountOf(value) <= 0) return '';
    return change >= 0 ? `Para Üstü${lira(change)}` : `Eksik ${lira(-change)}`;
  };
  await cash.click();
  await page.keyboard.type('250');
  expectEachFrameCurrent(await seenFrames(page, 3), counterChange);
  await expect(sheet.locator('.zv-cash-change')).toHaveText('Para Üstü45,00 ₺');
  await cash.press('ControlOrMeta+a');
  await page.keyboard.type('210,5', { delay: 120 });
  await expect(cash).toHaveValue('210,5');
  await expect(sheet.locator('.zv-cash-change')).toHaveText('Para Üstü5,50 ₺');
  // The chips write the field; typing goes on from what they wrote.
  await sheet.getByRole('button', { name: 'Tam (205,00 ₺)' }).click();
  await expect(cash).toHaveValue('205,00');
  await sheet.getByRole('button', { name: '+20', exact: true }).click();
  await expect(cash).toHaveValue('225,00');
  await expect(sheet.locator('.zv-cash-change')).toHaveText('Para Üstü20,00 ₺');

  // The discount: each digit moves the amount to pay in its frame.
  await sheet.getByRole('button', { name: '₺ Tutar' }).click();
  const discount = sheet.getByLabel('İndirim tutarı');
  await watchFrames(discount, '.zv-disc-pay');
  await discount.click();
  await page.keyboard.type('15', { delay: 120 });
  expect(await seenFrames(page, 2)).toEqual([
    { typed: '1', value: '1', shown: 'Ödenecek:204,00 ₺' },
    { typed: '15', value: '15', shown: 'Ödenecek:190,00 ₺' },
  ]);
  await sheet.getByRole('button', { name: 'İndirimi kaldır' }).click();

  // A split: the cash received for the cash share, with its change.
  await sheet.getByRole('radio', { name: 'Parçalı' }).click();
  await sheet.getByRole('button', { name: /^Nakit/ }).first().click();
  const pad = page.getByRole('dialog', { name: 'Nakit Tutar' });
  await expect(pad).toBeVisible();
  await page.keyboard.type('100');
  await pad.getByRole('button', { name: 'Onayla' }).click();
  const share = sheet.getByLabel('Nakit payı için alınan tutar');
  await watchFrames(share, '.zv-split-change');
  await share.click();
  await page.keyboard.type('120');
  const splitChange = (value: string) => {
    const change = amountOf(value) - 100;
    if (amountOf(value) <= 0) return '';
    return change >= 0 ? `Para Üstü${lira(change)}` : `Eksik ${lira(-change)}`;
  };
  expectEachFrameCurrent(await seenFrames(page, 3), splitChange);
  await expect(sheet.locator('.zv-split-change')).toHaveText('Para Üstü20,00 ₺');
});

test('the number pad takes the keyboard as fast as it is typed, each digit in its frame', async ({ page, bridge, host }) => {
  const dialog = await openCheckoutOf360(page, bridge, host);
  await dialog.getByRole('button', { name: /^Elle gir/ }).click();
  const pad = page.getByRole('dialog', { name: 'Servis Ücreti' });
  await expect(pad).toBeVisible();
  await watchFrames(pad, '#zv-nothing', '.zv-pad-display span:first-child');
  await page.keyboard.type('1250');
  expectEachFrameCurrent(await seenFrames(page, 4), () => '');
  await expect(pad.locator('.zv-pad-display span').first()).toHaveText('1250');
  await page.keyboard.press('Backspace');
  await page.keyboard.type('5', { delay: 150 });
  await expect(pad.locator('.zv-pad-display span').first()).toHaveText('1255');
  await page.keyboard.press('Enter');
  await expect(pad).toBeHidden();
  await expect(dialog.getByText('Elle gir (TL) 1.255')).toBeVisible();
});
