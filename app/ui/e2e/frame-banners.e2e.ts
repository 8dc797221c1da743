// Banners come and go with the state of things while a waiter's finger is on its way: every banner of the frame
// (a late counter order, a business-number conflict, a device key that cannot be read, today's print failures,
// an update), the queue's unpaid pay-later orders and the check page's own (a bill out of date, a closed day,
// the table's note) leave every control of the rail and of the page where it was, as they come and as they go.
// A second tap meant for "Teslim Et" lands on "Teslim Et".
import type { Page } from '@playwright/test';
import type { Bridge } from './bridge';
import { callsOf, openDay, queueCard, sell, shot, toast } from './counter-tools';
import { expect, test } from './fixtures';
import { frameStarted, header, stoppedClock } from './frame-tools';
import type { Host } from './host';
import { expectNothingCovered } from './layout-tools';
import { settled } from './page-tools';
import { openedCheck, seedFloor, sentOrder } from './table-tools';

type Places = Record<string, { x: number; y: number }>;

/**
 * Where every control of the rail and the page stands, by a name that outlives a change of its label: a queue
 * card's buttons by the card and their place in it, a sent order's by the order, the rest by what they say,
 * each with its rank among the same. The banners' own buttons are not counted: they are what comes and goes.
 */
async function controlPlaces(page: Page): Promise<Places> {
  return page.evaluate(() => {
    const places: Record<string, { x: number; y: number }> = {};
    const ranks = new Map<string, number>();
    const roots = ['nav[aria-label="Ana menü"]', 'main.zv-frame-page'].map((s) => document.querySelector(s));
    for (const root of roots) {
      for (const el of root?.querySelectorAll<HTMLElement>('button, a[href], input, select, textarea, [role="button"]') ?? []) {
        if (el.closest('.zv-notices')) continue;
        const r = el.getBoundingClientRect();
        if (r.width === 0 || r.height === 0 || getComputedStyle(el).visibility === 'hidden') continue;
        const said = (el.getAttribute('aria-label') || el.getAttribute('title') || el.textContent || el.tagName).replace(/\s+/g, ' ').trim();
        const card = el.closest('[data-queue-no]');
        const order = el.closest('article[aria-label]');
        const name = card
          ? `sıra #${card.getAttribute('data-queue-no')} · ${[...card.querySelectorAll('button, a[href]')].indexOf(el)}`
          : order
            ? `${order.getAttribute('aria-label')} · ${said}`
            : said;
        const rank = ranks.get(name) ?? 0;
        ranks.set(name, rank + 1);
        places[`${name} [${rank}]`] = { x: Math.round(r.left), y: Math.round(r.top) };
      }
    }
    return places;
  });
}

/** Every control seen both times stands where it stood; the names of those that moved, with how far. */
function moved(before: Places, after: Places): string[] {
  return Object.keys(before)
    .filter((k) => k in after && (before[k].x !== after[k].x || before[k].y !== after[k].y))
    .map((k) => `${k}: ${before[k].x},${before[k].y} → ${after[k].x},${after[k].y}`);
}

/** The page takes in what it asked for; the clock moves `ms` first. */
async function run(page: Page, host: Host, ms = 0): Promise<void> {
  if (ms > 0) await page.clock.runFor(ms);
  await settled(page, () => host.log());
  // A frame for what the answers changed to be laid out.
  await page.clock.runFor(50);
}

/** The toasts have gone (their time run out), so that what lies under them shows. */
async function toastsGone(page: Page, host: Host): Promise<void> {
  if ((await page.locator('.zv-toast').count()) > 0) await run(page, host, 10_000);
  await expect(page.locator('.zv-toast')).toHaveCount(0);
}

/** A steered answer stands for every read until the rule is cleared: the page reads more often than once. */
const STEERED = 1000;
const UPDATE = { version: '0.9.3', currentVersion: '0.9.2', notes: null, date: null };
const KEY_LOCKED = { state: { state: 'error', message: 'Cihaz anahtarı okunamadı: anahtarlık kilitli' } };
const KEY_READ = { state: { state: 'idle', message: null } };

/** Sends an agent status until the frame has heard one (the event stream connects on its own time). */
async function agentStatus(page: Page, bridge: Bridge, host: Host, status: unknown, heard: () => Promise<boolean>): Promise<void> {
  await expect
    .poll(async () => {
      await bridge.invoke('plugin:event|emit', { event: 'agent:status-changed', payload: status });
      await run(page, host);
      return heard();
    })
    .toBe(true);
}

interface Banner {
  name: string;
  /** Brings the banner; answers the locator that shows once the toasts have gone. */
  come(): Promise<import('@playwright/test').Locator>;
  go(): Promise<void>;
}

/** The banners of the frame, brought and taken away as the system brings them. */
function frameBanners(page: Page, bridge: Bridge, host: Host): Banner[] {
  // Found also while they wait under a toast, out of reach.
  const conflict = page.getByRole('region', { name: 'İşletme numarası çakışması — satışlar bloke', includeHidden: true });
  const deviceKey = page.getByRole('region', { name: 'Cihaz anahtarı okunamadı', includeHidden: true });
  const failures = header(page).getByRole('button', { name: /fiş basılamadı — dokunun$/ });
  const update = header(page).getByRole('button', { name: 'Güncelleme mevcut' });
  return [
    {
      name: 'business-number conflict',
      async come() {
        await host.answerNext(
          'pos_business_conflict_status',
          [{ device_local_id: 3, name: 'Kebapçı Halil Kadıköy', detected_at: '2026-03-14T09:00:00Z', message: '' }],
          STEERED,
        );
        // The sync indicator's own polling reads the conflicts.
        await run(page, host, 30_000);
        await expect(conflict).toBeAttached();
        return conflict;
      },
      async go() {
        await host.clearRules();
        await run(page, host, 30_000);
        await expect(conflict).toHaveCount(0);
      },
    },
    {
      name: 'device key',
      async come() {
        await agentStatus(page, bridge, host, KEY_LOCKED, async () => (await deviceKey.count()) === 1);
        return deviceKey;
      },
      async go() {
        await agentStatus(page, bridge, host, KEY_READ, async () => (await deviceKey.count()) === 0);
      },
    },
    {
      name: 'print failures',
      async come() {
        await host.answerNext('pos_print_failures_today', 2, STEERED);
        await run(page, host, 20_000);
        await expect(failures).toBeVisible();
        return failures;
      },
      async go() {
        await host.clearRules();
        await run(page, host, 20_000);
        await expect(failures).toHaveCount(0);
      },
    },
    {
      name: 'update',
      async come() {
        await host.answerNext('plugin:updater|check', UPDATE);
        // The hourly check; the clock jumps there rather than running every refresh of the hour.
        await page.clock.fastForward(3_600_000);
        await run(page, host);
        await expect(update).toBeVisible();
        return update;
      },
      async go() {
        await update.click();
        await page.getByRole('dialog', { name: 'Yeni sürüm 0.9.3' }).getByRole('button', { name: 'Sonra' }).click();
        await expect(update).toHaveCount(0);
      },
    },
  ];
}

/** Each banner comes, shows and goes, and no control of the rail or the page moves meanwhile. */
async function expectNothingMovesFor(page: Page, host: Host, banners: Banner[]): Promise<void> {
  for (const banner of banners) {
    await toastsGone(page, host);
    const before = await controlPlaces(page);
    const shown = await banner.come();
    expect(moved(before, await controlPlaces(page)), `${banner.name} came`).toEqual([]);
    await toastsGone(page, host);
    await expect(shown, banner.name).toBeVisible();
    await shot(page, `banner-${new URL(page.url()).pathname.split('/').at(-1)}-${banner.name.replace(/\W+/g, '-')}`);
    expect(moved(before, await controlPlaces(page)), `${banner.name} showing`).toEqual([]);
    await expectNothingCovered(page, `${banner.name} showing`);
    await banner.go();
    expect(moved(before, await controlPlaces(page)), `${banner.name} went`).toEqual([]);
  }
}

test(`the queue: a late order's alarm comes and goes and moves no card, and the second tap meant for "Teslim Et" is "Teslim Et"`, async ({
  page,
  bridge,
  host,
}) => {
  test.setTimeout(120_000);
  await page.setViewportSize({ width: 1100, height: 720 });
  await openDay(host);
  await host.seed.settings({ pos_mode: 'tezgah', notify_enabled: true, notify_minutes: 5, notify_sound: false });
  const chay = [{ name: 'Çay', unit_price: 15 }];
  await sell(bridge, chay, { customer_name: 'Ayşe' });
  await sell(bridge, chay, { payment_method: 'kart' });
  await sell(bridge, chay);
  await bridge.invoke('pos_set_order_status', { orderId: 2, status: 'hazir' });
  await bridge.invoke('pos_set_order_status', { orderId: 3, status: 'teslim' });
  // A minute after the orders: none has waited five minutes yet.
  await stoppedClock(page, new Date(Date.now() + 60_000));
  await page.goto(`${bridge.url}/pos/sira`);
  await frameStarted(host);
  await expect(queueCard(page, 3)).toBeVisible();
  await run(page, host);

  // The alarm comes as the first order passes five minutes of waiting.
  const alarm = page.getByRole('region', { name: 'Bekleyen siparişler', includeHidden: true });
  const before = await controlPlaces(page);
  await page.clock.fastForward(5 * 60_000);
  await run(page, host, 4_100);
  await expect(toast(page, "Sıra #1 5 dk'dır bekliyor — Ayşe")).toBeVisible();
  await expect(alarm).toBeAttached();
  expect(moved(before, await controlPlaces(page)), 'the alarm came').toEqual([]);
  await toastsGone(page, host);
  await expect(alarm).toContainText('1 sipariş 5 dakikadır bekliyor.');
  await shot(page, 'banner-sira-late-order');
  expect(moved(before, await controlPlaces(page)), 'the alarm showing').toEqual([]);
  await expectNothingCovered(page, 'the queue with its alarm');

  // "Hazır" takes the order out of waiting and the alarm away; the next tap on the same spot is "Teslim Et".
  const step = queueCard(page, 1).getByRole('button', { name: 'Hazır', exact: true });
  const spot = (await step.boundingBox())!;
  await step.click();
  await expect(queueCard(page, 1).getByRole('button', { name: 'Teslim Et' })).toBeVisible();
  await run(page, host);
  await expect(alarm).toHaveCount(0);
  expect(moved(before, await controlPlaces(page)), 'the alarm went').toEqual([]);
  await page.mouse.click(spot.x + spot.width / 2, spot.y + spot.height / 2);
  await expect(page.getByRole('dialog')).toHaveCount(0);
  const firstOrder = async () =>
    (await callsOf(host, 'pos_set_order_status')).map((c) => c.args).filter((a) => (a as { orderId: number }).orderId === 1);
  await expect.poll(firstOrder).toEqual([
    { orderId: 1, status: 'hazir' },
    { orderId: 1, status: 'teslim' },
  ]);
  await run(page, host);

  // The unpaid pay-later orders' box, as the queue reads them, and every banner of the frame.
  const unpaid = page.getByRole('region', { name: 'Ödenmemiş tezgah siparişleri' });
  await expectNothingMovesFor(page, host, [
    {
      name: 'unpaid pay-later orders',
      async come() {
        await host.answerNext('pos_unpaid_counter_orders', [{ orderLocalId: 9, orderRef: 'T-9', customerName: 'Ali', total: 47.3 }], STEERED);
        await run(page, host, 4_100);
        await expect(unpaid).toBeVisible();
        return unpaid;
      },
      async go() {
        await host.clearRules();
        await run(page, host, 4_100);
        await expect(unpaid).toHaveCount(0);
      },
    },
    ...frameBanners(page, bridge, host),
  ]);
});

test(`the check page: its own notices and the frame's banners come and go and move no product, line or button`, async ({
  page,
  bridge,
  host,
}) => {
  test.setTimeout(150_000);
  await page.setViewportSize({ width: 1100, height: 720 });
  const floor = await seedFloor(host);
  const check = await openedCheck(bridge, 1);
  const item = (name: string, qty = 1) => ({ menu_item_id: floor.items[name], name, unit_price: 90, qty });
  await sentOrder(bridge, check, [item('Lahmacun', 2), item('Ayran', 2)]);
  await bridge.invoke('pos_print_bill_preview', { sessionId: check });
  await stoppedClock(page, new Date(Date.now() + 60_000));
  await page.goto(`${bridge.url}/pos/${check}`);
  await frameStarted(host);
  await expect(page.getByRole('region', { name: 'Adisyon', exact: true })).toBeVisible();
  await run(page, host);

  const notice = (text: string) => page.getByRole('group', { name: 'Adisyon uyarıları' }).getByText(text);
  const refresh = () => run(page, host, 7_100);
  await expectNothingMovesFor(page, host, [
    {
      // A waiter's handheld adds a round after the bill was printed; the bill printed again puts it right.
      name: 'bill out of date',
      async come() {
        await sentOrder(bridge, check, [item('Çay', 2)]);
        await refresh();
        const stale = notice('Hesap fişi basıldıktan sonra sipariş değişti — fiş güncel değil, yeniden basın.');
        await expect(stale).toBeVisible();
        return stale;
      },
      async go() {
        await bridge.invoke('pos_print_bill_preview', { sessionId: check });
        await refresh();
        await expect(notice('Hesap fişi basıldıktan')).toHaveCount(0);
      },
    },
    {
      name: 'table note',
      async come() {
        await bridge.invoke('pos_set_session_note', { sessionId: check, note: 'Fıstık alerjisi', remindAt: null });
        await refresh();
        await expect(notice('Fıstık alerjisi')).toBeVisible();
        return notice('Fıstık alerjisi');
      },
      async go() {
        await bridge.invoke('pos_set_session_note', { sessionId: check, note: null, remindAt: null });
        await refresh();
        await expect(notice('Fıstık alerjisi')).toHaveCount(0);
      },
    },
    {
      name: 'closed day',
      async come() {
        await host.answerNext('pos_day_current', null, STEERED);
        await run(page, host, 20_000);
        const closed = notice('Gün kapalı — sipariş ve tahsilat için önce günü açın.');
        await expect(closed).toBeVisible();
        return closed;
      },
      async go() {
        await host.clearRules();
        await run(page, host, 20_000);
        await expect(notice('Gün kapalı')).toHaveCount(0);
      },
    },
    ...frameBanners(page, bridge, host),
  ]);

  // Two notices at once: the more pressing shows, the other waits behind a count that opens both.
  await bridge.invoke('pos_set_session_note', { sessionId: check, note: 'Fıstık alerjisi', remindAt: null });
  await sentOrder(bridge, check, [item('Künefe')]);
  await refresh();
  const group = page.getByRole('group', { name: 'Adisyon uyarıları' });
  await expect(group.getByText('Hesap fişi basıldıktan')).toBeVisible();
  await expect(group.getByText('Fıstık alerjisi')).toBeHidden();
  await group.getByRole('button', { name: '1 uyarı daha' }).click();
  await expect(group.getByText('Fıstık alerjisi')).toBeVisible();
  await group.getByRole('button', { name: 'Uyarıları topla' }).click();
  await expect(group.getByText('Fıstık alerjisi')).toBeHidden();
});
