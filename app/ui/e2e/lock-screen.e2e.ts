// The cashier lock screen of the real bundle against the real staff commands: seeded cashiers, PIN logins,
// the device's PIN throttle and the recovery way out.
import type { Locator, Page } from '@playwright/test';
import { cart, openDay, openSale, seedKebab, tile, type KebabIds } from './counter-tools';
import { expect, test } from './fixtures';
import { nextLogin, seedStaff } from './staff';

const WRONG_PIN = { ok: false, error: 'POS_ERR:WRONG_PIN:PIN hatalı' };
// The lock says how long it lasts: its length grows with each lock of the day.
const THROTTLE_TOAST = 'Çok fazla hatalı deneme — PIN girişi 30 sn kilitlendi. Süre dolunca tekrar deneyin.';

function lockScreen(page: Page): Locator {
  return page.getByRole('dialog', { name: 'Kasiyer PIN kilidi' });
}

async function filledDots(lock: Locator): Promise<number> {
  return lock.locator('.zv-lock-dot-on').count();
}

const TOAST_LOG = 'e2e-toasts';

/**
 * Keeps every toast the page shows in the tab's session storage, so that a toast survives a full page load
 * that follows it (a route without a page of its own is loaded from the server).
 */
async function recordToasts(page: Page): Promise<() => Promise<string[]>> {
  await page.addInitScript((key) => {
    new MutationObserver(() => {
      const seen: string[] = JSON.parse(sessionStorage.getItem(key) ?? '[]');
      for (const toast of document.querySelectorAll('.zv-toast')) {
        const entry = `${toast.getAttribute('role')}: ${toast.textContent?.trim()}`;
        if (!seen.includes(entry)) seen.push(entry);
      }
      sessionStorage.setItem(key, JSON.stringify(seen));
    }).observe(document, { subtree: true, childList: true, characterData: true });
  }, TOAST_LOG);
  return async () => JSON.parse((await page.evaluate((key) => sessionStorage.getItem(key), TOAST_LOG)) ?? '[]');
}

test('one cashier: the pad shows at once, a wrong PIN is refused in Turkish and the right one unlocks', async ({
  page,
  bridge,
}) => {
  await seedStaff(bridge, [{ name: 'Ayşe Yılmaz', pin: '2580', role: 'yonetici' }]);
  await page.goto(`${bridge.url}/`);

  const lock = lockScreen(page);
  await expect(lock.getByRole('heading', { name: 'Zelvano Morvika' })).toBeVisible();
  await expect(lock.getByText("Ayşe Yılmaz — PIN'inizi girin")).toBeVisible();
  await expect(lock.getByText('Cihaz-yerel kimlik. Yönetici, Ayarlar → Kasiyerler bölümünden kasiyer ekler.')).toBeVisible();
  await expect(lock.getByRole('button', { name: 'Kasiyer değiştir' })).toHaveCount(0);

  // The keyboard types like the pad; the fourth digit submits at once.
  await page.keyboard.type('123');
  await expect.poll(() => filledDots(lock)).toBe(3);
  expect(await nextLogin(page, () => page.keyboard.press('4'))).toEqual(WRONG_PIN);
  await expect(page.getByRole('alert').filter({ hasText: /^\s*PIN hatalı\s*$/ })).toBeVisible();
  await expect.poll(() => filledDots(lock)).toBe(0);
  await expect(lock).toBeVisible();

  const answer = await nextLogin(page, async () => {
    for (const digit of '2580') await lock.getByRole('button', { name: digit, exact: true }).click();
  });
  expect(answer.ok).toBe(true);
  await expect(page.getByRole('status').filter({ hasText: 'Giriş yapıldı' })).toBeVisible();
  await expect(lock).toHaveCount(0);
  expect(await bridge.invoke('pos_staff_active')).toMatchObject({ name: 'Ayşe Yılmaz', role: 'yonetici' });
});

test('the fifth wrong PIN in a row locks PIN entry, and then even the right PIN is refused', async ({ page, bridge }) => {
  await seedStaff(bridge, [{ name: 'Ayşe Yılmaz', pin: '2580', role: 'yonetici' }]);
  await page.goto(`${bridge.url}/`);
  const lock = lockScreen(page);
  await expect(lock.getByText("Ayşe Yılmaz — PIN'inizi girin")).toBeVisible();

  const answers: unknown[] = [];
  for (const pin of ['1111', '2222', '3333', '4444', '5555']) {
    answers.push(await nextLogin(page, () => page.keyboard.type(pin)));
    await expect.poll(() => filledDots(lock)).toBe(0);
  }
  expect(answers).toEqual([
    WRONG_PIN,
    WRONG_PIN,
    WRONG_PIN,
    WRONG_PIN,
    { ok: false, error: 'POS_ERR:PIN_THROTTLED:çok fazla hatalı deneme — 30 sn kilitlendi' },
  ]);
  await expect(page.getByRole('alert').filter({ hasText: THROTTLE_TOAST })).toBeVisible();

  expect(await nextLogin(page, () => page.keyboard.type('2580'))).toEqual({
    ok: false,
    error: 'POS_ERR:PIN_THROTTLED:çok fazla hatalı deneme — 30 sn bekleyin',
  });
  await expect(
    page.getByRole('alert').filter({ hasText: 'Çok fazla hatalı deneme — PIN girişi kilitli (kilit 30 sn sürer). Süre dolunca tekrar deneyin.' }),
  ).toBeVisible();
  await expect(lock).toBeVisible();
  expect(await bridge.invoke('pos_staff_active')).toBeNull();
});

test('several cashiers: tiles to choose from, a way back, and the focus kept inside the lock screen', async ({
  page,
  bridge,
}) => {
  await seedStaff(bridge, [
    { name: 'Ayşe Yılmaz', pin: '2580', role: 'yonetici' },
    { name: 'mehmet', pin: '1357', role: 'kasiyer' },
  ]);
  await page.goto(`${bridge.url}/`);
  const lock = lockScreen(page);
  await expect(lock.getByText('Kasiyerinizi seçin')).toBeVisible();

  const ayse = lock.getByRole('button', { name: /Ayşe Yılmaz/ });
  const mehmet = lock.getByRole('button', { name: /mehmet/ });
  await expect(ayse).toHaveText(/AY\s*Ayşe Yılmaz\s*Yönetici/);
  await expect(mehmet).toHaveText(/ME\s*mehmet\s*Kasiyer/);
  await expect(ayse).toBeFocused();

  // Two tiles and the recovery link: Tab and Shift+Tab go round them and never reach the page behind.
  const order = ['Ayşe Yılmaz', 'mehmet', 'PIN mi unuttunuz?'];
  const focused = () => page.evaluate(() => document.activeElement?.textContent?.replace(/\s+/g, ' ').trim() ?? '');
  const keys: [string, number][] = [
    ['Tab', 1],
    ['Tab', 2],
    ['Tab', 0],
    ['Shift+Tab', 2],
    ['Shift+Tab', 1],
  ];
  for (const [key, expected] of keys) {
    await page.keyboard.press(key);
    expect(await focused(), `${key} → ${order[expected]}`).toContain(order[expected]);
  }

  await mehmet.click();
  await expect(lock.getByText("mehmet — PIN'inizi girin")).toBeVisible();
  await page.keyboard.type('13');
  await expect.poll(() => filledDots(lock)).toBe(2);
  await lock.getByRole('button', { name: 'Kasiyer değiştir' }).click();
  await expect(lock.getByText('Kasiyerinizi seçin')).toBeVisible();
  await mehmet.click();
  await expect.poll(() => filledDots(lock)).toBe(0);

  expect((await nextLogin(page, () => page.keyboard.type('1357'))).ok).toBe(true);
  await expect(lock).toHaveCount(0);
  expect(await bridge.invoke('pos_staff_active')).toMatchObject({ name: 'mehmet', role: 'kasiyer' });
});

test('recovery asks twice, then removes every cashier and the pairing and goes to onboarding', async ({
  page,
  bridge,
}) => {
  await seedStaff(bridge, [{ name: 'Ayşe Yılmaz', pin: '2580', role: 'yonetici' }]);
  const toasts = await recordToasts(page);
  await page.goto(`${bridge.url}/`);
  const lock = lockScreen(page);
  const forgot = lock.getByRole('button', { name: 'PIN mi unuttunuz?' });
  await forgot.click();

  const recovery = page.getByRole('dialog', { name: 'PIN kurtarma' });
  await expect(recovery.getByRole('heading', { name: 'Bir yönetici kilidi açabilir' })).toBeVisible();
  await expect(recovery.getByRole('heading', { name: "Hiçbir yönetici PIN'i yoksa: son çare" })).toBeVisible();
  // Before anything runs the owner reads what stays shut until the device is paired again.
  await expect(recovery.getByText('satış, iade, kasa, ayar ve rapor işlemleri kapalı kalır')).toBeVisible();
  // The dialog on top owns the keyboard: digits do not reach the PIN pad under it.
  await page.keyboard.type('25');
  expect(await filledDots(lock)).toBe(0);

  const repair = recovery.getByRole('button', { name: 'Cihazı yeniden eşleştir' });
  await repair.click();
  await expect(recovery.getByRole('heading', { name: 'Emin misiniz?' })).toBeVisible();
  const confirm = recovery.getByRole('button', { name: 'Evet, sıfırla ve yeniden eşleştir' });
  await expect(confirm).toBeVisible();
  // The first press changes nothing on the device.
  expect(await bridge.invoke('pos_pin_required')).toBe(true);
  expect(await bridge.invoke('has_config')).toBe(true);

  await recovery.getByRole('button', { name: 'Vazgeç' }).click();
  await expect(repair).toBeVisible();
  await expect(recovery.getByRole('heading', { name: 'Emin misiniz?' })).toHaveCount(0);
  await page.keyboard.press('Escape');
  await expect(recovery).toHaveCount(0);
  await expect(forgot).toBeFocused();

  // A click beside the dialog closes it as well.
  await forgot.click();
  await expect(recovery).toBeVisible();
  await page.mouse.click(5, 5);
  await expect(recovery).toHaveCount(0);

  await forgot.click();
  await recovery.getByRole('button', { name: 'Cihazı yeniden eşleştir' }).click();
  await recovery.getByRole('button', { name: 'Evet, sıfırla ve yeniden eşleştir' }).click();
  await expect(page).toHaveURL(`${bridge.url}/onboarding`);
  await expect.poll(toasts).toEqual(['status: Cihaz sıfırlandı — yeniden eşleştirin']);
  await expect(lock).toHaveCount(0);
  expect(await bridge.invoke('pos_pin_required')).toBe(false);
  expect(await bridge.invoke('pos_staff_list', { includeInactive: true })).toEqual([]);
  expect(await bridge.invoke('has_config')).toBe(false);
});

test('after a start the lock is the first thing shown, no control takes input before it, and the page starts, and reads, after the unlock', async ({
  page,
  bridge,
  host,
}) => {
  await seedStaff(bridge, [{ name: 'Ayşe Yılmaz', pin: '2580', role: 'yonetici' }]);
  await host.seed.settings({ pos_mode: 'masa' });
  await host.seed.tables([{ id: 7, table_no: '7', zone: 'Salon', capacity: 4 }]);
  // The cashier state answers only when the test says so: nothing of the frame may show before it.
  let asked!: () => void;
  const requested = new Promise<void>((resolve) => (asked = resolve));
  let release!: () => void;
  const released = new Promise<void>((resolve) => (release = resolve));
  await page.route('**/invoke/pos_pin_required', async (route) => {
    asked();
    await released;
    await route.continue();
  });
  await page.goto(`${bridge.url}/pos/masalar`);
  await requested;

  // The rail and the header are there in the page, and not drawn.
  const rail = page.locator('nav.zv-rail');
  const settingsLink = rail.locator('a[href="/pos/ayarlar"]');
  await expect(settingsLink).toBeAttached();
  await expect(rail).toBeHidden();
  await expect(page.locator('header.zv-header')).toBeHidden();
  // No page yet, so no page control; the rail and the header take neither a click nor the focus.
  await expect(page.locator('main.zv-frame-page').locator('button, a, input, select, textarea')).toHaveCount(0);
  await settingsLink.click({ force: true });
  await page.keyboard.press('Tab');
  expect(await page.evaluate(() => document.activeElement === document.body)).toBe(true);
  await expect(page).toHaveURL(`${bridge.url}/pos/masalar`);

  release();
  const lock = lockScreen(page);
  await expect(lock.getByText("Ayşe Yılmaz — PIN'inizi girin")).toBeVisible();
  await expect(rail).toBeVisible();
  await expect(page.locator('main.zv-frame-page').locator('button, a, input, select, textarea')).toHaveCount(0);
  // Nothing of the page was asked while locked: no refused read to recover from.
  expect((await host.log()).filter((c) => c.command === 'pos_list_tables')).toEqual([]);

  expect((await nextLogin(page, () => page.keyboard.type('2580'))).ok).toBe(true);
  await expect(lock).toHaveCount(0);
  await expect(page.getByRole('button', { name: /^Masa 7/ })).toBeVisible();
  await expect(page.getByText('Tanımlı masa yok.')).toHaveCount(0);
  await expect(page.getByRole('alert')).toHaveCount(0);
});

test('"Kilitle" locks at the press, before the system answers: one lock for a double tap, and no read of the page after it', async ({
  page,
  bridge,
  host,
}) => {
  const [ayse] = await seedStaff(bridge, [{ name: 'Ayşe Yılmaz', pin: '2580', role: 'yonetici' }]);
  await bridge.invoke('pos_staff_login', { staffId: ayse.id, pin: '2580' });
  await host.seed.settings({ pos_mode: 'masa' });
  // The table map asks for its reservations once its tables are in: the tables' answer waits over the press.
  await host.holdNext('pos_list_tables');
  await page.goto(`${bridge.url}/pos/masalar`);
  const logged = async (cmd: string) => (await host.log()).filter((c) => c.command === cmd);
  await expect.poll(async () => (await logged('pos_list_tables')).length).toBeGreaterThanOrEqual(1);

  await host.holdNext('pos_staff_lock');
  const press = page.locator('header').getByRole('button', { name: 'Kilitle' });
  const pressedAt = (await host.log()).at(-1)!.seq;
  await press.dblclick();
  // Up while the system's answer to the lock is still held back.
  const lock = lockScreen(page);
  await expect(lock).toBeVisible();
  await expect(press).toHaveCount(0);

  expect(await host.release('pos_list_tables')).toBe(1);
  // The map has done with the tables' answer (its reservations refused on the page, never sent).
  await expect(page.getByText('Tanımlı masa yok.')).toBeAttached();
  // What the page sent from its lock on: the map's reads of before the press may still be arriving with it,
  // and the lock screen is up before the lock's call has arrived.
  const since = async () => (await host.log()).filter((c) => c.seq > pressedAt);
  await expect.poll(async () => (await since()).filter((c) => c.command === 'pos_staff_lock').length).toBe(1);
  const sinceThePress = await since();
  const lockSeq = sinceThePress.find((c) => c.command === 'pos_staff_lock')!.seq;
  expect(sinceThePress.filter((c) => c.seq > lockSeq).map((c) => c.command)).not.toContain('pos_upcoming_reservations');

  await expect.poll(async () => (await logged('pos_staff_lock')).some((c) => c.steered === 'hold')).toBe(true);
  expect(await host.release('pos_staff_lock')).toBe(1);
  await expect(lock.getByText("Ayşe Yılmaz — PIN'inizi girin")).toBeVisible();
  expect(await bridge.invoke('pos_staff_active')).toBeNull();
  // One lock from the page: the seeding's own lock came before the press.
  expect((await logged('pos_staff_lock')).filter((c) => c.seq > pressedAt)).toHaveLength(1);
});

/** The channels of a computed CSS colour, "rgb(r, g, b)" or "rgba(r, g, b, a)"; an alpha of 1 when none is given. */
function channels(color: string): { rgb: string; alpha: number } {
  const match = /^rgba?\((\d+), (\d+), (\d+)(?:, ([\d.]+))?\)$/.exec(color);
  if (!match) throw new Error(`not an sRGB colour: ${color}`);
  return { rgb: match.slice(1, 4).join(','), alpha: match[4] === undefined ? 1 : Number(match[4]) };
}

/**
 * The colours of the pixels the screen shows over the element, as "r,g,b": a screenshot of its box, decoded
 * by the page itself.
 */
async function coloursOver(page: Page, element: Locator): Promise<string[]> {
  const box = (await element.boundingBox())!;
  const x = Math.floor(box.x);
  const y = Math.floor(box.y);
  const clip = { x, y, width: Math.ceil(box.x + box.width) - x, height: Math.ceil(box.y + box.height) - y };
  const png = await page.screenshot({ clip, animations: 'disabled', caret: 'hide' });
  return page.evaluate(async (base64) => {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const image = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
    const canvas = new OffscreenCanvas(image.width, image.height);
    const context = canvas.getContext('2d')!;
    context.drawImage(image, 0, 0);
    const { data } = context.getImageData(0, 0, image.width, image.height);
    const seen = new Set<string>();
    for (let i = 0; i < data.length; i += 4) seen.add(`${data[i]},${data[i + 1]},${data[i + 2]}`);
    return [...seen];
  }, png.toString('base64'));
}

/** What the browser hands to assistive technology: the names in its accessibility tree that it does not ignore. */
async function accessibleNames(page: Page): Promise<string[]> {
  const cdp = await page.context().newCDPSession(page);
  const { nodes } = await cdp.send('Accessibility.getFullAXTree');
  await cdp.detach();
  return nodes.filter((n) => !n.ignored).map((n) => String(n.name?.value ?? '')).filter((name) => name !== '');
}

/** How many of the frame's controls take the focus when asked; each gives it back at once. */
async function focusableBehind(page: Page): Promise<number> {
  return page.locator('.zv-frame').evaluate((frame) => {
    const controls = frame.querySelectorAll<HTMLElement>('button, a[href], input, select, textarea, [tabindex]');
    let taken = 0;
    for (const control of controls) {
      const before = document.activeElement;
      control.focus();
      if (document.activeElement === control) taken += 1;
      if (before instanceof HTMLElement) before.focus();
    }
    return taken;
  });
}

const COVERED_CARTS: { cart: string; lines: (keyof KebabIds)[]; texts: string[] }[] = [
  { cart: 'an empty cart', lines: [], texts: ['Adisyon boş'] },
  { cart: 'an open cart', lines: ['adana', 'lahmacun'], texts: ['Adana Kebap', 'Lahmacun', '180,00 ₺', '227,30 ₺'] },
];

for (const covered of COVERED_CARTS) {
  test(`"Kilitle" over ${covered.cart}: the lock is opaque, and nothing of the till is seen, reached or read out behind it`, async ({
    page,
    bridge,
    host,
  }) => {
    const [ayse] = await seedStaff(bridge, [{ name: 'Ayşe Yılmaz', pin: '2580', role: 'yonetici' }]);
    await bridge.invoke('pos_staff_login', { staffId: ayse.id, pin: '2580' });
    const ids = await seedKebab(host);
    await openDay(host);
    await openSale(page, bridge);
    for (const line of covered.lines) await tile(page, ids[line]).click();
    const texts = covered.texts.map((text) => cart(page).getByText(text, { exact: true }));
    for (const text of texts) await expect(text.first()).toBeVisible();
    // Before the lock the till is there for the eye, the keyboard and assistive technology.
    const readOut = (names: string[]) => covered.texts.filter((text) => names.some((name) => name.includes(text)));
    expect(readOut(await accessibleNames(page))).toEqual(covered.texts);
    expect(await focusableBehind(page)).toBeGreaterThan(0);

    await page.locator('header').getByRole('button', { name: 'Kilitle' }).click();
    const lock = lockScreen(page);
    await expect(lock.getByText("Ayşe Yılmaz — PIN'inizi girin")).toBeVisible();

    // Opaque by itself, whatever the engine draws of a blur or a filter.
    const layer = await lock.evaluate((el) => {
      const style = getComputedStyle(el);
      return { background: style.backgroundColor, opacity: style.opacity };
    });
    expect(channels(layer.background).alpha).toBe(1);
    expect(layer.opacity).toBe('1');
    // Where the cart's texts sit, the screen shows the lock's colour and nothing else.
    const card = (await lock.locator('.zv-lock-card').boundingBox())!;
    for (const text of texts) {
      for (const place of await text.all()) {
        const box = (await place.boundingBox())!;
        const apart =
          box.x >= card.x + card.width || box.x + box.width <= card.x || box.y >= card.y + card.height || box.y + box.height <= card.y;
        expect(apart, 'the text sits beside the lock card').toBe(true);
        expect(await coloursOver(page, place)).toEqual([channels(layer.background).rgb]);
      }
    }
    await expect.poll(async () => readOut(await accessibleNames(page))).toEqual([]);
    expect(await focusableBehind(page)).toBe(0);

    // Unlocked, the till is back as it was.
    expect((await nextLogin(page, () => page.keyboard.type('2580'))).ok).toBe(true);
    await expect(lock).toHaveCount(0);
    await expect.poll(async () => readOut(await accessibleNames(page))).toEqual(covered.texts);
    expect(await focusableBehind(page)).toBeGreaterThan(0);
  });
}
