// Every page of the rail, whole and usable at the three window sizes (1024 × 768, the main window's 1100 × 720,
// 1366 × 768) with a busy day on it: nothing floats over a control (a toast shown on each page included), no
// page runs out sideways; the check page shows its six new lines whole and its sent orders, a line's note opens
// in sight with whole lines around it, its header keeps its actions together; a counter sale tells its queue number and leaves nothing to
// undo; the refund dialog keeps its amount and its button in sight and starts on the way the check was paid;
// a toast over the lock screen or a dialog covers none of their controls. MORVIKA_SHOTS=<dir> keeps a
// screenshot of every page at every size.
import type { Locator, Page } from '@playwright/test';
import type { Bridge } from './bridge';
import { callsOf, cartLines, closeCheck, openedCheck, seedFloor, sentOrder, tile, toast, type Floor } from './table-tools';
import { expect, test } from './fixtures';
import { rail } from './frame-tools';
import type { Host } from './host';
import { coveredControls, expectNothingCovered, wholeInSight, WINDOW_SIZES } from './layout-tools';
import { shot } from './counter-tools';
import { gotoFramePage, settled } from './page-tools';

const PRINTER_FAILURE = 'Mutfak yazıcısına 192.168.1.50:9100 adresinden ulaşılamadı: bağlantı zaman aşımına uğradı, kabloyu ve gücü kontrol edin.';

interface Service {
  floor: Floor;
  check: number;
}

/** A table restaurant mid-service: a manager at the till, a check with two rounds sent and six new lines in its cart. */
async function seedService(page: Page, bridge: Bridge, host: Host): Promise<Service> {
  const floor = await seedFloor(host);
  const [manager] = await host.seed.cashiers([{ name: 'Ayşe Demir', pin: '2580', role: 'yonetici' }]);
  await bridge.invoke('pos_staff_login', { staffId: manager.id, pin: '2580' });
  await host.seed.printFailures([{ label: 'Mutfak' }]);
  await host.seed.lowStock({ name: 'Ayran', qty_on_hand: 2, low_threshold: 10 });
  await host.seed.arAccounts([{ name: 'Ahmet Yılmaz', debits: 2, debit_amount: 150 }]);
  await host.seed.sale({ payment_method: 'kart', items: [{ name: 'Lahmacun', unit_price: 90, qty: 2 }] });
  const check = await openedCheck(bridge, 1);
  const item = (name: string, qty = 1) => ({ menu_item_id: floor.items[name], name, unit_price: 90, qty });
  await sentOrder(bridge, check, [item('Lahmacun', 2), item('Ayran', 2)]);
  await sentOrder(bridge, check, [item('Künefe'), item('Çay', 4)]);
  const names = ['Lahmacun', 'Adana Kebap', 'Künefe', 'Ayran', 'Çay', 'Lahmacun'];
  const lines = names.map((name, i) => ({
    temp_id: `t${i}`,
    menu_item_id: floor.items[name],
    name,
    qty: 1,
    unit_price: 90,
    modifiers: [],
    station: 'kitchen',
    line_note: i === names.length - 1 ? 'acısız' : null,
  }));
  // Once per context: a page that empties its cart keeps it empty on the next load.
  await page.context().addInitScript(
    ([key, cart]) => {
      if (sessionStorage.getItem('layout-seeded')) return;
      sessionStorage.setItem('layout-seeded', '1');
      localStorage.setItem(key, cart);
      localStorage.setItem('dnv.counter.local', JSON.stringify(JSON.parse(cart).slice(0, 3)));
    },
    [`dnv.cart.local.${check}`, JSON.stringify(lines)],
  );
  return { floor, check };
}

/** The page at `path`, started, with every answer it asked for taken in. */
async function visit(page: Page, bridge: Bridge, host: Host, path: string): Promise<void> {
  await gotoFramePage(page, `${bridge.url}${path}`);
  await page.locator('#zv-boot-splash').waitFor({ state: 'detached' });
  await expect(page.locator('main h1').first()).toBeVisible();
  await settled(page, () => host.log());
}

/**
 * Two failure toasts, one of them long, as a printer that fails reports them on any page: a stack and its count.
 * The event stream connects on its own time: each is sent until the page has shown it.
 */
async function raiseToasts(page: Page, bridge: Bridge): Promise<void> {
  for (const error of ['kâğıt bitti', PRINTER_FAILURE]) {
    const shown = toast(page, `Yazıcı işi başarısız — ${error}`);
    await expect
      .poll(async () => {
        await bridge.invoke('plugin:event|emit', { event: 'agent:job-failed', payload: { id: 7, error } });
        return shown.count();
      })
      .toBe(1);
  }
  await expect(page.getByRole('button', { name: /^\d+ bildirim daha$/ })).toBeVisible();
}

/**
 * How much of each line is in sight, inside the window and every box that clips it: whole, part or out. Read
 * once the lines have stopped moving (the same places over three animation frames), so that a box still
 * scrolling is not judged half way.
 */
async function sightOf(lines: Locator): Promise<string[]> {
  return lines.evaluateAll(
    (all) =>
      new Promise<string[]>((resolve) => {
        const framesRun = /\[native code\]/.test(String(requestAnimationFrame));
        const look = () =>
          all.map((el) => {
            const r = el.getBoundingClientRect();
            let top = 0;
            let bottom = innerHeight;
            for (let up = el.parentElement; up; up = up.parentElement) {
              const style = getComputedStyle(up);
              if (style.overflowX === 'visible' && style.overflowY === 'visible') continue;
              const box = up.getBoundingClientRect();
              top = Math.max(top, box.top);
              bottom = Math.min(bottom, box.bottom);
            }
            const seen = Math.min(r.bottom, bottom) - Math.max(r.top, top);
            return { sight: seen >= r.height - 0.5 ? 'whole' : seen > 0.5 ? 'part' : 'out', place: [r.top, r.bottom, top, bottom] };
          });
        let last = '';
        let still = 0;
        const frame = () => {
          const now = look();
          const place = JSON.stringify(now.map((l) => l.place));
          still = place === last ? still + 1 : 0;
          last = place;
          if (!framesRun || still >= 2) resolve(now.map((l) => l.sight));
          else requestAnimationFrame(frame);
        };
        frame();
      }),
  );
}

/** Boxes that scroll sideways although nothing on the page is meant to: the document and the page area. */
async function sidewaysOverflow(page: Page): Promise<string[]> {
  return page.evaluate(() =>
    [document.scrollingElement, document.querySelector('main.zv-frame-page')]
      .filter((el): el is Element => !!el && el.scrollWidth > el.clientWidth + 1)
      .map((el) => `${el.tagName.toLowerCase()} ${el.scrollWidth} > ${el.clientWidth}`),
  );
}

for (const size of WINDOW_SIZES) {
  const at = `${size.width}×${size.height}`;

  test(`${at}: on every page of the rail no toast, floating button or panel covers a control, and nothing runs out sideways`, async ({
    page,
    bridge,
    host,
  }) => {
    test.setTimeout(180_000);
    await page.setViewportSize(size);
    const { check } = await seedService(page, bridge, host);

    // The check page first (its cart is then on the way out of the counter sale's), then the rail's pages as
    // staff reach them, by the rail, and the quick sale last: its cart would hold a later way out.
    await visit(page, bridge, host, `/pos/${check}`);
    const links = rail(page).getByRole('link');
    const routes = await links.evaluateAll((all) => all.map((a) => new URL((a as HTMLAnchorElement).href).pathname));
    expect(routes).toContain('/pos/ayarlar');

    for (const path of [`/pos/${check}`, ...routes, '/pos?hizli=1']) {
      if (routes.includes(path)) {
        await links.nth(routes.indexOf(path)).click();
        await expect(page).toHaveURL(`${bridge.url}${path}`);
        await expect(page.locator('main h1').first()).toBeVisible();
        await settled(page, () => host.log());
      } else if (path !== `/pos/${check}`) {
        await visit(page, bridge, host, path);
      }
      await raiseToasts(page, bridge);
      await shot(page, `${at}${path.replace(/[/?=]/g, '_')}`);
      await expectNothingCovered(page, `${path} at ${at}`);
      expect(await sidewaysOverflow(page), `${path} at ${at}`).toEqual([]);
    }
  });
}

test('1100×720: the check page shows its six new lines whole and keeps its sent orders, a note field and its header in sight', async ({
  page,
  bridge,
  host,
}) => {
  await page.setViewportSize({ width: 1100, height: 720 });
  const { check } = await seedService(page, bridge, host);
  await visit(page, bridge, host, `/pos/${check}`);

  const lines = cartLines(page);
  await expect(lines).toHaveCount(6);
  await expect.poll(() => sightOf(lines), 'every new line whole in sight').toEqual(Array(6).fill('whole'));

  // The sent orders scroll in a box of their own, down to the last one.
  const sent = page.getByRole('region', { name: 'Adisyon', exact: true });
  await expect(sent.getByRole('heading', { name: 'Adisyon' })).toBeVisible();
  const last = sent.getByRole('article').last().getByRole('listitem').last();
  await expect(last).toContainText('Çay');
  await last.scrollIntoViewIfNeeded();
  await expect.poll(() => wholeInSight(last), 'the last sent line scrolled into sight').toBe(true);

  // The last line's note field opens in sight, with the focus in it.
  await lines.last().locator('.zv-line-text').click();
  await lines.last().getByRole('button', { name: 'Not' }).click();
  const note = page.getByRole('textbox', { name: 'Satır notu' });
  await expect(note).toBeFocused();
  await expect.poll(() => wholeInSight(note)).toBe(true);
  // The line with its note field and whole lines above it; none cut in half.
  const sight = await sightOf(lines);
  expect(sight.at(-1)).toBe('whole');
  expect(sight.filter((s) => s === 'whole').length, sight.join(' ')).toBeGreaterThanOrEqual(3);
  expect(sight, 'no line cut in half').not.toContain('part');
  await expectNothingCovered(page, 'the check page with a note open');
});

for (const size of WINDOW_SIZES) {
  test(`${size.width}×${size.height}: the check page's actions and sync chip stay on one row`, async ({ page, bridge, host }) => {
    await page.setViewportSize(size);
    const { check } = await seedService(page, bridge, host);
    await visit(page, bridge, host, `/pos/${check}`);
    const head = page.locator('.cp-head');
    const rowOf = async (name: string | RegExp) => {
      const box = (await head.getByRole('button', { name }).boundingBox())!;
      return Math.round(box.y + box.height / 2);
    };
    // Each against "Detay", read together and again until the header has taken its final shape.
    const rows = async () => {
      const [detay, kayba, sync] = await Promise.all([rowOf('Detay'), rowOf('Kayba Yaz'), rowOf(/senkron/i)]);
      return { 'Kayba Yaz': kayba - detay, senkron: sync - detay };
    };
    await expect.poll(rows).toEqual({ 'Kayba Yaz': 0, senkron: 0 });
  });
}

test('1100×720: a counter sale tells its queue number in sight and leaves nothing to undo', async ({ page, bridge, host }) => {
  await page.setViewportSize({ width: 1100, height: 720 });
  await host.seed.settings({ pos_mode: 'tezgah' });
  await host.seed.day({ opened_at: new Date(Date.now() - 3_600_000).toISOString(), opening_float: 500 });
  const { items } = await host.seed.menu([{ name: 'Izgaralar', station: 'kitchen', items: [{ name: 'Lahmacun', price: 90 }, { name: 'Ayran', price: 40 }] }]);
  await visit(page, bridge, host, '/pos');
  await tile(page, items[0].id).click();
  await tile(page, items[1].id).click();
  const cart = page.getByRole('region', { name: 'Adisyon' });
  await expect(cart.getByRole('listitem')).toHaveCount(2);
  await expectNothingCovered(page, 'the counter sale with its quick-sale button');

  await page.getByRole('button', { name: 'HIZLI NAKİT SATIŞ' }).click();
  const done = toast(page, 'Sıra No: 1 — fiş basıldı, sıraya alındı.');
  await expect(done).toBeVisible();
  await expect.poll(() => wholeInSight(done)).toBe(true);
  await expect(cart.getByText('Adisyon boş')).toBeVisible();
  await expect(cart.getByRole('button', { name: 'GERİ AL' })).toHaveCount(0);
  await expect(cart).not.toContainText('temizlendi');
  expect(await callsOf(host, 'pos_create_order_counter')).toHaveLength(1);
  await expectNothingCovered(page, 'the counter sale after a sale');
});

for (const size of WINDOW_SIZES.filter((s) => s.height === 768)) {
  test(`${size.width}×${size.height}: the refund dialog of a closed card check starts on card and keeps its amount and button in sight`, async ({
    page,
    bridge,
    host,
  }) => {
    await page.setViewportSize(size);
    const floor = await seedFloor(host);
    const check = await openedCheck(bridge, 2);
    await sentOrder(bridge, check, [
      { menu_item_id: floor.items['Adana Kebap'], name: 'Adana Kebap', unit_price: 320, qty: 2 },
      { menu_item_id: floor.items['Ayran'], name: 'Ayran', unit_price: 40, qty: 3 },
      { menu_item_id: floor.items['Künefe'], name: 'Künefe', unit_price: 140 },
    ]);
    await closeCheck(bridge, check, 'kart');
    await visit(page, bridge, host, `/pos/${check}`);

    await page.getByRole('button', { name: 'İade (para iadesi)' }).click();
    const dialog = page.getByRole('dialog', { name: /İade$/ });
    await expect(dialog.getByRole('radio', { name: 'Kart' })).toHaveAttribute('aria-checked', 'true');
    await dialog.getByRole('tab', { name: 'Kalem Seç' }).click();
    await dialog.getByPlaceholder('örn. müşteri şikayeti, yanlış ürün').fill('yanlış ürün');
    await dialog.getByRole('button', { name: 'Artır' }).first().click();
    const amount = dialog.getByTestId('refund-amount');
    await expect(amount).toHaveText('320,00 ₺');
    await expect.poll(() => wholeInSight(amount), 'the amount in sight').toBe(true);
    const confirm = dialog.getByRole('button', { name: 'İadeyi Onayla' });
    await expect(confirm).toBeEnabled();
    await expect.poll(() => wholeInSight(confirm), 'the confirm button in sight').toBe(true);

    // A refusal's toast stands above the dialog, readable, over none of its controls.
    await host.failNext('pos_refund_order', 'POS_ERR:REFUND_TOO_LARGE:iade tutarı kalan tutarı aşıyor');
    await confirm.click();
    const refused = toast(page, 'İade işlenemedi: ');
    await expect(refused).toBeVisible();
    await expect(dialog).toBeVisible();
    // What lies topmost at the toast's middle, asked in one look at the page until the layout has settled.
    const topmost = () =>
      refused.evaluate((el) => {
        const r = el.getBoundingClientRect();
        return document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2)?.closest('.zv-toast') != null;
      });
    await expect.poll(topmost, 'the toast is on top of the dialog').toBe(true);
    await expectNothingCovered(page, 'the refund dialog with a toast');
  });
}

test('1100×720: a toast after a wrong PIN covers neither the lock card nor its PIN pad', async ({ page, bridge, host }) => {
  await page.setViewportSize({ width: 1100, height: 720 });
  await seedFloor(host);
  await host.seed.cashiers([{ name: 'Ayşe Demir', pin: '2580', role: 'yonetici' }]);
  await page.goto(`${bridge.url}/pos/masalar`);
  const lock = page.getByRole('dialog', { name: 'Kasiyer PIN kilidi' });
  await expect(lock).toBeVisible();
  for (const digit of '1111') await lock.getByRole('button', { name: digit, exact: true }).click();
  await expect(page.locator('.zv-toast[role="alert"]')).toBeVisible();
  expect(await coveredControls(page)).toEqual([]);
});
