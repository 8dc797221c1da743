// The kitchen display at "/pos/mutfak" in table service: orders sent from a check (through the commands the
// check page uses) and orders placed elsewhere (from the cloud stand-in) on the board, started and marked ready
// through the kitchen commands, the chimes on Playwright's clock, the station filter, the states kept over a
// reload, and an order the cloud does not know yet changed on this screen only. Counter sales stay off it.
import type { Page } from '@playwright/test';
import { expect, test } from './fixtures';
import { callsOf, cart, MARKUP, openDay, openQueue, openSale, queueCard, seedKebab, sendTableOrder, shot, syncedServerId, tile, toast } from './counter-tools';
import { expectTabReachesAll } from './day-tools';
import { stoppedClock } from './frame-tools';
import type { Host } from './host';
import { expectTouchTargets, gotoFramePage, installRecorders, pageRecords } from './page-tools';

const board = (page: Page) => page.locator('.kds');
const card = (page: Page, key: string) => page.locator(`.k-card[data-key="${key}"]`);
const readyRow = (page: Page, key: string) => page.locator(`.k-ready li[data-key="${key}"]`);

async function openBoard(page: Page, url: string): Promise<void> {
  await gotoFramePage(page, `${url}/pos/mutfak`);
  await expect(page.getByRole('heading', { name: 'Mutfak', exact: true })).toBeVisible();
}

/** A table service device with an open day. */
async function masa(host: Host): Promise<void> {
  await host.seed.settings({ pos_mode: 'masa' });
  await openDay(host);
}

const chimes = async (page: Page) => (await pageRecords(page)).oscillators.filter((o) => o.frequency === 523).length;

test.describe('with the cloud stand-in', () => {
  test('end to end in "masa": an order sent from a check is started and marked ready; a quick sale goes to the queue, never to the board', async ({
    page,
    bridge,
    host,
    cloud,
  }) => {
    await masa(host);
    await host.seed.config({ apiBase: cloud.url });
    const ids = await seedKebab(host);
    await bridge.invoke('pos_sync_now');
    const session = await bridge.invoke<{ local_id: number }>('pos_open_session', { tableId: 3, guestCount: 2 });
    const order = await sendTableOrder(bridge, session.local_id, [
      { name: 'Adana Kebap', unit_price: 180, menu_item_id: ids.adana, station: 'kitchen' },
      { name: 'Ayran', unit_price: 25, qty: 2, menu_item_id: ids.ayran, station: 'bar', line_note: 'buzlu' },
    ]);
    const serverId = await syncedServerId(bridge, session.local_id, order.local_id);

    await openSale(page, bridge, '?hizli=1');
    await tile(page, ids.lahmacun).click();
    await page.getByRole('button', { name: 'HIZLI NAKİT SATIŞ' }).click();
    await expect(toast(page, 'Sıra No: 1 — fiş basıldı, sıraya alındı.')).toBeVisible();
    await expect(cart(page).getByText('Adisyon boş')).toBeVisible();
    await openQueue(page, bridge);
    await expect(queueCard(page, 1)).toContainText('#1');

    await openBoard(page, bridge.url);
    const tableCard = card(page, `local:${order.local_id}`);
    await expect(tableCard.getByText('Masa 3', { exact: true })).toBeVisible();
    await expect(tableCard).toContainText('Adana Kebap');
    await expect(tableCard).toContainText('! buzlu');
    await expect(page.locator('.k-card')).toHaveCount(1);
    await expect(page.getByText('1 bekleyen')).toBeVisible();
    await shot(page, 'kitchen-01-board');

    await tableCard.getByRole('button', { name: 'Başla' }).click();
    await expect(tableCard.getByText('HAZIRLANIYOR')).toBeVisible();
    await tableCard.getByRole('button', { name: 'Hazır' }).click();
    await expect(readyRow(page, `local:${order.local_id}`)).toContainText('Masa 3');
    await expect(page.getByRole('heading', { name: 'Hazırlandı (1)' })).toBeVisible();
    await expect(tableCard).toHaveCount(0);
    // The board moves a card at the tap, before the answer: the calls are waited for.
    await expect
      .poll(async () => (await callsOf(host, 'pos_kds_set_prepping')).map((c) => c.args))
      .toEqual([{ orderServerId: serverId, currentStatus: 'confirmed' }]);
    await expect.poll(async () => (await callsOf(host, 'pos_kds_set_prepared')).map((c) => c.args)).toEqual([{ orderServerId: serverId, prepared: true }]);
    // The stand-in now holds the order as ready: the board's next read agrees.
    await page.getByRole('button', { name: 'Yenile' }).click();
    await expect(readyRow(page, `local:${order.local_id}`)).toBeVisible();
  });

  test('orders from elsewhere: literal names, the other terminal’s without buttons, a waiter’s marked ready; a refused start is undone; the states survive a reload; the station filter', async ({
    page,
    bridge,
    host,
    cloud,
  }) => {
    await masa(host);
    await host.seed.config({ apiBase: cloud.url });
    await bridge.invoke('pos_sync_now');
    const session = await bridge.invoke<{ local_id: number }>('pos_open_session', { tableId: 2, guestCount: 4 });
    const own = await sendTableOrder(bridge, session.local_id, [{ name: 'Lahmacun', unit_price: 47.3, station: 'kitchen' }]);
    // Orders from elsewhere are placed for the table's check as the cloud knows it.
    let checkId: number | null = null;
    await expect
      .poll(async () => {
        await bridge.invoke('pos_sync_now');
        checkId = (await bridge.invoke<{ server_id: number | null }>('pos_get_session', { sessionId: session.local_id })).server_id;
        return checkId;
      })
      .not.toBeNull();
    const now = new Date().toISOString();
    const remote = (id: number, source: string, items: Record<string, unknown>[], note: string | null = null) => ({
      id,
      table_id: 2,
      session_id: checkId,
      session_status: 'open',
      order_no: id - 9000,
      status: 'confirmed',
      source,
      total: 60,
      customer_note: note,
      created_at: now,
      kds_prepared: false,
      items,
    });
    await cloud.remoteOrders([
      remote(9041, 'garson', [{ name_snapshot: MARKUP, qty: 2, unit_price: 30, line_total: 60, station: 'kitchen', line_note: '<i>acısız</i>', modifiers: [{ name: '<b>Ekstra</b>' }] }], '<script>not</script>'),
      remote(9042, 'pos', [{ name_snapshot: 'Künefe', qty: 1, unit_price: 90, line_total: 90, station: 'dessert' }]),
    ]);
    await bridge.invoke('pos_sync_now');
    await openBoard(page, bridge.url);

    const waiter = card(page, 'remote:9041');
    await expect(waiter).toContainText(MARKUP);
    await expect(waiter).toContainText('! <i>acısız</i>');
    await expect(waiter).toContainText('<b>Ekstra</b>');
    await expect(waiter).toContainText('Not: <script>not</script>');
    await expect(waiter.locator('b, i, script')).toHaveCount(0);
    await expect(waiter.getByText('Garson')).toBeVisible();
    const other = card(page, 'remote:9042');
    await expect(other.getByText('Diğer Kasa')).toBeVisible();
    await expect(other.getByText('Bu sipariş başka bir kasadan — yalnız o kasadan hazır işaretlenebilir.')).toBeVisible();
    await expect(other.getByRole('button')).toHaveCount(0);
    await expectTouchTargets(board(page));
    await expectTabReachesAll(page, board(page));
    await shot(page, 'kitchen-02-remote');

    const ownCard = card(page, `local:${own.local_id}`);
    await syncedServerId(bridge, session.local_id, own.local_id);
    // The board learns the order's cloud number from a read answered after the sync.
    const tableReads = async () =>
      (await host.log()).filter((c) => c.command === 'pos_list_tables' && c.answer !== null).length;
    const readsBefore = await tableReads();
    await page.getByRole('button', { name: 'Yenile' }).click();
    await expect.poll(tableReads).toBeGreaterThan(readsBefore);
    await expect(page.getByRole('button', { name: 'Yenile' })).toBeEnabled();
    await host.failNext('pos_kds_set_prepping', "Mutfak 'başla' onayı reddedildi (409 Conflict)");
    await ownCard.getByRole('button', { name: 'Başla' }).click();
    await expect(toast(page, "Mutfak 'başla' onayı reddedildi (409 Conflict)")).toBeVisible();
    await expect(ownCard.getByRole('button', { name: 'Başla' })).toBeVisible();
    await expect(ownCard.getByText('HAZIRLANIYOR')).toHaveCount(0);

    await waiter.getByRole('button', { name: 'Hazır' }).click();
    await expect(readyRow(page, 'remote:9041')).toContainText('(Garson)');
    await expect.poll(async () => (await callsOf(host, 'pos_kds_set_remote_prepared')).map((c) => c.args)).toEqual([{ orderId: 9041, prepared: true }]);
    await expect(readyRow(page, 'remote:9042')).toHaveCount(0);

    // The cloud's answer is missing after the reload: the board starts from what it kept.
    await bridge.invoke('pos_sync_now');
    await host.failNext('pos_kds_prepared_ids', 'timed out', 5);
    await page.reload();
    await expect(readyRow(page, 'remote:9041')).toBeVisible();
    expect(await page.evaluate(() => localStorage.getItem('pos.kds.remoteAcked.v1'))).toBe('[9041]');

    await expect(page.getByRole('tablist', { name: 'İstasyon:' })).toBeVisible();
    await page.getByRole('tab', { name: 'Tatlı' }).click();
    await expect(page.locator('.k-card')).toHaveCount(1);
    await expect(other).toBeVisible();
    await page.reload();
    await expect(page.getByRole('tab', { name: 'Tatlı' })).toHaveAttribute('aria-selected', 'true');
    await page.evaluate(() => localStorage.setItem('pos.kds.stationFilter.v1', 'grill'));
    await page.reload();
    await expect(page.getByText('"grill" istasyonunda bekleyen sipariş yok')).toBeVisible();
    await expect(page.getByText('3 sipariş panoda ama başka istasyona ait.')).toBeVisible();
    await page.getByRole('button', { name: 'Tümünü Göster' }).click();
    await expect(page.locator('.k-card')).toHaveCount(2);
  });
});

test('chimes: none on the first look, once for a new order, every 30 s while one is urgent', async ({ page, bridge, host, context }) => {
  await installRecorders(context);
  await page.clock.install();
  await masa(host);
  const [sessionId] = await host.seed.checks([{ table_id: 5, table_no: '5' }]);
  await sendTableOrder(bridge, sessionId, [{ name: 'Mercimek Çorbası', unit_price: 60 }]);
  await openBoard(page, bridge.url);
  await expect(page.locator('.k-card')).toHaveCount(1);
  await page.clock.runFor(4500);
  expect(await chimes(page)).toBe(0);

  await sendTableOrder(bridge, sessionId, [{ name: 'İskender', unit_price: 260 }]);
  await page.clock.runFor(4500);
  await expect(page.locator('.k-card')).toHaveCount(2);
  await expect.poll(() => chimes(page)).toBe(1);
  await page.clock.runFor(8500);
  expect(await chimes(page)).toBe(1);

  await page.clock.fastForward(10 * 60_000);
  await expect(page.getByText('ACİL').first()).toBeVisible();
  await expect.poll(() => chimes(page)).toBe(2);
  await page.clock.runFor(28_000);
  expect(await chimes(page)).toBe(2);
  await page.clock.runFor(2500);
  await expect.poll(() => chimes(page)).toBe(3);
  await shot(page, 'kitchen-03-urgent');
});

test('an order the cloud does not know yet changes on this screen only; ten orders make two pages', async ({ page, bridge, host }) => {
  await masa(host);
  const [sessionId] = await host.seed.checks([{ table_id: 7, table_no: '7' }]);
  const orders = [];
  for (let n = 1; n <= 10; n++) orders.push(await sendTableOrder(bridge, sessionId, [{ name: `Pide ${n}`, unit_price: 100 }]));
  await openBoard(page, bridge.url);
  await expect(page.getByText('10 bekleyen · Sayfa 1/2')).toBeVisible();
  await expect(page.locator('.k-card')).toHaveCount(9);
  await expect(page.getByRole('button', { name: 'Önceki sayfa' })).toBeDisabled();
  await page.getByRole('button', { name: 'Sonraki sayfa' }).click();
  await expect(page.getByText('10 bekleyen · Sayfa 2/2')).toBeVisible();
  await expect(page.locator('.k-card')).toHaveCount(1);

  const last = card(page, `local:${orders[9].local_id}`);
  await last.getByRole('button', { name: 'Başla' }).click();
  await expect(last.getByText('HAZIRLANIYOR')).toBeVisible();
  await last.getByRole('button', { name: 'Hazır' }).click();
  await expect(page.getByText(/Sayfa \d\/2/)).toHaveCount(0);
  await expect(page.locator('.k-card')).toHaveCount(9);
  await expect(readyRow(page, `local:${orders[9].local_id}`)).toBeVisible();
  const kitchenCalls = (await host.log()).filter((c) => c.command.startsWith('pos_kds_set'));
  expect(kitchenCalls).toEqual([]);
});

test('"tezgah" has no kitchen display; a first failed read offers a retry', async ({ page, bridge, host }) => {
  await openDay(host);
  await page.goto(`${bridge.url}/pos/mutfak`);
  await expect(page).toHaveURL(/\/pos$/);
  await host.seed.settings({ pos_mode: 'masa' });
  await host.failNext('pos_list_tables', 'database is locked');
  // The board reads itself again every 4 s: with the clock standing still the failed first read stays on
  // screen until "Tekrar Dene", however slowly the page comes up.
  await stoppedClock(page, new Date());
  await openBoard(page, bridge.url);
  await expect(page.getByText('Mutfak panosu yüklenemedi')).toBeVisible();
  await page.getByRole('button', { name: 'Tekrar Dene' }).click();
  await expect(page.getByText('Bekleyen sipariş yok')).toBeVisible();
  await expect(page.getByText('Masa, QR veya garson siparişi geldiğinde burada görünür.')).toBeVisible();
});
