// The status indicators of the frame against the bridge: sync, business-number conflicts, print failures, the
// waiting-queue alarm, agent print failures and the self-update badge; markup from outside shows as text; every
// control is big enough for a finger and reachable by Tab.
import type { Page } from '@playwright/test';
import type { Bridge } from './bridge';
import { expect, test } from './fixtures';
import { frameStarted, header, rail, stoppedClock } from './frame-tools';
import type { Host } from './host';
import { expectTouchTargets, installRecorders, pageRecords, setVisibility, settled } from './page-tools';
import type { CloudStandin } from './standin';

const MARKUP = '<img src=x onerror="document.title=1"><b>Kebap</b>';

function toast(page: Page, text: string) {
  return page.locator('.zv-toast').filter({ hasText: text });
}

async function commandOrder(host: Host, commands: string[]): Promise<string[]> {
  return (await host.log()).map((c) => c.command).filter((c) => commands.includes(c));
}

test('a click on the sync indicator with dead records requeues them before it syncs', async ({ page, bridge, host }) => {
  await host.seed.outbox([{ operation: 'order.create', dead: true }]);
  await page.goto(`${bridge.url}/pos/cari`);
  const indicator = header(page).getByRole('button', { name: 'Senkronizasyon durumu — senkronize etmek için tıkla' });
  await expect(indicator).toHaveText('1 gönderilemedi');
  await expect(indicator).toHaveAttribute('title', /1 kayıt gönderilemedi — tıklayınca yeniden kuyruğa alınır/);

  await indicator.click();
  await expect(toast(page, 'Gönderilemeyen kayıtlar yeniden kuyruğa alındı')).toHaveAttribute('role', 'status');
  await expect(toast(page, 'Gönderilemeyen kayıtlar yeniden kuyruğa alındı')).toHaveAttribute('aria-live', 'polite');
  await expect.poll(() => commandOrder(host, ['pos_outbox_requeue_dead', 'pos_sync_now'])).toEqual([
    'pos_outbox_requeue_dead',
    'pos_sync_now',
  ]);
  // The stand-in cloud address is a closed port: the sync ends offline and says so, assertively.
  const failed = page.locator('.zv-toast[role="alert"]');
  await expect(failed).toHaveAttribute('aria-live', 'assertive');
  await expect(indicator).not.toHaveText('1 gönderilemedi');
});

const SYNC_INDICATOR = 'Senkronizasyon durumu — senkronize etmek için tıkla';

/** Pairs the device with the stand-in through the pairing commands, as the set-up page does; the stand-in approves. */
async function pairWith(bridge: Bridge, cloud: CloudStandin): Promise<void> {
  await bridge.invoke('pos_device_login_start', { host: cloud.url, deviceName: null });
  await expect
    .poll(async () => (await bridge.invoke<{ status: string }>('pos_device_login_poll')).status, 'the pairing granted')
    .toBe('done');
}

/** The sync reads and runs the page asked for after `seq`. */
async function pageSyncCalls(host: Host, seq: number): Promise<string[]> {
  return (await host.log()).filter((c) => c.seq > seq && ['pos_sync_state', 'pos_sync_now'].includes(c.command)).map((c) => c.command);
}

test.describe('paired with the cloud stand-in', () => {
  test.use({ pairWithStandin: true });

  test.describe('a fresh home', () => {
    test.use({ paired: false });

    test('the header shows the first sync after pairing with the page clock standing still', async ({ page, bridge, host, cloud }) => {
      await pairWith(bridge, cloud);
      await stoppedClock(page, new Date());
      await page.goto(`${bridge.url}/pos/cari`);
      await frameStarted(host);
      // The page's clock stands still: no poll runs. The first sync started with the pairing and the page
      // learns how it ended, whether it read the status after the sync or heard it when the sync ended.
      await expect(header(page).getByRole('button', { name: SYNC_INDICATOR })).toHaveText('Senkron');
      expect((await cloud.requests()).some((r) => r.path.startsWith('/api/v1/pos/') && r.auth === 'issued')).toBe(true);
      expect(await pageSyncCalls(host, 0)).not.toContain('pos_sync_now');
    });
  });

  test('paired again while the frame shows: the header follows the sync that ends, with no read of its own', async ({
    page,
    bridge,
    host,
    cloud,
  }) => {
    await stoppedClock(page, new Date());
    await page.goto(`${bridge.url}/pos/cari`);
    await frameStarted(host);
    const indicator = header(page).getByRole('button', { name: SYNC_INDICATOR });
    // The fixture's cloud is a closed port: never synced, or a run that could not reach it.
    await expect(indicator).toHaveText(/^\s*(Çevrimdışı|Bağlantı yok)$/);
    // The event stream connects on its own time: the page has heard an event once it is there.
    const probe = toast(page, 'Yazıcı işi başarısız — dinleniyor');
    await expect
      .poll(async () => {
        await bridge.invoke('plugin:event|emit', { event: 'agent:job-failed', payload: { id: 1, error: 'dinleniyor' } });
        return probe.count();
      })
      .toBe(1);
    await settled(page, () => host.log());
    const before = await host.log();
    const seq = before.length > 0 ? before[before.length - 1].seq : 0;

    await pairWith(bridge, cloud);
    await expect(indicator).toHaveText('Senkron');
    await expect(indicator).toHaveAttribute('title', /^Son senkron: \d{2}\.\d{2}\.\d{4} \d{2}:\d{2}$/);
    // Nothing of the page's own moved it: no read, no sync of its own, and its clock stood still throughout.
    expect(await pageSyncCalls(host, seq)).toEqual([]);
  });
});

test('the business-number conflict banner: markup in a name is text, "Çöz" tells whether it is over', async ({
  page,
  bridge,
  host,
}) => {
  const conflict = { device_local_id: 3, name: MARKUP, detected_at: '2026-03-14T09:00:00Z', message: 'çakışma' };
  await host.answerNext('pos_business_conflict_status', [conflict]);
  await page.goto(`${bridge.url}/pos/cari`);
  const banner = page.getByRole('region', { name: 'İşletme numarası çakışması — satışlar bloke' });
  await expect(banner.getByRole('listitem')).toHaveText(`${MARKUP} (3) · 14.03.2026 12:00'den beri`);
  await expect(banner.locator('img')).toHaveCount(0);

  await host.answerNext('pos_business_conflict_resolve', [conflict]);
  await banner.getByRole('button', { name: 'Çöz' }).click();
  const still = toast(page, 'Çakışma HÂLÂ sürüyor — diğer cihaz yeniden provizyonlanmadıysa devam eder.');
  await expect(still).toBeVisible();
  // The banner stays, under the toast that has the header's band; it shows again once the toast is closed.
  await expect(banner).toBeHidden();
  await still.getByRole('button', { name: 'Bildirimi kapat' }).click();
  await expect(banner).toBeVisible();

  await host.answerNext('pos_business_conflict_resolve', []);
  await banner.getByRole('button', { name: 'Çöz' }).click();
  await expect(toast(page, 'İşletme numarası çakışması çözüldü — satışlar tekrar SERBEST.')).toBeVisible();
  await expect(page.getByRole('region', { name: 'İşletme numarası çakışması — satışlar bloke', includeHidden: true })).toHaveCount(0);
});

test('a conflict the device records shows; "Çöz" without the cloud leaves it in place', async ({
  page,
  bridge,
  host,
}) => {
  await host.seed.businessConflict(7);
  await page.goto(`${bridge.url}/pos/cari`);
  const banner = page.getByRole('region', { name: 'İşletme numarası çakışması — satışlar bloke' });
  await expect(banner.getByRole('listitem')).toContainText("(7) · ");
  await banner.getByRole('button', { name: 'Çöz' }).click();
  const still = toast(page, 'Çakışma HÂLÂ sürüyor — diğer cihaz yeniden provizyonlanmadıysa devam eder.');
  await expect(still).toHaveAttribute('role', 'alert');
  await still.getByRole('button', { name: 'Bildirimi kapat' }).click();
  await expect(banner).toBeVisible();
  expect((await host.log()).filter((c) => c.command === 'pos_business_conflict_resolve')).toHaveLength(1);
});

test('the print-failure chip opens today\'s failures; a failed read shows an empty list', async ({ page, bridge, host }) => {
  await host.seed.printFailures([
    { kind: 'kasa_raporu' },
    { kind: 'order_ticket', label: 'Sıra #12', error: MARKUP, target: 'mutfak' },
  ]);
  await page.goto(`${bridge.url}/pos/cari`);
  const chip = header(page).getByRole('button', { name: '2 fiş basılamadı — dokunun' });
  await expect(chip).toHaveText('2');
  await chip.click();
  const dialog = page.getByRole('dialog', { name: 'Basılamayan Fişler' });
  const rows = dialog.getByRole('listitem');
  await expect(rows).toHaveCount(2);
  // The newest first, with its local time.
  await expect(rows.nth(0)).toContainText(/Mutfak fişi · Sıra #12\s*\d\d\.\d\d\.\d{4} \d\d:\d\d/);
  await expect(rows.nth(0)).toContainText(MARKUP);
  await expect(rows.nth(0)).toContainText('Hedef: mutfak');
  await expect(rows.nth(0).locator('img, b')).toHaveCount(0);
  await expect(rows.nth(1)).toContainText('kasa_raporu');
  await expect(rows.nth(1)).not.toContainText('Hedef:');
  expect((await host.log()).find((c) => c.command === 'pos_print_failures_recent')?.args).toEqual({ limit: 30 });
  await expectTouchTargets(dialog);
  await dialog.getByRole('button', { name: 'Kapat' }).last().click();
  await expect(dialog).toHaveCount(0);

  await host.failNext('pos_print_failures_recent', 'okunamadı');
  await chip.click();
  await expect(dialog.getByText('Başarısız baskı kaydı yok.')).toBeVisible();
});

test('a late counter order raises one toast and one alarm however many refreshes follow', async ({
  page,
  context,
  bridge,
  host,
}) => {
  await installRecorders(context);
  const menu = await host.seed.menu([{ name: 'İçecek', items: [{ name: 'Çay', price: 10 }] }]);
  await host.seed.day({ opened_at: new Date(Date.now() - 3_600_000).toISOString() });
  const item = menu.items[0].id;
  const order = await bridge.invoke<{ queue_no: number }>('pos_create_order_counter', {
    input: {
      payment_method: 'nakit',
      customer_name: MARKUP,
      items: [{ menu_item_id: item, name: 'Çay', qty: 1, unit_price: 10 }],
    },
  });
  // The page's clock runs six minutes ahead of the order: it has waited past the 5 minutes set.
  await stoppedClock(page, new Date(Date.now() + 6 * 60_000));
  await page.goto(`${bridge.url}/pos/cari`);
  await frameStarted(host);

  await page.clock.runFor(15_000);
  const late = toast(page, `Sıra #${order.queue_no} 5 dk'dır bekliyor — ${MARKUP}`);
  await expect(late).toBeVisible();
  await expect(late).toHaveAttribute('role', 'alert');
  // The toast has the header's band first; the alarm waits under it, and shows once the toast is closed.
  const banner = page.getByRole('region', { name: 'Bekleyen siparişler' });
  await expect(banner).toBeHidden();
  await late.getByRole('button', { name: 'Bildirimi kapat' }).click();
  await expect(banner).toContainText('1 sipariş 5 dakikadır bekliyor.');
  await expect(banner.getByRole('link', { name: 'Sıraya git' })).toHaveAttribute('href', '/pos/sira');
  await expect.poll(async () => (await pageRecords(page)).oscillators.length).toBe(4);
  expect((await pageRecords(page)).oscillators[0]).toEqual({ type: 'square', frequency: 1047 });

  await banner.getByRole('button', { name: 'Uyarıyı kapat' }).click();
  const queueReads = async () => (await host.log()).filter((c) => c.command === 'pos_list_queue').length;
  const before = await queueReads();
  await page.clock.runFor(45_000);
  await expect.poll(queueReads).toBeGreaterThanOrEqual(before + 3);
  expect((await pageRecords(page)).oscillators).toHaveLength(4);
  await expect(banner).toHaveCount(0);
});

test('a failed agent print job shows its error as a toast, as text', async ({ page, bridge, host }) => {
  await page.goto(`${bridge.url}/pos/cari`);
  await frameStarted(host);
  const failed = toast(page, `Yazıcı işi başarısız — ${MARKUP}`);
  // The event stream connects on its own time: send until the page has heard it once.
  await expect
    .poll(async () => {
      await bridge.invoke('plugin:event|emit', { event: 'agent:job-failed', payload: { id: 4, error: MARKUP } });
      return failed.count();
    })
    .toBe(1);
  await expect(failed).toHaveAttribute('role', 'alert');
  await expect(page.locator('.zv-toast img')).toHaveCount(0);
});

const UPDATE = { version: '0.9.3', currentVersion: '0.9.2', notes: `${MARKUP}\nyeni menü`, date: null };

test('the update badge, its panel with notes as text, "Sonra" until a later hourly check finds it', async ({
  page,
  bridge,
  host,
}) => {
  await host.answerNext('plugin:updater|check', UPDATE);
  await stoppedClock(page, '2026-03-14T12:00', host);
  await page.goto(`${bridge.url}/pos/cari`);
  const badge = header(page).getByRole('button', { name: 'Güncelleme mevcut' });
  await expect(badge).toHaveText('Güncelleme');
  await expect(badge).toHaveAttribute('title', 'Yeni sürüm mevcut: 0.9.3');

  await badge.click();
  const panel = page.getByRole('dialog', { name: 'Yeni sürüm 0.9.3' });
  await expect(panel.getByRole('heading')).toHaveText('Yeni sürüm 0.9.3');
  await expect(panel.getByText('Yüklü sürüm: 0.9.2')).toBeVisible();
  await expect(panel.getByRole('region', { name: 'Sürüm notları' })).toHaveText(`${MARKUP}\nyeni menü`);
  await expect(panel.locator('img')).toHaveCount(0);
  await expectTouchTargets(panel);
  await panel.getByRole('button', { name: 'Sonra' }).click();
  await expect(badge).toHaveCount(0);

  // Checks answered: one still under way when the hour strikes would make the next one wait for the hour after.
  const checks = async () =>
    (await host.log()).filter((c) => c.command === 'plugin:updater|check' && c.answer !== null).length;
  await expect.poll(checks).toBe(1);
  // The hourly check goes on while the window is hidden; the other refreshes rest meanwhile.
  await setVisibility(page, 'hidden');
  await page.clock.runFor(3_600_000);
  await expect.poll(checks).toBe(2);
  await expect(badge).toHaveCount(0);
  await host.answerNext('plugin:updater|check', UPDATE);
  await page.clock.runFor(3_600_000);
  await expect.poll(checks).toBe(3);
  await setVisibility(page, 'visible');
  await expect(badge).toBeVisible();
});

test('installing an update restarts the program; a refused one shows its error and does not', async ({
  page,
  bridge,
  host,
}) => {
  await host.answerNext('plugin:updater|check', UPDATE);
  await host.failNext('plugin:updater|download_and_install', 'imza doğrulanamadı — güncelleme kurulmadı');
  await page.goto(`${bridge.url}/pos/cari`);
  const badge = header(page).getByRole('button', { name: 'Güncelleme mevcut' });
  await badge.click();
  const panel = page.getByRole('dialog', { name: 'Yeni sürüm 0.9.3' });
  await panel.getByRole('button', { name: 'İndir ve Yeniden Başlat' }).click();
  await expect(panel.getByRole('alert')).toHaveText('imza doğrulanamadı — güncelleme kurulmadı');
  expect((await host.shell()).process).toEqual([]);

  await host.answerNext('plugin:updater|check', UPDATE);
  await host.answerNext('plugin:updater|download_and_install', null);
  await page.keyboard.press('Escape');
  await page.reload();
  await header(page).getByRole('button', { name: 'Güncelleme mevcut' }).click();
  await page.getByRole('dialog', { name: 'Yeni sürüm 0.9.3' }).getByRole('button', { name: 'İndir ve Yeniden Başlat' }).click();
  await expect.poll(async () => (await host.shell()).process).toEqual(['restart']);
});

test('every control of rail, header and banners is at least 44 × 44 px and reachable by Tab', async ({
  page,
  bridge,
  host,
}, testInfo) => {
  const [cashier] = await host.seed.cashiers([{ name: 'Ayşe Yılmaz', pin: '2580', role: 'yonetici' }]);
  await bridge.invoke('pos_staff_login', { staffId: cashier.id, pin: '2580' });
  await host.seed.day({ opened_at: '2026-03-14T08:05:00+03:00' });
  await host.seed.lowStock({ name: 'Ayran', qty_on_hand: 2, low_threshold: 10 });
  await host.seed.outbox([{ operation: 'order.create' }]);
  await host.seed.settings({ restaurant_name: 'Kebapçı Halil' });
  await host.answerNext('pos_business_conflict_status', [
    { device_local_id: 3, name: 'Kebapçı Halil Kadıköy', detected_at: '2026-03-14T09:00:00Z', message: '' },
  ]);
  await host.seed.printFailures([{}, {}, {}]);
  await host.answerNext('plugin:updater|check', UPDATE);
  await stoppedClock(page, '2026-03-14T12:00', host);
  await page.goto(`${bridge.url}/pos/stok`);
  await expect(header(page).getByRole('button', { name: 'Güncelleme mevcut' })).toBeVisible();
  await expect(page.getByRole('region', { name: 'İşletme numarası çakışması — satışlar bloke' })).toBeVisible();
  await expect(header(page).getByRole('link', { name: 'Açık · 08:05' })).toBeVisible();
  await expect(header(page).getByRole('button', { name: '3 fiş basılamadı — dokunun' })).toBeVisible();
  await page.screenshot({ path: testInfo.outputPath('frame.png'), animations: 'disabled' });

  for (const region of [rail(page), header(page), page.locator('.zv-banner')]) await expectTouchTargets(region);

  const controls = await page
    .locator('nav[aria-label="Ana menü"] a, header.zv-header a, header.zv-header button, .zv-banner a, .zv-banner button')
    .evaluateAll((els) => els.map((el) => (el.getAttribute('aria-label') || el.textContent || '').trim()));
  const reached = new Set<string>();
  for (let i = 0; i < controls.length + 5; i++) {
    await page.keyboard.press('Tab');
    reached.add(await page.evaluate(() => {
      const el = document.activeElement as HTMLElement | null;
      return (el?.getAttribute('aria-label') || el?.textContent || '').trim();
    }));
  }
  expect(controls.filter((c) => !reached.has(c))).toEqual([]);
});
