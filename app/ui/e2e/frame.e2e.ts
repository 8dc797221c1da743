// The application frame of the real bundle against the bridge: where start-up sends the device, the rail and
// header per mode, cashier and day, the visible-only refreshes, the idle lock, F11 and the route guard.
import type { Page } from '@playwright/test';
import { rmSync } from 'node:fs';
import type { Bridge } from './bridge';
import { expect, test } from './fixtures';
import { frameStarted, header, rail, stoppedClock } from './frame-tools';
import type { Host } from './host';
import { istanbulTime, setVisibility, settled } from './page-tools';

async function railLabels(page: Page): Promise<string[]> {
  return (await rail(page).locator('.zv-rail-label').allInnerTexts()).map((t) => t.trim());
}

async function commandsSince(host: Host, seq: number): Promise<string[]> {
  return (await host.log()).filter((c) => c.seq > seq).map((c) => c.command);
}

async function lastSeq(host: Host): Promise<number> {
  const log = await host.log();
  return log.length > 0 ? log[log.length - 1].seq : 0;
}

async function loginCashier(bridge: Bridge, host: Host, name: string, extra: Record<string, unknown> = {}) {
  const [cashier] = await host.seed.cashiers([{ name, pin: '2580', role: 'kasiyer', ...extra }]);
  await bridge.invoke('pos_staff_login', { staffId: cashier.id, pin: '2580' });
  return cashier;
}

test('the root sends a device in table mode to the table map, and the rail follows the mode', async ({ page, bridge, host }) => {
  await host.seed.settings({ pos_mode: 'masa' });
  await page.goto(`${bridge.url}/`);
  await expect(page).toHaveURL(`${bridge.url}/pos/masalar`);
  await expect(rail(page).getByRole('link', { name: 'Masalar' })).toHaveAttribute('aria-current', 'page');
  await expect.poll(() => railLabels(page)).toEqual([
    'Masalar', 'Mutfak', 'Ürünler', 'Stok', 'Personel', 'Bedelsiz', 'Cari', 'Gider', 'Sıra', 'Gün', 'Rapor', 'Ayarlar',
  ]);
  await expect(header(page).getByText('Masa', { exact: true })).toHaveAttribute('title', 'Masa modu (masa-oturum akışı)');

  await host.seed.settings({ pos_mode: 'tezgah' });
  await page.goto(`${bridge.url}/pos/stok/sayim`);
  await expect(header(page).getByText('Tezgah', { exact: true })).toBeVisible();
  await expect.poll(() => railLabels(page)).toEqual([
    'Yeni Sipariş', 'Ürünler', 'Stok', 'Personel', 'Bedelsiz', 'Cari', 'Gider', 'Sıra', 'Gün', 'Rapor', 'Ayarlar',
  ]);
  await expect(rail(page).getByRole('link', { name: 'Stok' })).toHaveAttribute('aria-current', 'page');
  await expect(rail(page).getByRole('link', { name: 'Yeni Sipariş' })).not.toHaveAttribute('aria-current', 'page');
});

test('a cashier barred from reports sees no Gider, Gün and Rapor; the header names the cashier and locks', async ({
  page,
  bridge,
  host,
}) => {
  await host.seed.lowStock({ name: 'Ayran', qty_on_hand: 2, low_threshold: 10 });
  await loginCashier(bridge, host, 'ilker', { can_reports: false });
  await page.goto(`${bridge.url}/pos/cari`);
  await expect(header(page).getByTitle('Aktif kasiyer: ilker')).toContainText('ilker');
  await expect.poll(() => railLabels(page)).toEqual(['Yeni Sipariş', 'Ürünler', 'Stok', 'Personel', 'Bedelsiz', 'Cari', 'Sıra', 'Ayarlar']);
  await expect(rail(page).getByTitle('1 kalem düşük stokta')).toHaveText('1');
  const avatar = rail(page).locator('.zv-rail-avatar');
  await expect(avatar).toHaveText('İL');
  await expect(avatar).toHaveAttribute('title', 'ilker · Yönetici');

  await header(page).getByRole('button', { name: 'Kilitle' }).click();
  await expect(page.getByRole('dialog', { name: 'Kasiyer PIN kilidi' })).toBeVisible();
  // The lock is up at the press; the system hears of it a moment later.
  await expect.poll(() => bridge.invoke('pos_staff_active')).toBeNull();
});

test('device capabilities: no stock, no discounts, no reports', async ({ page, bridge, host }) => {
  await host.seed.lowStock({ name: 'Ayran', qty_on_hand: 2, low_threshold: 10 });
  const flags = { cap_reports: false, cap_stock: false, cap_menu_edit: true, cap_discount: false, cap_void: true, cap_multi_staff: true };
  await host.seed.capabilities(flags);
  await stoppedClock(page, '2026-03-14T12:00');
  await page.goto(`${bridge.url}/pos/cari`);
  await frameStarted(host);
  await expect.poll(() => railLabels(page)).toEqual(['Yeni Sipariş', 'Ürünler', 'Cari', 'Sıra', 'Ayarlar']);
  await expect(header(page).getByRole('link', { name: 'Kapalı' })).toHaveAttribute('href', '/pos');
  await page.clock.runFor(60_000);
  // Without stock on the device its low-stock count is 0 and never asked for.
  expect((await host.log()).filter((c) => c.command === 'pos_stock_low')).toEqual([]);
});

test('a day opened before midnight turns into "Dün Açık" after it', async ({ page, bridge, host }) => {
  await host.seed.day({ opened_at: '2026-03-13T23:40:00+03:00' });
  await stoppedClock(page, '2026-03-13T23:55', host);
  await page.goto(`${bridge.url}/pos/gun`);
  const day = header(page).getByRole('link', { name: 'Açık · 23:40' });
  await expect(day).toHaveAttribute('title', 'Gün açık — açılış 23:40');
  await expect(day).toHaveAttribute('href', '/pos/gun');

  // Past midnight in Istanbul, on the page's clock and the system's alike.
  await host.setClock(istanbulTime('2026-03-14T00:15').toISOString());
  await page.clock.runFor(20 * 60_000);
  const yesterday = header(page).getByRole('link', { name: 'Dün Açık' });
  await expect(yesterday).toHaveAttribute('title', 'Dünkü gün hâlâ açık — kapatın (gün-sonu kasa mutabakatı için)');
});

test('the idle lock: none at 4:59, a touch starts it over, locked at 5:00', async ({ page, bridge, host }) => {
  await host.seed.settings({ idle_lock_minutes: 5 });
  await loginCashier(bridge, host, 'Ayşe');
  await stoppedClock(page, '2026-03-14T12:00');
  await page.goto(`${bridge.url}/pos/cari`);
  await expect(header(page).getByTitle('Aktif kasiyer: Ayşe')).toBeVisible();
  await frameStarted(host);
  const lock = page.getByRole('dialog', { name: 'Kasiyer PIN kilidi' });

  await page.clock.runFor(4 * 60_000 + 59_000);
  await expect(lock).toHaveCount(0);
  await page.mouse.click(700, 500);
  await page.clock.runFor(4 * 60_000 + 59_000);
  await expect(lock).toHaveCount(0);
  expect(await bridge.invoke('pos_staff_active')).toMatchObject({ name: 'Ayşe' });
  await page.clock.runFor(1_000);
  await expect(lock).toBeVisible();
  await expect.poll(() => bridge.invoke('pos_staff_active')).toBeNull();
});

test('with idle_lock_minutes 0 the screen never locks by itself', async ({ page, bridge, host }) => {
  await loginCashier(bridge, host, 'Ayşe');
  await stoppedClock(page, '2026-03-14T12:00');
  await page.goto(`${bridge.url}/pos/cari`);
  await expect(header(page).getByTitle('Aktif kasiyer: Ayşe')).toBeVisible();
  // The idle timer runs whether or not the window shows; hidden, the refreshes rest meanwhile.
  await setVisibility(page, 'hidden');
  await page.clock.runFor(60 * 60_000);
  await setVisibility(page, 'visible');
  await expect(page.getByRole('dialog', { name: 'Kasiyer PIN kilidi' })).toHaveCount(0);
  expect(await bridge.invoke('pos_staff_active')).toMatchObject({ name: 'Ayşe' });
});

const REFRESHES = ['pos_get_capabilities', 'pos_stock_low', 'pos_print_failures_today', 'pos_day_current', 'pos_list_queue'];

test('hidden, no refresh for a minute; shown again, the refreshes run at once', async ({ page, bridge, host }) => {
  await stoppedClock(page, '2026-03-14T12:00');
  // An address no page answers: the frame around the error page, so every read is the frame's own.
  await page.goto(`${bridge.url}/pos/bos/sayfa`);
  await frameStarted(host);
  await page.clock.runFor(30_000);
  // Every refresh of those 30 s has come back before the window hides.
  await expect.poll(async () => (await commandsSince(host, 0)).includes('pos_list_queue')).toBe(true);
  await settled(page, () => host.log());

  await setVisibility(page, 'hidden');
  const hiddenAt = await lastSeq(host);
  await page.clock.runFor(60_000);
  expect((await commandsSince(host, hiddenAt)).filter((c) => REFRESHES.includes(c) || c === 'pos_sync_state')).toEqual([]);

  await setVisibility(page, 'visible');
  // The capabilities read shares a load still under way, which on a busy machine the one before the window hid
  // can be: it is asked at the latest with its next interval.
  const atOnce = REFRESHES.filter((c) => c !== 'pos_get_capabilities');
  await expect
    .poll(async () => (await commandsSince(host, hiddenAt)).filter((c) => atOnce.includes(c)).sort())
    .toEqual([...atOnce].sort());
  await page.clock.runFor(20_000);
  await expect.poll(async () => (await commandsSince(host, hiddenAt)).includes('pos_get_capabilities')).toBe(true);
});

test('a failed day read is tried once more 5 s later', async ({ page, bridge, host }) => {
  await host.failNext('pos_day_current', 'veritabanı meşgul');
  await stoppedClock(page, '2026-03-14T12:00');
  await page.goto(`${bridge.url}/pos/cari`);
  await frameStarted(host);
  const dayReads = async () => (await host.log()).filter((c) => c.command === 'pos_day_current').length;
  await expect.poll(dayReads).toBe(1);
  await expect(header(page).getByRole('link', { name: 'Kapalı' })).toHaveCount(0);

  await page.clock.runFor(4_999);
  expect(await dayReads()).toBe(1);
  await page.clock.runFor(1);
  await expect.poll(dayReads).toBe(2);
  await expect(header(page).getByRole('link', { name: 'Kapalı' })).toHaveAttribute('title', 'Gün kapalı — satış için günü açın');
  await page.clock.runFor(14_000);
  expect(await dayReads()).toBe(2);
});

test('F11 turns full screen off and on again', async ({ page, bridge, host }) => {
  await page.goto(`${bridge.url}/pos/cari`);
  await frameStarted(host);
  await host.clearShell();
  await page.keyboard.press('F11');
  await expect.poll(async () => (await host.shell()).window_calls).toEqual(['is_fullscreen main', 'set_fullscreen false main']);
  await page.keyboard.press('F11');
  await expect
    .poll(async () => (await host.shell()).window_calls)
    .toEqual(['is_fullscreen main', 'set_fullscreen false main', 'is_fullscreen main', 'set_fullscreen true main']);
});

test('start-up: ready after the pairing check, then settings, the label and the capabilities; kiosk mode on', async ({
  page,
  bridge,
  host,
}) => {
  await host.seed.settings({ kiosk_fullscreen: true });
  await host.answerNext('get_config', { target: 'kitchen', printer: { type: 'dry_run' } });
  await page.goto(`${bridge.url}/pos/cari`);
  await frameStarted(host);
  await expect(rail(page).getByRole('img', { name: 'Zelvano Morvika' })).toHaveAttribute('title', 'Zelvano Morvika · Mutfak');
  await expect.poll(async () => (await host.shell()).window_calls).toContain('set_fullscreen true main');
  // The calls that went out before the full screen's may still be arriving.
  const named = ['has_config', 'close_splashscreen', 'pos_get_settings', 'get_config', 'pos_get_capabilities', 'pos_day_current', 'set_fullscreen'];
  await expect.poll(async () => (await host.log()).map((c) => c.command)).toEqual(expect.arrayContaining(named));
  const log = await host.log();
  // What waits for what; calls sent without waiting (the ready call, the label's read) may arrive in any order.
  const at = (cmd: string) => log.findIndex((c) => c.command === cmd);
  for (const [before, after] of [
    ['has_config', 'close_splashscreen'],
    ['has_config', 'pos_get_settings'],
    ['pos_get_settings', 'get_config'],
    ['pos_get_settings', 'pos_get_capabilities'],
    ['pos_get_capabilities', 'pos_day_current'],
    ['pos_get_capabilities', 'set_fullscreen'],
  ]) {
    expect(at(before), `${before} before ${after} in ${log.map((c) => c.command)}`).toBeGreaterThanOrEqual(0);
    expect(at(after), `${before} before ${after} in ${log.map((c) => c.command)}`).toBeGreaterThan(at(before));
  }
});

test.describe('without a pairing', () => {
  test('a failed pairing check sends the device to onboarding', async ({ page, bridge, host }) => {
    await host.failNext('has_config', 'yapılandırma okunamadı');
    await page.goto(`${bridge.url}/pos/cari`);
    await expect(page).toHaveURL(`${bridge.url}/onboarding`);
    await expect(rail(page)).toHaveCount(0);
  });

  test('after unpairing, the next change of route goes to onboarding', async ({ page, bridge, host }) => {
    await page.clock.install();
    await page.goto(`${bridge.url}/pos/cari`);
    await frameStarted(host);
    rmSync(`${bridge.home}/.config/morvika/config.json`);
    expect(await bridge.invoke('has_config')).toBe(false);
    // Past the moment for which the start-up's pairing answer is shared.
    await page.clock.fastForward(1_000);
    await rail(page).getByRole('link', { name: 'Ayarlar' }).click();
    await expect(page).toHaveURL(`${bridge.url}/onboarding`);
  });
});

test('failed settings: the counter entry shows, no mode badge, no kiosk mode, no queue alarm', async ({ page, bridge, host }) => {
  await host.seed.settings({ pos_mode: 'masa', kiosk_fullscreen: true });
  await host.failNext('pos_get_settings', 'ayarlar okunamadı');
  await stoppedClock(page, '2026-03-14T12:00');
  await page.goto(`${bridge.url}/pos/cari`);
  await frameStarted(host);
  await expect(rail(page).getByRole('link', { name: 'Yeni Sipariş' })).toBeVisible();
  await expect(rail(page).getByRole('link', { name: 'Masalar' })).toHaveCount(0);
  await expect(header(page).locator('.zv-mode')).toHaveCount(0);
  expect((await host.shell()).window_calls).not.toContain('set_fullscreen true main');
  // No settings, no queue alarm: the waiting queue is not read.
  await page.clock.runFor(60_000);
  expect((await host.log()).filter((c) => c.command === 'pos_list_queue')).toEqual([]);
});

test('settings read again through "Tekrar Dene" reach the frame at once: the mode badge and the rail of the mode', async ({
  page,
  bridge,
  host,
}) => {
  await host.seed.settings({ pos_mode: 'masa' });
  // The frame's read and the settings page's both fail.
  await host.failNext('pos_get_settings', 'ayarlar okunamadı', 50);
  await page.goto(`${bridge.url}/pos/ayarlar`);
  const failed = page.getByRole('alert').filter({ has: page.getByRole('heading', { name: 'Ayarlar okunamadı' }) });
  await expect(failed).toBeVisible();
  await expect(rail(page).getByRole('link', { name: 'Yeni Sipariş' })).toBeVisible();
  await expect(header(page).locator('.zv-mode')).toHaveCount(0);

  await host.clearRules();
  await failed.getByRole('button', { name: 'Tekrar Dene' }).click();
  await expect(page.getByRole('heading', { name: 'Ayarlar okunamadı' })).toHaveCount(0);
  // Still on the settings page: the frame has taken the settings the page read.
  await expect(header(page).getByText('Masa', { exact: true })).toHaveAttribute('title', 'Masa modu (masa-oturum akışı)');
  await expect(rail(page).getByRole('link', { name: 'Masalar' })).toBeVisible();
  await expect(rail(page).getByRole('link', { name: 'Yeni Sipariş' })).toHaveCount(0);
  await expect(page).toHaveURL(`${bridge.url}/pos/ayarlar`);
});
