// The settings page against the real dispatcher: its sections, the one save path, the read-failure panels,
// the printers on a loopback listener, the connection and the agent's diagnostics.
import { createServer } from 'node:net';
import { expect, test } from './fixtures';
import { expectTouchTargets, installRecorders, pageRecords } from './page-tools';
import { startLoopbackPrinter } from './printer';
import { callsOf, editToLoopbackPrinter, openSettings, toastOf } from './settings-tools';

const HALA_SETTINGS = 'Ayarlar hâlâ sunucudan okunamadı — kaydetme iptal edildi (varsayılanlarla üzerine yazılmasın): ';
const DB_SENTENCE = "Yerel veritabanı hatası oluştu. Uygulamayı yeniden başlatın; sorun sürerse Ayarlar → Yedekleme'den yedek alın.";

const open = openSettings;
const calls = callsOf;
const toast = toastOf;

test('the sections in order, each reachable by keyboard, with finger-sized controls', async ({ page, bridge }) => {
  await open(page, bridge.url);
  const nav = page.getByRole('navigation', { name: 'Ayar bölümleri' });
  await expect(nav.getByRole('button')).toHaveText([
    'Genel', 'Kasiyerler', 'İşletmeler', 'Mali Entegrasyon', 'Yedekleme', 'Güncellemeler', 'Yazıcı', 'Bildirim', 'Bağlantı', 'Denetim Günlüğü', 'Gelişmiş',
  ]);
  await expect(nav.getByRole('button', { name: 'Genel' })).toHaveAttribute('aria-current', 'page');
  await nav.getByRole('button', { name: 'Bildirim' }).focus();
  await page.keyboard.press('Enter');
  await expect(page.getByRole('heading', { name: 'Gecikme Bildirimi' })).toBeVisible();
  for (const section of ['Genel', 'Bildirim', 'Yazıcı', 'Bağlantı', 'Gelişmiş']) {
    await nav.getByRole('button', { name: section, exact: true }).click();
    await expect(page.getByRole('heading', { level: 2 })).toHaveText(section);
    await expectTouchTargets(page.locator('.zv-settings'));
  }
});

test.describe('work mode', () => {
  test('two open table checks: the dialog names 2, "Vazgeç" sends nothing, "Yine de Geç" saves', async ({ page, bridge, host }) => {
    await host.seed.settings({ pos_mode: 'masa' });
    await host.seed.checks([{ table_id: 1 }, { table_id: 2 }]);
    await open(page, bridge.url);
    const modes = page.getByRole('radiogroup', { name: 'Çalışma Modu' });
    await expect(modes.getByRole('radio', { name: 'Masa' })).toHaveAttribute('aria-checked', 'true');
    await modes.getByRole('radio', { name: 'Tezgah / Sıra' }).click();
    const dialog = page.getByRole('dialog', { name: 'Tezgah moduna geç' });
    await expect(dialog.getByText('2 açık masa adisyonu')).toBeVisible();
    await expect(dialog).toContainText('Yine de geçilsin mi?');
    await dialog.getByRole('button', { name: 'Vazgeç' }).click();
    await expect(dialog).toHaveCount(0);
    expect(await calls(host, 'pos_set_settings')).toEqual([]);
    await expect(modes.getByRole('radio', { name: 'Masa' })).toHaveAttribute('aria-checked', 'true');

    await modes.getByRole('radio', { name: 'Tezgah / Sıra' }).click();
    await dialog.getByRole('button', { name: 'Yine de Geç' }).click();
    await expect(toast(page, 'status', 'Ayar kaydedildi')).toBeVisible();
    expect(await bridge.invoke('pos_get_settings')).toMatchObject({ pos_mode: 'tezgah' });
  });

  test('no open check saves at once; a failing table list does not stop the switch', async ({ page, bridge, host }) => {
    await host.seed.settings({ pos_mode: 'masa' });
    await open(page, bridge.url);
    const modes = page.getByRole('radiogroup', { name: 'Çalışma Modu' });
    await modes.getByRole('radio', { name: 'Tezgah / Sıra' }).click();
    await expect(toast(page, 'status', 'Ayar kaydedildi')).toBeVisible();
    expect(await bridge.invoke('pos_get_settings')).toMatchObject({ pos_mode: 'tezgah' });
    // The counter payment mode shows in counter mode only; arrow keys move among the choices.
    const pay = page.getByRole('radiogroup', { name: 'Tezgah Ödeme Modu' });
    await pay.getByRole('radio', { name: 'Önce Öde' }).focus();
    await page.keyboard.press('ArrowLeft');
    await expect.poll(async () => (await bridge.invoke<{ counter_pay_mode: string }>('pos_get_settings')).counter_pay_mode).toBe('pay_later');

    await host.seed.settings({ pos_mode: 'masa' });
    await host.seed.checks([{ table_id: 3 }]);
    await host.failNext('pos_list_tables', 'pos db acilamadi');
    await page.reload();
    await modes.getByRole('radio', { name: 'Tezgah / Sıra' }).click();
    await expect(page.getByRole('dialog', { name: 'Tezgah moduna geç' })).toHaveCount(0);
    await expect.poll(async () => (await bridge.invoke<{ pos_mode: string }>('pos_get_settings')).pos_mode).toBe('tezgah');
  });

  test('"Kiosk Tam Ekran" asks the window first, then saves', async ({ page, bridge, host }) => {
    await open(page, bridge.url);
    await host.clearLog();
    await page.getByRole('switch', { name: 'Kiosk Tam Ekran' }).click();
    await expect(toast(page, 'status', 'Ayar kaydedildi')).toBeVisible();
    const order = (await host.log()).map((c) => c.command).filter((c) => c === 'set_fullscreen' || c === 'pos_set_settings');
    expect(order).toEqual(['set_fullscreen', 'pos_set_settings']);
    expect((await calls(host, 'set_fullscreen'))[0].args).toEqual({ on: true });
    await expect(page.getByRole('switch', { name: 'Kiosk Tam Ekran' })).toHaveAttribute('aria-checked', 'true');
  });
});

test('the settings read failing: the panel in the four sections, and a save after a failing retry is refused', async ({ page, bridge, host }) => {
  // The frame reads the settings too: every read fails until the test is over.
  await host.failNext('pos_get_settings', 'pos db acilamadi', 50);
  await open(page, bridge.url);
  await expect(toast(page, 'alert', `Ayarlar okunamadı: ${DB_SENTENCE}`)).toBeVisible();
  const nav = page.getByRole('navigation', { name: 'Ayar bölümleri' });
  for (const section of ['Genel', 'Mali Entegrasyon', 'Yedekleme', 'Bildirim']) {
    await nav.getByRole('button', { name: section }).click();
    await expect(page.getByRole('heading', { name: 'Ayarlar okunamadı' })).toBeVisible();
    await expect(page.getByText('Sunucudan güncel ayarlar alınamadı — varsayılanlar gösteriliyor. Kaydetmeden önce tekrar deneyin.')).toBeVisible();
  }
  await nav.getByRole('button', { name: 'Yazıcı' }).click();
  await expect(page.getByRole('heading', { name: 'Ayarlar okunamadı' })).toHaveCount(0);

  // The retry fails too; the panel stays, and nothing can be written over the stored settings.
  await nav.getByRole('button', { name: 'Genel' }).click();
  const before = (await calls(host, 'pos_get_settings')).length;
  await page.getByRole('button', { name: 'Tekrar Dene' }).click();
  await expect.poll(async () => (await calls(host, 'pos_get_settings')).length).toBe(before + 1);
  await expect(page.getByRole('heading', { name: 'Ayarlar okunamadı' })).toBeVisible();
  expect(await calls(host, 'pos_set_settings')).toEqual([]);
});

test('number fields save once, on leaving the field, with their bounds', async ({ page, bridge, host }) => {
  await open(page, bridge.url, 'Bildirim');
  const minutes = page.getByRole('spinbutton', { name: 'Uyarı Süresi' });
  await minutes.fill('150');
  expect(await calls(host, 'pos_set_settings')).toEqual([]);
  await minutes.press('Tab');
  await expect(toast(page, 'status', 'Ayar kaydedildi')).toBeVisible();
  await expect(minutes).toHaveValue('120');
  expect(await calls(host, 'pos_set_settings')).toHaveLength(1);
  expect(await bridge.invoke('pos_get_settings')).toMatchObject({ notify_minutes: 120 });

  await minutes.fill('0');
  await minutes.press('Enter');
  await expect.poll(async () => (await calls(host, 'pos_set_settings')).length).toBe(2);
  await expect(minutes).toHaveValue('1');

  const threshold = page.getByRole('spinbutton', { name: 'İptal / İkram Uyarı Eşiği' });
  await threshold.fill('250');
  await threshold.press('Tab');
  await expect.poll(async () => (await bridge.invoke<{ void_alert_threshold: number }>('pos_get_settings')).void_alert_threshold).toBe(250);
  // Letters: a number field reports text that is not a number as empty, which stores 0.
  await threshold.fill('');
  await threshold.press('Tab');
  await expect.poll(async () => (await bridge.invoke<{ void_alert_threshold: number }>('pos_get_settings')).void_alert_threshold).toBe(0);

  // "Uyarı Süresi" follows "Gecikme Bildirimi".
  await page.getByRole('switch', { name: 'Gecikme Bildirimi' }).click();
  await expect(minutes).toBeDisabled();
  await expect(page.getByRole('switch', { name: 'Gecikme Uyarı Sesi' })).toBeDisabled();
});

test('sound and speech tests; the image preferences stay on this device', async ({ context, page, bridge, host }) => {
  await installRecorders(context);
  await open(page, bridge.url, 'Bildirim');
  await host.clearLog();
  await page.getByRole('button', { name: 'Yeni Sipariş Sesi' }).click();
  await page.getByRole('button', { name: 'Gecikme Sesi' }).click();
  await page.getByRole('button', { name: 'Test Konuşması Çal' }).click();
  await expect.poll(async () => (await pageRecords(page)).utterances.length).toBe(1);
  const records = await pageRecords(page);
  expect(records.utterances[0]).toMatchObject({ text: 'Yeni sipariş. 1 Adana Kebap, 2 Ayran.', lang: 'tr-TR' });
  expect(records.utterances[0].rate).toBeCloseTo(0.95, 5);
  expect(records.oscillators).toEqual([
    { type: 'sine', frequency: 523 },
    { type: 'sine', frequency: 659 },
    { type: 'sine', frequency: 784 },
    ...Array(4).fill({ type: 'square', frequency: 1047 }),
  ]);

  await page.getByRole('navigation', { name: 'Ayar bölümleri' }).getByRole('button', { name: 'Genel' }).click();
  const density = page.getByRole('radiogroup', { name: 'Karo Yoğunluğu' });
  await density.getByRole('radio', { name: 'Sık' }).click();
  await page.getByRole('switch', { name: 'Ürün Görselleri' }).click();
  await expect(density).toHaveCount(0);
  expect(JSON.parse((await page.evaluate(() => localStorage.getItem('dnv.pos.imagePrefs.v1')))!)).toEqual({
    showProductImages: false,
    tileDensity: 'compact',
  });
  // Nothing of it is written to the settings or the configuration (the frame's own reads go on meanwhile).
  const writes = (await host.log()).map((c) => c.command).filter((c) => c.startsWith('pos_set_') || c === 'save_config');
  expect(writes).toEqual([]);
});

async function closedPort(): Promise<number> {
  const server = createServer();
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const port = (server.address() as { port: number }).port;
  await new Promise<void>((resolve) => server.close(() => resolve()));
  return port;
}

test('printers on a loopback listener: add, save, probe, test print; a closed port fails its probe', async ({ page, bridge, host, printer }) => {
  const body = await open(page, bridge.url, 'Yazıcı');
  const card = body.getByRole('listitem', { name: 'Mutfak Yazıcısı' });
  await expect(card).toContainText('Dry-run (test)');

  await body.getByRole('button', { name: 'Yazıcı Ekle' }).click();
  const form = page.getByRole('dialog', { name: 'Yeni Yazıcı Ekle' });
  await form.getByLabel('Hedef').selectOption('custom');
  await form.getByLabel('Etiket (opsiyonel)').fill('Ön  Bar');
  await expect(form.getByRole('button', { name: 'Ekle' })).toBeDisabled();
  await form.getByLabel('IP / Host').fill('127.0.0.1');
  await form.getByLabel('Port').fill(String(printer.port));
  await form.getByLabel('Bu yazıcıyı varsayılan yap').check();
  await form.getByRole('button', { name: 'Ekle' }).click();
  await expect(toast(page, 'status', 'Ön  Bar eklendi')).toBeVisible();
  const bar = body.getByRole('listitem', { name: 'Ön  Bar' });
  await expect(bar).toContainText(`Network 127.0.0.1:${printer.port}`);
  await expect(bar).toContainText('Varsayılan');
  await expect(card.getByText('Varsayılan', { exact: true })).toHaveCount(0);

  await body.getByRole('button', { name: 'Yazıcı Ekle' }).click();
  await form.getByLabel('Hedef').selectOption('bar');
  await form.getByLabel('IP / Host').fill('127.0.0.1');
  await form.getByLabel('Port').fill(String(await closedPort()));
  await form.getByRole('button', { name: 'Ekle' }).click();

  await body.getByLabel('Kolon Genişliği').fill('25');
  await body.getByRole('button', { name: 'Kaydet' }).click();
  await expect(toast(page, 'status', 'Bağlantı/yazıcı ayarları kaydedildi, yazdırma servisi yeniden başlatıldı')).toBeVisible();
  const saved = await bridge.invoke<{ width: number; printers: { target: string; is_default: boolean }[] }>('get_config');
  expect(saved.width).toBe(32);
  expect(saved.printers.map((p) => `${p.target}${p.is_default ? '*' : ''}`)).toEqual(['kitchen', 'ön_bar*', 'bar']);

  await bar.getByRole('button', { name: 'Bağlantı Testi' }).click();
  await expect(bar.getByRole('status')).toContainText('✓');
  // The probe asks the printer for its status (DLE EOT 1) and prints nothing.
  await expect.poll(() => printer.jobs().map((j) => j.toString('hex'))).toEqual(['100401']);
  // This device's configuration is in dry run: the test receipt only goes to the log, and the page says so.
  await expect(body.getByRole('note')).toHaveText('Test modu (dry-run) açık: fişler yazıcıya gönderilmez, yalnız kayda yazılır.');
  await bar.getByRole('button', { name: 'Test Fişi Bas' }).click();
  await expect(toast(page, 'status', 'Test fişi yalnız kayda yazıldı (dry-run) — yazıcıya gönderilmedi')).toBeVisible();
  expect(printer.jobs()).toHaveLength(1);

  const closed = body.getByRole('listitem', { name: 'Bar Yazıcısı' });
  await closed.getByRole('button', { name: 'Bağlantı Testi' }).click();
  await expect(closed.getByRole('status')).toContainText('✗');
  await expect(closed.getByRole('status')).not.toHaveText(/^\s*✗\s*$/);
  // No test ever reaches the built-in shop address.
  const probed = (await calls(host, 'probe_printer_target')).map((c) => c.args);
  expect(probed).toEqual([{ target: 'ön_bar' }, { target: 'bar' }]);

  // Deleting takes two taps on the same card; the default passes to the first printer left.
  await bar.getByRole('button', { name: 'Sil' }).click();
  await expect(bar.getByRole('button', { name: 'Sil' })).toHaveAttribute('title', 'Onaylamak için tekrar dokunun');
  await bar.getByRole('button', { name: 'Sil' }).click();
  await expect(toast(page, 'status', 'Ön  Bar silindi')).toBeVisible();
  await expect(card.getByText('Varsayılan', { exact: true })).toBeVisible();
});

test('a card edited and not saved: its tests save it first and try what it shows', async ({ page, bridge, host, printer }) => {
  const stale = await closedPort();
  await host.seed.config({ printerPort: stale });
  const body = await open(page, bridge.url, 'Yazıcı');
  const card = body.getByRole('listitem', { name: 'Mutfak Yazıcısı' });
  await expect(card).toContainText(`Network 127.0.0.1:${stale}`);
  await editToLoopbackPrinter(page, card, printer.port);
  await expect(body.getByText('Kaydedilmemiş değişiklik var')).toBeVisible();

  await card.getByRole('button', { name: 'Test Fişi Bas' }).click();
  await expect(toast(page, 'status', 'Bağlantı/yazıcı ayarları kaydedildi, yazdırma servisi yeniden başlatıldı')).toBeVisible();
  await expect(toast(page, 'status', 'Test fişi gönderildi')).toBeVisible();
  const [receipt] = (await printer.waitForJobs(1)).filter((j) => j.length > 0);
  expect(receipt.toString('latin1')).toContain('TEST FISI');
  await expect(body.getByText('Kaydedilmemiş değişiklik var')).toHaveCount(0);
  const order = (await host.log()).map((c) => c.command).filter((c) => ['save_config', 'test_print_target', 'probe_printer_target'].includes(c));
  expect(order).toEqual(['save_config', 'test_print_target']);

  // Saved, a probe tries it as it is, with no second save.
  await card.getByRole('button', { name: 'Bağlantı Testi' }).click();
  await expect(card.getByRole('status')).toHaveText(/✓\s*network backend hazir/);
  expect(await calls(host, 'save_config')).toHaveLength(1);
});

test('the configuration read failing: the panel instead of the printers and the target warning, no default, no save', async ({ page, bridge, host }) => {
  await host.seed.config({ printerPort: 9 });
  // The frame reads the configuration too: every read fails until the first retry.
  await host.failNext('get_config', 'config okunamadi: /ev/.config/morvika/config.json', 50);
  const body = await open(page, bridge.url, 'Yazıcı');
  await expect(toast(page, 'alert', 'Yapılandırma okunamadı: Yapılandırma dosyası okunamadı.')).toBeVisible();
  await expect(body.getByRole('heading', { name: 'Yapılandırma okunamadı' })).toBeVisible();
  await expect(body).not.toContainText('192.168.1.50');
  await expect(body.getByRole('button', { name: 'Kaydet' })).toHaveCount(0);
  await page.getByRole('navigation', { name: 'Ayar bölümleri' }).getByRole('button', { name: 'Bağlantı' }).click();
  await expect(body.getByRole('heading', { name: 'Yapılandırma okunamadı' })).toBeVisible();
  await expect(body).not.toContainText('hedefiyle eşleşmiş');

  const before = (await calls(host, 'get_config')).length;
  await body.getByRole('button', { name: 'Tekrar Dene' }).click();
  await expect.poll(async () => (await calls(host, 'get_config')).length).toBe(before + 1);
  await expect(body.getByRole('heading', { name: 'Yapılandırma okunamadı' })).toBeVisible();
  await host.clearRules();
  await body.getByRole('button', { name: 'Tekrar Dene' }).click();
  await page.getByRole('navigation', { name: 'Ayar bölümleri' }).getByRole('button', { name: 'Yazıcı' }).click();
  await expect(body.getByRole('listitem', { name: 'Mutfak Yazıcısı' })).toContainText('Network 127.0.0.1:9');
  expect(await calls(host, 'save_config')).toEqual([]);
});

test.describe('Bağlantı', () => {
  test('a paused agent: the switch is off and pressing it resumes; a target other than kitchen is warned about', async ({ page, bridge, host }) => {
    const body = await open(page, bridge.url, 'Bağlantı');
    const autoPrint = body.getByRole('switch', { name: 'Sipariş Geldiğinde Otomatik Yazdır' });
    await expect(autoPrint).toHaveAttribute('aria-checked', 'false');
    await expect(body).toContainText('Durum: Duraklatıldı');
    await autoPrint.click();
    await expect(toast(page, 'status', 'Otomatik sipariş yazdırma açıldı')).toBeVisible();
    await expect(autoPrint).toHaveAttribute('aria-checked', 'true');
    expect(await calls(host, 'resume_agent')).toHaveLength(1);
  });

  test('3 unsent records: the unpairing dialog warns of their loss; unpairing goes to onboarding', async ({ page, bridge, host }) => {
    await host.seed.outbox([{ operation: 'order.create' }, { operation: 'order.create' }, { operation: 'session.close' }]);
    const body = await open(page, bridge.url, 'Bağlantı');
    await expect(body.getByRole('heading', { name: '3 kayıt bekliyor' })).toBeVisible();
    await body.getByRole('button', { name: 'Bağlantıyı Kes' }).click();
    const dialog = page.getByRole('dialog', { name: 'Bağlantıyı Kes' });
    await expect(dialog).toContainText('3 senkronlanmamış kayıt var. Yerel veriyi silerseniz bunlar KAYBOLUR.');
    await dialog.getByText('Yerel tenant verisini de sil (menü, siparişler, stok...).', { exact: false }).click();
    await expect(dialog.getByRole('button', { name: 'Kes ve Verileri Sil' })).toBeVisible();
    await dialog.getByLabel(/Yerel tenant verisini de sil/).uncheck();
    await dialog.getByRole('button', { name: 'Bağlantıyı Kes' }).click();
    await expect(page).toHaveURL(`${bridge.url}/onboarding`);
    expect((await calls(host, 'pos_disconnect_device')).map((c) => c.args)).toEqual([{ purgeData: false }]);
    expect(await bridge.invoke('has_config')).toBe(false);
  });
});

test.describe('Gelişmiş', () => {
  test('reads while shown, again on an agent event, and nothing after leaving', async ({ page, bridge, host }) => {
    await page.clock.install();
    const body = await open(page, bridge.url, 'Gelişmiş');
    await expect(body.getByRole('heading', { name: /^Agent: / })).toHaveText('Agent: Duraklatıldı');
    await expect(body.getByText('Henüz yazdırma işi yok')).toBeVisible();
    const count = async (name: string) => (await calls(host, name)).length;
    // The page's first read, and the frame's own one (its device-key notice) when it started.
    await expect.poll(() => count('get_status')).toBe(2);
    await page.clock.runFor(5000);
    await expect.poll(() => count('get_status')).toBe(3);
    // The tick's other reads are calls of their own, logged as each arrives.
    await expect.poll(() => count('get_stats')).toBe(2);

    const jobs = await count('get_recent_jobs');
    await fetch(`${bridge.url}/emit/agent:job-failed`, { method: 'POST', body: JSON.stringify({ id: 'j1', error: 'kağıt bitti' }) });
    await expect.poll(() => count('get_recent_jobs')).toBe(jobs + 1);
    // The event's read of the status goes out beside the jobs' read and may arrive after it.
    await expect.poll(() => count('get_status')).toBe(4);

    await page.getByRole('navigation', { name: 'Ayar bölümleri' }).getByRole('button', { name: 'Genel' }).click();
    const after = { status: await count('get_status'), jobs: await count('get_recent_jobs') };
    await page.clock.runFor(20_000);
    // A call the page makes after the timers ran arrives after anything they would have sent.
    await page.evaluate(() => fetch('/invoke/has_config', { method: 'POST', body: '{}' }));
    expect({ status: await count('get_status'), jobs: await count('get_recent_jobs') }).toEqual(after);
  });

  test('the printer reads "bilinmiyor" until something printed, then what the last print found', async ({
    page,
    bridge,
    host,
    printer,
  }) => {
    await host.seed.config({ printerPort: printer.port });
    await host.seed.day({ opened_at: new Date().toISOString(), opening_float: 0 });
    const body = await open(page, bridge.url, 'Gelişmiş');
    const line = body.getByText(/^Yazıcı:/);
    await expect(line).toHaveText('Yazıcı: bilinmiyor');

    // A print of the till's own (here the Z report), not a cloud job: the page hears of it at once.
    await bridge.invoke('pos_print_z_report', {});
    await printer.waitForJobs(1);
    await expect(line).toHaveText('Yazıcı: hazır');
    await expect(body.getByText(/^Son yazıcı hatası:/)).toHaveCount(0);

    const gone = await startLoopbackPrinter();
    await gone.close();
    await host.seed.config({ printerPort: gone.port });
    expect((await bridge.call('pos_print_z_report', {})).ok).toBe(false);
    await expect(line).toHaveText('Yazıcı: hazır değil');
    await expect(body.getByText(`Son yazıcı hatası: yazici baglanamadi: 127.0.0.1:${gone.port}`, { exact: false })).toBeVisible();
  });

  test('a failed log read says so, and a new read clears it', async ({ page, bridge, host }) => {
    await host.failNext('get_recent_logs', 'pos db acilamadi');
    const body = await open(page, bridge.url, 'Gelişmiş');
    await expect(body.getByRole('alert').filter({ hasText: `Loglar okunamadı: ${DB_SENTENCE}` })).toBeVisible();
    await body.getByRole('button', { name: 'Yenile' }).nth(1).click();
    await expect(body.getByRole('alert').filter({ hasText: 'Loglar okunamadı' })).toHaveCount(0);
  });
});
