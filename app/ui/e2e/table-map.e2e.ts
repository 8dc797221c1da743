// The table map against the real table commands: its zones and cards, the refresh on the clock only while it
// is seen, the reservations the cloud stand-in lists, the touch rules (closed day, a table open elsewhere, a
// table only QR guests ordered on), a failed opening, the mode guard and the empty plan; with a cloud that never
// answers, the tables held here at once.
import { createServer, type AddressInfo, type Socket } from 'node:net';
import { expectTabReachesAll } from './day-tools';
import { expect, test } from './fixtures';
import { stoppedClock } from './frame-tools';
import { expectTouchTargets, setVisibility } from './page-tools';
import { callsOf, card, commandsAmong, FLOOR_TABLES, openMap, seedFloor, toast } from './table-tools';

const REFRESH = ['pos_sync_now', 'pos_list_tables', 'pos_upcoming_reservations'];
/** The map's first reads: the tables held here at once, and the refresh (a sync, then the same reads). */
const FIRST_READS = ['pos_list_tables', 'pos_upcoming_reservations', ...REFRESH].sort();

/**
 * A cloud on a loopback port that takes every connection and never answers, until `hangUp` drops the
 * connections it holds and every later one as it comes: the requests waiting on it fail at once.
 */
async function silentCloud() {
  const held = new Set<Socket>();
  let hungUp = false;
  const server = createServer((socket) => {
    if (hungUp) {
      socket.destroy();
      return;
    }
    held.add(socket);
    socket.on('close', () => held.delete(socket));
    socket.on('error', () => {});
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}`,
    held: () => held.size,
    hangUp() {
      hungUp = true;
      for (const socket of held) socket.destroy();
    },
    async close() {
      this.hangUp();
      await new Promise<void>((resolve) => server.close(() => resolve()));
    },
  };
}
const MARKUP = '<img src=x onerror="document.title=1"><b>Elif</b> & Co';

test('zones in Turkish order with their open checks, cards with durations, amounts and payments', async ({ page, bridge, host }) => {
  const now = new Date();
  now.setSeconds(0, 0);
  await stoppedClock(page, now);
  const ago = (minutes: number) => new Date(now.getTime() - minutes * 60_000).toISOString();
  await seedFloor(host, {
    tables: [
      { id: 1, table_no: '1', zone: 'Salon', capacity: 4, sort_order: 1 },
      { id: 2, table_no: '2', zone: 'Bahçe', capacity: 2, sort_order: 2 },
      { id: 3, table_no: '3', zone: 'İç Avlu', capacity: 6, sort_order: 3 },
      { id: 4, table_no: '4', zone: 'Çatı', capacity: 0, sort_order: 4, status: 'occupied' },
      { id: 5, table_no: '5', zone: null, label: 'Bar önü', capacity: 2, sort_order: 5 },
      { id: 6, table_no: '6', zone: null, capacity: 2, sort_order: 6 },
    ],
  });
  await host.seed.checks([
    { table_id: 1, opened_at: ago(5) },
    { table_id: 2, opened_at: ago(75) },
    { table_id: 5, opened_at: ago(120) },
  ]);
  // A QR order waits on table 4, which the cloud reports occupied.
  await host.seed.remoteOrders([{ server_id: 901, table_id: 4, items: [{ name_snapshot: 'Ayran', qty: 2, unit_price: 40 }] }]);

  const root = await openMap(page, bridge);
  const chips = root.getByRole('group', { name: 'Bölgeler' }).getByRole('button');
  await expect(chips).toHaveText([/^Tümü\s*3$/, /^Bahçe\s*1$/, /^Çatı\s*$/, /^İç Avlu\s*$/, /^Salon\s*1$/, /^Bölgesiz\s*1$/]);

  await expect(card(page, '1')).toHaveAccessibleName('Masa 1 — Dolu');
  await expect(card(page, '1').locator('.map-dur')).toHaveText('5dk');
  await expect(card(page, '1').locator('.map-dur')).toHaveClass(/map-dur-normal/);
  await expect(card(page, '2').locator('.map-dur')).toHaveText('1s 15dk');
  await expect(card(page, '2').locator('.map-dur')).toHaveClass(/map-dur-warning/);
  await expect(card(page, '2').locator('.map-dur')).toHaveAttribute('title', 'Adisyon 1s 15dk önce açıldı');
  await expect(card(page, '5').locator('.map-dur')).toHaveText('2s');
  await expect(card(page, '5').locator('.map-dur')).toHaveClass(/map-dur-error/);
  await expect(card(page, '5')).toContainText('Bar önü');
  await expect(card(page, '3')).toHaveAccessibleName('Masa 3 — Boş');
  await expect(card(page, '3')).toContainText('6');
  // Occupied only by the QR order: its total in the primary colour, and it opens here.
  await expect(card(page, '4')).toHaveAccessibleName('Masa 4 — Dolu');
  await expect(card(page, '4').locator('.map-remote')).toHaveText('80,00 ₺');

  await chips.filter({ hasText: 'Bölgesiz' }).click();
  await expect(root.getByRole('list', { name: 'Masa listesi' }).getByRole('button')).toHaveText([/^5/, /^6/]);
  await chips.filter({ hasText: 'Tümü' }).click();

  await card(page, '4').click();
  const dialog = page.getByRole('dialog', { name: 'Masa 4' });
  // Capacity 0 asks for two guests.
  await expect(dialog.getByRole('spinbutton', { name: 'Misafir sayısı' })).toHaveValue('2');
  await dialog.getByRole('button', { name: 'Vazgeç' }).click();
  await expect(dialog).toHaveCount(0);

  await expectTouchTargets(root);
  await expectTabReachesAll(page, root);
});

test('a payment shows on its card as paid in part', async ({ page, bridge, host }) => {
  await seedFloor(host);
  const [check] = await host.seed.checks([{ table_id: 1 }]);
  await bridge.invoke('pos_send_order', {
    input: {
      session_id: check,
      items: [{ menu_item_id: null, name: 'Lahmacun', qty: 2, unit_price: 90, modifiers: [], station: 'kitchen' }],
      customer_note: null,
      coupon: null,
    },
    clientRequestId: 'e2e-paid-in-part',
  });
  await bridge.invoke('pos_add_session_payment', {
    sessionId: check,
    method: 'nakit',
    amount: 100,
    mealCardProvider: null,
    txnRef: null,
    slipNo: null,
    last4: null,
    idemUid: 'e2e-part',
  });
  await openMap(page, bridge);
  await expect(card(page, '1').locator('.map-amount')).toHaveText('180,00 ₺');
  await expect(card(page, '1').locator('.map-prepaid')).toHaveText('Kısmi ödendi · 100,00 ₺');
});

test('a sync and two reads every 8 s on the clock, none while hidden, one at once when shown again', async ({ page, bridge, host }) => {
  await stoppedClock(page, new Date());
  await seedFloor(host);
  await openMap(page, bridge);
  await expect.poll(async () => (await commandsAmong(host, REFRESH)).sort()).toEqual(FIRST_READS);

  await host.clearLog();
  await page.clock.runFor(8000);
  await expect.poll(() => commandsAmong(host, REFRESH)).toEqual(REFRESH);
  await page.clock.runFor(8000);
  await expect.poll(() => commandsAmong(host, REFRESH)).toEqual([...REFRESH, ...REFRESH]);

  await setVisibility(page, 'hidden');
  await host.clearLog();
  await page.clock.runFor(30_000);
  // Nothing in flight either: a read that began before hiding has long finished.
  expect(await commandsAmong(host, REFRESH)).toEqual([]);

  await setVisibility(page, 'visible');
  await expect.poll(() => commandsAmong(host, REFRESH)).toEqual(REFRESH);
  await page.clock.runFor(7000);
  expect(await commandsAmong(host, REFRESH)).toEqual(REFRESH);
  await page.clock.runFor(1000);
  await expect.poll(() => commandsAmong(host, REFRESH)).toEqual([...REFRESH, ...REFRESH]);
});

test.describe('with reservations in the cloud', () => {
  test('a reserved table carries its tag, and its opening dialog names the guest as text', async ({ page, bridge, host, cloud }) => {
    await host.seed.config({ apiBase: cloud.url });
    await host.seed.settings({ pos_mode: 'masa' });
    await host.seed.day({ opened_at: new Date().toISOString() });
    // The page reads the time in Istanbul.
    const hhmm = '20:30';
    await cloud.reservations([{ tableId: 3, startsAt: '2030-06-01T20:30:00+03:00', customerName: MARKUP, partySize: 4 }]);

    // The plan comes from the cloud with the first sync: six tables in two zones.
    const root = await openMap(page, bridge);
    await expect(root.getByRole('group', { name: 'Bölgeler' }).getByRole('button')).toHaveText(['Tümü', 'Bahçe', 'Salon']);
    await expect(card(page, '3').getByText(`RSV ${hhmm}`)).toBeVisible();
    await expect(card(page, '4').getByText(/^RSV/)).toHaveCount(0);

    await card(page, '3').click();
    const dialog = page.getByRole('dialog', { name: 'Masa 3' });
    await expect(dialog.getByRole('note')).toHaveText(`Bu masa rezerveli: ${MARKUP} (4 kişi) · ${hhmm}`);
    await expect(dialog.locator('img, b')).toHaveCount(0);
    await expect(dialog.getByRole('spinbutton', { name: 'Misafir sayısı' })).toHaveValue('4');
    expect((await cloud.requests()).some((r) => r.path === '/api/v1/pos/reservations/upcoming')).toBe(true);
  });
});

test('with the day closed a free table is refused, an open one still opens', async ({ page, bridge, host }) => {
  await seedFloor(host, { day: false });
  const [check] = await host.seed.checks([{ table_id: 2 }]);
  const root = await openMap(page, bridge);
  await expect(root.getByText('Gün kapalı — yeni masa açılamaz. Açık masalar görüntülenebilir.')).toBeVisible();

  await card(page, '1').click();
  await expect(toast(page, 'Gün kapalı — masa açmak için önce günü açın (Gün Sonu ekranı).')).toBeVisible();
  await expect(page.getByRole('dialog')).toHaveCount(0);

  await card(page, '2').click();
  await expect(page).toHaveURL(`${bridge.url}/pos/${check}`);
  await page.goBack();
  await root.getByRole('button', { name: 'Günü Aç' }).click();
  await expect(page).toHaveURL(`${bridge.url}/pos/gun`);
});

test('a table open on another terminal is refused and the map reads again', async ({ page, bridge, host }) => {
  await seedFloor(host, { tables: [{ id: 7, table_no: '7', status: 'occupied', capacity: 4 }] });
  await openMap(page, bridge);
  await expect(card(page, '7')).toHaveAccessibleName('Masa 7 — Dolu');
  await expect.poll(async () => (await commandsAmong(host, REFRESH)).sort()).toEqual(FIRST_READS);
  await host.clearLog();
  await card(page, '7').click();
  await expect(toast(page, 'Masa 7 başka bir terminalde/garsonda açık görünüyor — bu cihazdan açılamaz.')).toBeVisible();
  await expect.poll(() => commandsAmong(host, REFRESH)).toEqual(REFRESH);
  await expect(page.getByRole('dialog')).toHaveCount(0);
});

test('opening: a refused open keeps the dialog; the next one goes to the new check', async ({ page, bridge, host }) => {
  await seedFloor(host);
  await openMap(page, bridge);
  await card(page, '1').click();
  const dialog = page.getByRole('dialog', { name: 'Masa 1' });
  const guests = dialog.getByRole('spinbutton', { name: 'Misafir sayısı' });
  await expect(guests).toHaveValue('4');
  await guests.fill('0');
  await expect(dialog.getByRole('button', { name: 'Masayı Aç' })).toBeDisabled();
  await guests.fill('3');

  await host.failNext('pos_open_session', 'masa kilitli: QR ödemesi sürüyor');
  await dialog.getByRole('button', { name: 'Masayı Aç' }).click();
  await expect(toast(page, 'Masa açılamadı: masa kilitli: QR ödemesi sürüyor')).toBeVisible();
  await expect(dialog).toBeVisible();

  await dialog.getByRole('button', { name: 'Masayı Aç' }).click();
  await expect(page).toHaveURL(/\/pos\/\d+$/);
  const [, opened] = await callsOf(host, 'pos_open_session');
  expect(opened.args).toEqual({ tableId: 1, guestCount: 3 });
  const id = (opened.answer as { ok: true; value: { local_id: number } }).value.local_id;
  await expect(page).toHaveURL(`${bridge.url}/pos/${id}`);
});

test('a double tap on "Masayı Aç" opens one check: the button works from the press, the check page comes at once', async ({ page, bridge, host }) => {
  await seedFloor(host);
  await openMap(page, bridge);
  await card(page, '2').click();
  const dialog = page.getByRole('dialog', { name: 'Masa 2' });
  // The button by either of its labels: it reads "Açılıyor…" while it works.
  const open = dialog.getByRole('button', { name: /^(Masayı Aç|Açılıyor…)$/ });
  await host.holdNext('pos_open_session');
  await host.holdNext('pos_get_session');

  // Two presses in one breath, and the frame after them already shows the work.
  const seen = await open.evaluate(
    (button: HTMLButtonElement) =>
      new Promise((resolve) => {
        button.click();
        button.click();
        requestAnimationFrame(() =>
          resolve({ busy: button.getAttribute('aria-busy'), label: button.textContent?.trim(), disabled: button.disabled }),
        );
      }),
  );
  expect(seen).toEqual({ busy: 'true', label: 'Açılıyor…', disabled: true });
  // A finger's double tap on the working button changes nothing.
  const box = (await open.boundingBox())!;
  await page.mouse.dblclick(box.x + box.width / 2, box.y + box.height / 2);
  await expect.poll(async () => (await callsOf(host, 'pos_open_session')).length).toBe(1);
  expect((await callsOf(host, 'pos_open_session'))[0].answer).toBeNull();

  // The answer in, the check page shows the check it carries while the page's own read of it is still held.
  await host.release('pos_open_session');
  // Released before the command had finished, the answer goes through when it comes.
  await expect.poll(async () => (await callsOf(host, 'pos_open_session'))[0].answer).not.toBeNull();
  const [opened] = await callsOf(host, 'pos_open_session');
  const id = (opened.answer as { ok: true; value: { local_id: number } }).value.local_id;
  await expect(page).toHaveURL(`${bridge.url}/pos/${id}`);
  await expect(page.getByRole('heading', { name: 'Masa 2' })).toBeVisible();
  await expect.poll(async () => (await callsOf(host, 'pos_get_session')).map((c) => c.answer)).toEqual([null]);
  await expect(page.getByRole('region', { name: 'Adisyon', exact: true })).toBeVisible();
  await host.release('pos_get_session');
  await expect.poll(async () => (await callsOf(host, 'pos_get_session'))[0].answer).not.toBeNull();

  expect(await callsOf(host, 'pos_open_session')).toHaveLength(1);
  const tables = await bridge.invoke<{ id: number; open_session_id: number | null }[]>('pos_list_tables');
  expect(tables.filter((t) => t.open_session_id !== null).map((t) => [t.id, t.open_session_id])).toEqual([[2, id]]);
});

test('a counter device is sent to /pos; an empty plan offers a reload and the quick sale', async ({ page, bridge, host }) => {
  await page.goto(`${bridge.url}/pos/masalar`);
  await expect(page).toHaveURL(`${bridge.url}/pos`);

  await host.seed.settings({ pos_mode: 'masa' });
  const root = await openMap(page, bridge);
  await expect(root.getByText('Tanımlı masa yok.')).toBeVisible();
  await expect(root.getByRole('button', { name: 'Yenile' })).toHaveCount(2);
  await root.getByRole('button', { name: 'Hızlı Satış' }).click();
  await expect(page).toHaveURL(`${bridge.url}/pos?hizli=1`);
});

test.describe('paired with the stand-in', () => {
  test.use({ pairWithStandin: true });

  test('a sync started elsewhere that stored the tables makes the map read again, before its own refresh', async ({
    page,
    bridge,
    host,
    cloud,
  }) => {
    await host.seed.config({ apiBase: cloud.url });
    await host.seed.settings({ pos_mode: 'masa' });
    await stoppedClock(page, new Date());
    // The map's own first sync answers without running: the device holds no table yet.
    const state = await bridge.invoke('pos_sync_state');
    await page.route('**/invoke/pos_sync_now', (route) => route.fulfill({ json: { ok: true, value: state } }), { times: 1 });
    const root = await openMap(page, bridge);
    await expect(root.getByText('Tanımlı masa yok.')).toBeVisible();
    // The read at once and the one after the map's own sync.
    await expect.poll(async () => (await callsOf(host, 'pos_list_tables')).filter((c) => c.answer !== null).length).toBe(2);
    const reads = (await callsOf(host, 'pos_list_tables')).length;

    // The header's sync, not the map's: it pulls the cloud's six tables, and the map follows at once.
    await page.getByRole('button', { name: 'Senkronizasyon durumu — senkronize etmek için tıkla' }).click();
    await expect(root.getByRole('list', { name: 'Masa listesi' }).getByRole('button')).toHaveCount(6);
    expect((await callsOf(host, 'pos_list_tables')).length).toBe(reads + 1);
    expect(await callsOf(host, 'pos_sync_now')).toHaveLength(1);
  });
});

test.describe('with a cloud that takes the connection and never answers', () => {
  test('the tables held here show while the first sync still waits, and the sync\'s end reads them again', async ({
    page,
    bridge,
    host,
  }) => {
    const cloud = await silentCloud();
    try {
      await seedFloor(host);
      await host.seed.config({ apiBase: cloud.url });
      // No timer of the page's own runs: whatever is read again is read for the sync's end.
      await stoppedClock(page, new Date());
      const root = await openMap(page, bridge);
      const cards = root.getByRole('list', { name: 'Masa listesi' }).getByRole('button');
      await expect(cards).toHaveCount(FLOOR_TABLES.length);
      // The map's sync is still at the cloud, which holds its request.
      await expect.poll(() => cloud.held()).toBeGreaterThan(0);
      const syncs = await callsOf(host, 'pos_sync_now');
      expect(syncs).toHaveLength(1);
      expect(syncs[0].answer).toBeNull();

      // A table stored here meanwhile (as a pull on another path would store it) shows once the sync ends.
      await host.seed.tables([{ id: 6, table_no: '6', capacity: 2, zone: null, sort_order: 6 }]);
      cloud.hangUp();
      await expect.poll(async () => (await callsOf(host, 'pos_sync_now'))[0].answer).not.toBeNull();
      await expect(cards).toHaveCount(FLOOR_TABLES.length + 1);
      await expect(card(page, '6')).toHaveAccessibleName('Masa 6 — Boş');
    } finally {
      await cloud.close();
    }
  });
});
