// The set-up wizard of a fresh device against the cloud stand-in and the real dispatcher: pairing (approve,
// deny, expire, passing failures, cancel), the printer, the mode, the first manager and the summary.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from '@playwright/test';
import { expect, test } from './fixtures';
import { expectTouchTargets, readGrantedPairing } from './page-tools';
import { editToLoopbackPrinter, managerLoggedIn, openSettings } from './settings-tools';

const CONNECT = 'Zelvano Bağlan ile Bağlan';
const POLL_FAILED = 'device/token çağrılamadı: connection refused';
const UNREACHABLE = 'Sunucuya ulaşılamadı. İnternet bağlantınızı kontrol edin — kayıtlar cihazda güvende, bağlantı gelince otomatik gönderilir.';

const stepLine = (page: Page) => page.getByText(/^(İlk kurulum|Yeniden eşleştirme) · Adım \d\/5 — /);
// Where a pairing puts the key when the bridge has no key store to reach (no session bus): the file.
const PAIRED_TO_FILE =
  'Bağlandı: kitchen. Anahtarlık kullanılamadığı için cihaz anahtarı bu makineye bağlı, şifreli bir dosyada saklandı.';

async function commands(host: { log(): Promise<{ command: string }[]> }, name: string): Promise<number> {
  return (await host.log()).filter((c) => c.command === name).length;
}

test.describe('paired through the stand-in', () => {
  test.use({ pairWithStandin: true, paired: false });

  test('main road: pair, the kitchen printer tested as shown, table mode, the first manager, the summary, then the frame', async ({
    page,
    bridge,
    host,
    cloud,
    printer,
  }) => {
    await page.clock.install();
    await page.goto(`${bridge.url}/`);
    await expect(page).toHaveURL(`${bridge.url}/onboarding`);
    await expect(stepLine(page)).toHaveText('İlk kurulum · Adım 1/5 — Bağlan');
    await expect(page.getByRole('list', { name: 'Kurulum adımları' }).getByRole('listitem')).toHaveText(['1 Bağlan', '2 Yazıcı', '3 Mod', '4 Personel', '5 Özet'].map((t) => new RegExp(t.replace(' ', '\\s*'))));
    await expectTouchTargets(page.locator('main'));

    await page.getByLabel('Cihaz adı (opsiyonel)').fill('  Tezgah 01 ');
    await page.getByRole('button', { name: CONNECT }).click();
    await expect(page.getByRole('img', { name: 'QR kodu' })).toBeVisible();
    await readGrantedPairing(page, [page.getByText(PAIRED_TO_FILE), page.getByText('Bağlantı onaylandı, kuruluma devam ediliyor…')]);
    await expect(stepLine(page)).toHaveText('İlk kurulum · Adım 2/5 — Yazıcı');

    // The page asked for the stand-in, named by the program's MORVIKA_CLOUD_URL; nothing went to the built-in address.
    const starts = (await host.log()).filter((c) => c.command === 'pos_device_login_start');
    expect(starts.map((c) => c.args)).toEqual([{ host: cloud.url, deviceName: 'Tezgah 01', approverPin: null }]);
    const cloudCalls = await cloud.requests();
    expect(cloudCalls[0]).toMatchObject({ path: '/api/v1/device/authorize', body: { deviceName: 'Tezgah 01' } });
    expect(await bridge.invoke('has_config')).toBe(true);
    // Paired at run time, the print agent runs at once, not "stopped" until a restart.
    expect(await bridge.invoke('get_status')).toMatchObject({ state: { state: 'running' }, has_config: true });
    const stored = JSON.parse(readFileSync(join(bridge.home, '.config', 'morvika', 'config.json'), 'utf8'));
    expect(stored).toMatchObject({ api_base: cloud.url, target: 'kitchen' });
    expect(JSON.stringify(stored)).not.toContain('standin-');

    // The pairing's printer is the dry-run one. Edited to the kitchen's network printer, its tests try what the
    // card shows: the edit is saved first, and the test receipt reaches that address.
    const card = page.getByRole('listitem', { name: 'Mutfak Yazıcısı' });
    await expect(card).toContainText('Dry-run (test)');
    await expect(card).toContainText('Varsayılan');
    await expectTouchTargets(page.locator('main'));
    await editToLoopbackPrinter(page, card, printer.port);
    await expect(page.getByText('Kaydedilmemiş değişiklik var')).toBeVisible();
    const next = page.getByRole('button', { name: 'Devam' });
    await expect(next).toBeDisabled();

    await card.getByRole('button', { name: 'Test Fişi Bas' }).click();
    await expect(page.getByRole('status').filter({ hasText: 'Test fişi gönderildi' })).toBeVisible();
    const [receipt] = (await printer.waitForJobs(1)).filter((j) => j.length > 0);
    expect(receipt.toString('latin1')).toContain('TEST FISI');
    const order = (await host.log()).map((c) => c.command).filter((c) => ['save_config', 'test_print_target'].includes(c));
    expect(order).toEqual(['save_config', 'test_print_target']);
    expect(await bridge.invoke('get_config')).toMatchObject({
      printers: [{ target: 'kitchen', is_default: true, config: { type: 'network', address: '127.0.0.1', port: printer.port } }],
    });
    await card.getByRole('button', { name: 'Bağlantı Testi' }).click();
    await expect(card.getByRole('status')).toHaveText(/✓\s*network backend hazir/);
    // Saved and tested, the step stays until the technician goes on.
    await expect(stepLine(page)).toHaveText('İlk kurulum · Adım 2/5 — Yazıcı');
    await expect(page.getByText('Kaydedilmemiş değişiklik var')).toHaveCount(0);
    expect(await commands(host, 'save_config')).toBe(1);
    await next.click();
    await expect(stepLine(page)).toHaveText('İlk kurulum · Adım 3/5 — Mod');
    // Back on the step and skipped, the printer saved stays the one the summary names.
    await page.getByRole('button', { name: 'Geri' }).click();
    await expect(page.getByRole('listitem', { name: 'Mutfak Yazıcısı' })).toContainText(`Network 127.0.0.1:${printer.port}`);
    await page.getByRole('button', { name: 'Atla' }).click();
    await expect(stepLine(page)).toHaveText('İlk kurulum · Adım 3/5 — Mod');

    const modes = page.getByRole('radiogroup', { name: 'Çalışma modu' });
    await expect(modes.getByRole('radio', { name: /Tezgah \/ Sıra/ })).toHaveAttribute('aria-checked', 'true');
    await modes.getByRole('radio', { name: /Tezgah \/ Sıra/ }).focus();
    await page.keyboard.press('ArrowRight');
    await expect(modes.getByRole('radio', { name: /^Masa/ })).toHaveAttribute('aria-checked', 'true');
    await page.getByRole('button', { name: 'Devam' }).click();
    await expect(stepLine(page)).toHaveText('İlk kurulum · Adım 4/5 — Personel');
    expect(await bridge.invoke('pos_get_settings')).toMatchObject({ pos_mode: 'masa' });

    await page.getByLabel('Kasiyer adı').fill('Zive');
    await page.getByRole('button', { name: 'PIN Belirle & Ekle' }).click();
    const pad = page.getByRole('dialog', { name: 'Kasiyer PIN (4 hane)' });
    // Every digit shows, the leading zero too.
    for (const d of '0123') await pad.getByRole('button', { name: d, exact: true }).click();
    await expect(pad.locator('output')).toHaveText('0123');
    await pad.getByRole('button', { name: 'Kaydet' }).click();
    await expect(page.getByText('Bu PIN çok kolay tahmin edilir (ör. 0000, 1111, 1234). Farklı bir PIN seçin.')).toBeVisible();
    await page.getByRole('button', { name: 'PIN Belirle & Ekle' }).click();
    for (const d of '7391') await pad.getByRole('button', { name: d, exact: true }).click();
    await pad.getByRole('button', { name: 'Kaydet' }).click();
    await expect(page.getByRole('status').filter({ hasText: 'Kasiyer eklendi: Zive' })).toBeVisible();

    await expect(stepLine(page)).toHaveText('İlk kurulum · Adım 5/5 — Özet');
    await expect(page.getByText('Kurulum tamam!')).toBeVisible();
    await expect(page.locator('main ul li').filter({ hasText: /^✓/ })).toHaveText([
      /Cihaz bağlantısı\s*Zelvano Bağlan ile bağlandı — Hedef: Mutfak · cihaz anahtarı bu makineye bağlı şifreli dosyada$/,
      new RegExp(`Yazıcı\\s*Network 127\\.0\\.0\\.1:${printer.port}`),
      /Çalışma modu\s*Masa \(adisyon akışı\)/,
      /Kasiyer PIN\s*Zive \(yönetici\) eklendi — PIN modu aktif/,
    ]);
    await expectTouchTargets(page.locator('main'));

    await page.getByRole('button', { name: 'Başla' }).click();
    const lock = page.getByRole('dialog', { name: 'Kasiyer PIN kilidi' });
    await expect(lock.getByText("Zive — PIN'inizi girin")).toBeVisible();
    await page.keyboard.type('7391');
    await expect(lock).toHaveCount(0);
    await expect(page).toHaveURL(`${bridge.url}/pos/masalar`);
    // The map starts once the screen is open, after the first sync stored the cloud's tables.
    await expect(page.getByRole('list', { name: 'Masa listesi' }).getByRole('button')).toHaveCount(6);
    await expect(page.getByText('Tanımlı masa yok.')).toHaveCount(0);
    await expect(page.getByRole('alert')).toHaveCount(0);

    // The first evening: "Bağlantı" shows automatic printing on and running.
    const connection = await openSettings(page, bridge.url, 'Bağlantı');
    await expect(connection).toContainText('Durum: Çalışıyor');
    await expect(connection.getByRole('switch', { name: 'Sipariş Geldiğinde Otomatik Yazdır' })).toHaveAttribute(
      'aria-checked',
      'true',
    );

    // Neither the device token nor the PIN reached a log line.
    const lines = (await bridge.invoke<{ message: string }[]>('get_recent_logs', { limit: 500 })).map((l) => l.message);
    const stderr = bridge.log().replace(/\d{4}-\d{2}-\d{2}T[\d:.]+Z?/g, '');
    for (const text of [...lines, stderr]) {
      expect(text).not.toMatch(/standin-[0-9a-f]{8}/);
      expect(text).not.toContain('7391');
    }
  });

  test('a denied pairing, an expired one, and passing poll failures that show only from the third', async ({
    page,
    bridge,
    host,
    cloud,
  }) => {
    await cloud.approval('manual');
    await page.clock.install();
    await page.goto(`${bridge.url}/onboarding`);
    const alert = page.getByRole('alert');

    await page.getByRole('button', { name: CONNECT }).click();
    await expect(page.getByText('Telefonunuzla okutun')).toBeVisible();
    await page.clock.runFor(3000);
    await expect.poll(() => commands(host, 'pos_device_login_poll')).toBe(1);
    expect(await cloud.decide('deny')).toBe(1);
    await page.clock.runFor(3000);
    await expect(alert.filter({ hasText: 'Bağlantı reddedildi.' })).toBeVisible();
    await expect(page.getByRole('button', { name: CONNECT })).toBeVisible();

    await page.getByRole('button', { name: CONNECT }).click();
    await expect(page.getByText('Telefonunuzla okutun')).toBeVisible();
    // The error of the last attempt goes with a new start.
    await expect(alert).toHaveCount(0);
    expect(await cloud.decide('expire')).toBe(1);
    await page.clock.runFor(3000);
    await expect(alert.filter({ hasText: 'Kodun süresi doldu. Yeniden başlatın.' })).toBeVisible();

    await page.getByRole('button', { name: CONNECT }).click();
    await expect(page.getByText('Telefonunuzla okutun')).toBeVisible();
    await host.failNext('pos_device_login_poll', POLL_FAILED, 3);
    const polls = await commands(host, 'pos_device_login_poll');
    for (const n of [1, 2]) {
      await page.clock.runFor(3000);
      await expect.poll(() => commands(host, 'pos_device_login_poll')).toBe(polls + n);
      await expect(alert).toHaveCount(0);
    }
    await page.clock.runFor(3000);
    await expect(alert.filter({ hasText: UNREACHABLE })).toBeVisible();
    // The next poll is pending again: the sentence goes away and the code stays up.
    await page.clock.runFor(3000);
    await expect.poll(() => commands(host, 'pos_device_login_poll')).toBe(polls + 4);
    await expect(alert).toHaveCount(0);
    await expect(page.getByText('Telefonunuzla okutun')).toBeVisible();
  });

  test('leaving the step while waiting cancels the login on the device', async ({ page, bridge, host, cloud }) => {
    await cloud.approval('manual');
    await page.goto(`${bridge.url}/onboarding`);
    await page.getByRole('button', { name: CONNECT }).click();
    await expect(page.getByText('Telefonunuzla okutun')).toBeVisible();
    // A move inside the application, as a link would make it.
    await page.evaluate(() => {
      const a = document.createElement('a');
      a.href = '/pos/ayarlar';
      document.body.append(a);
      a.click();
    });
    await expect.poll(() => commands(host, 'pos_device_login_cancel')).toBe(1);
    await expect.poll(async () => (await bridge.call('pos_device_login_poll')).ok).toBe(false);
  });

  test('"Vazgeç / Yeniden başlat" cancels and returns to the start', async ({ page, bridge, host, cloud }) => {
    await cloud.approval('manual');
    await page.goto(`${bridge.url}/onboarding`);
    await page.getByRole('button', { name: CONNECT }).click();
    await page.getByRole('button', { name: 'Vazgeç / Yeniden başlat' }).click();
    await expect(page.getByRole('button', { name: CONNECT })).toBeVisible();
    await expect.poll(() => commands(host, 'pos_device_login_cancel')).toBe(1);
    await expect.poll(() => bridge.call('pos_device_login_poll')).toEqual({ ok: false, error: 'aktif cihaz-giriş oturumu yok' });
  });
});

test.describe('a working till paired again through the stand-in', () => {
  test.use({ pairWithStandin: true });

  test('"Yeniden eşleştir" asks first and says it is a re-pairing; it keeps the kitchen printer, the cashiers and the device name', async ({
    page,
    bridge,
    host,
    cloud,
    printer,
  }) => {
    await host.seed.config({ apiBase: cloud.url, printerPort: printer.port });
    await managerLoggedIn(host, bridge);
    await page.clock.install();
    const body = await openSettings(page, bridge.url, 'Bağlantı');
    const ask = page.getByRole('dialog', { name: 'Yeniden eşleştir' });
    await body.getByRole('button', { name: 'Yeniden eşleştir (Zelvano Bağlan)' }).click();
    await expect(ask).toContainText('Yazıcılar ve ayarlar korunur');
    await ask.getByRole('button', { name: 'Vazgeç' }).click();
    await expect(ask).toHaveCount(0);
    await expect(page).toHaveURL(`${bridge.url}/pos/ayarlar`);
    await body.getByRole('button', { name: 'Yeniden eşleştir (Zelvano Bağlan)' }).click();
    await ask.getByRole('button', { name: 'Yeniden eşleştir', exact: true }).click();
    await expect(page).toHaveURL(`${bridge.url}/onboarding`);
    await expect(stepLine(page)).toHaveText('Yeniden eşleştirme · Adım 1/5 — Bağlan');
    await expect(page).toHaveTitle('Zelvano Morvika · Yeniden eşleştirme');

    await page.getByLabel('Cihaz adı (opsiyonel)').fill('Kasa 2');
    await page.getByRole('button', { name: CONNECT }).click();
    await expect(page.getByRole('img', { name: 'QR kodu' })).toBeVisible();
    await readGrantedPairing(page, [page.getByText(PAIRED_TO_FILE)]);
    await expect(stepLine(page)).toHaveText('Yeniden eşleştirme · Adım 2/5 — Yazıcı');

    // The printer found is the one kept and the one that prints; the step goes on with it as it is.
    const card = page.getByRole('listitem', { name: 'Mutfak Yazıcısı' });
    await expect(card).toContainText(`Network 127.0.0.1:${printer.port}`);
    await expect(page.getByText('Kaydedilmemiş değişiklik var')).toHaveCount(0);
    await card.getByRole('button', { name: 'Test Fişi Bas' }).click();
    await expect(page.getByRole('status').filter({ hasText: 'Test fişi gönderildi' })).toBeVisible();
    expect((await printer.waitForJobs(1)).filter((j) => j.length > 0)).toHaveLength(1);
    expect(await commands(host, 'save_config')).toBe(0);
    await page.getByRole('button', { name: 'Devam' }).click();
    await page.getByRole('button', { name: 'Devam' }).click();
    await expect(page.getByText('Bu cihazda zaten 1 kasiyer tanımlı — PIN modu aktif. Devam edebilirsiniz.')).toBeVisible();
    await page.getByRole('button', { name: 'Devam' }).click();

    await expect(page.getByText('Kurulum tamam!')).toBeVisible();
    await expect(page.locator('main ul li').filter({ hasText: /^✓/ })).toHaveText([
      /Cihaz bağlantısı\s*Zelvano Bağlan ile bağlandı — Hedef: Mutfak/,
      new RegExp(`Yazıcı\\s*Network 127\\.0\\.0\\.1:${printer.port}`),
      /Çalışma modu\s*Tezgah \/ Sıra/,
      /Kasiyer PIN\s*1 kasiyer tanımlı — PIN modu aktif/,
    ]);
    expect(await bridge.invoke('get_config')).toMatchObject({
      api_base: cloud.url,
      printers: [{ target: 'kitchen', config: { type: 'network', address: '127.0.0.1', port: printer.port } }],
    });

    // Paired once more later: the wizard offers the name given last time, and the cloud is sent it.
    await page.goto(`${bridge.url}/onboarding`);
    await expect(stepLine(page)).toHaveText('Yeniden eşleştirme · Adım 1/5 — Bağlan');
    await expect(page.getByLabel('Cihaz adı (opsiyonel)')).toHaveValue('Kasa 2');
    await page.getByRole('button', { name: CONNECT }).click();
    await expect(page.getByRole('img', { name: 'QR kodu' })).toBeVisible();
    const authorizations = (await cloud.requests()).filter((r) => r.path === '/api/v1/device/authorize');
    expect(authorizations.map((r) => r.body)).toEqual([{ deviceName: 'Kasa 2' }, { deviceName: 'Kasa 2' }]);
  });
});

test.describe('a cashier at a paired till, paired again through the stand-in', () => {
  test.use({ pairWithStandin: true });

  test("a cashier is told first, can always go back to the till, and a manager's PIN approves the pairing there", async ({
    page,
    bridge,
    host,
    cloud,
  }) => {
    await host.seed.config({ apiBase: cloud.url });
    const [, cashier] = await host.seed.cashiers([
      { name: 'Ayşe Yılmaz', pin: '2580', role: 'yonetici' },
      { name: 'Mehmet Kaya', pin: '1379', role: 'kasiyer' },
    ]);
    await bridge.invoke('pos_staff_login', { staffId: cashier.id, pin: '1379' });
    await page.clock.install();
    const note =
      "Bu cihaz eşli: yeniden eşleştirmeyi bir yöneticinin PIN'i onaylar (eşleştirme sayfasında istenir). Yönetici yoksa «Kasaya dön» ile kasaya dönüp satışa devam edebilirsiniz.";

    const body = await openSettings(page, bridge.url, 'Bağlantı');
    await body.getByRole('button', { name: 'Yeniden eşleştir (Zelvano Bağlan)' }).click();
    const ask = page.getByRole('dialog', { name: 'Yeniden eşleştir' });
    await expect(ask.getByRole('note')).toHaveText(note);
    await ask.screenshot({ path: test.info().outputPath('repair-ask.png') });
    await ask.getByRole('button', { name: 'Yeniden eşleştir', exact: true }).click();
    await expect(page).toHaveURL(`${bridge.url}/onboarding`);
    await expect(page.getByRole('note')).toHaveText(note);
    const pin = page.getByLabel("Yönetici PIN'i — yeniden eşleştirme onayı");
    await expect(pin).toBeFocused();
    await page.screenshot({ path: test.info().outputPath('repair-step.png'), fullPage: true });

    // Back to the till, and back again: the pairing waits for a manager, never for a restart.
    await page.getByRole('button', { name: 'Kasaya dön' }).click();
    await expect(page).not.toHaveURL(/\/onboarding/);
    await expect(page.getByRole('navigation').first()).toBeVisible();
    await page.goto(`${bridge.url}/onboarding`);
    await expect(pin).toBeFocused();

    // A wrong PIN is refused and emptied; the manager's goes through.
    await page.keyboard.type('1111');
    await page.getByRole('button', { name: CONNECT }).click();
    await expect(page.getByRole('alert').filter({ hasText: 'PIN hatalı. Tekrar deneyin.' })).toBeVisible();
    await expect(pin).toHaveValue('');
    await expect(pin).toBeFocused();
    await page.keyboard.type('2580');
    await page.getByRole('button', { name: CONNECT }).click();
    await expect(page.getByRole('img', { name: 'QR kodu' })).toBeVisible();
    await expect(page.getByRole('button', { name: 'Kasaya dön' })).toBeVisible();
    await readGrantedPairing(page, [page.getByText(PAIRED_TO_FILE)]);
    await expect(stepLine(page)).toHaveText('Yeniden eşleştirme · Adım 2/5 — Yazıcı');
    const starts = (await host.log()).filter((c) => c.command === 'pos_device_login_start').map((c) => c.args);
    expect(starts).toEqual([
      { host: cloud.url, deviceName: null, approverPin: '1111' },
      { host: cloud.url, deviceName: null, approverPin: '2580' },
    ]);
  });
});

test.describe('an unpaired device, with answers of the host', () => {
  test.use({ paired: false });

  const authorization = (overrides: Record<string, unknown> = {}) => ({
    userCode: 'KBZT-4821',
    verificationUri: 'https://bulut.ornek.test/cihaz',
    verificationUriComplete: 'https://bulut.ornek.test/cihaz?kod=KBZT-4821',
    interval: 5,
    expiresIn: 600,
    ...overrides,
  });

  test('the countdown reaching 0 returns to the start with the expiry sentence', async ({ page, bridge, host }) => {
    await page.clock.install();
    await host.answerNext('pos_device_login_start', authorization({ expiresIn: 3 }));
    await page.goto(`${bridge.url}/onboarding`);
    await page.getByRole('button', { name: CONNECT }).click();
    await expect(page.getByText('Onay bekleniyor… 0:03')).toBeVisible();
    await page.clock.runFor(1000);
    await expect(page.getByText('Onay bekleniyor… 0:02')).toBeVisible();
    await page.clock.runFor(2000);
    await expect(page.getByRole('alert').filter({ hasText: 'Kodun süresi doldu. Yeniden başlatın.' })).toBeVisible();
    await expect(page.getByRole('button', { name: CONNECT })).toBeVisible();
    await page.clock.runFor(10_000);
    expect(await commands(host, 'pos_device_login_poll')).toBe(0);
  });

  test('copying the code: "Kopyalandı" for 2 s, and "Kopyalanamadı" when the clipboard refuses', async ({ context, page, bridge, host }) => {
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: bridge.url });
    await page.clock.install();
    await host.answerNext('pos_device_login_start', authorization(), 2);
    await page.goto(`${bridge.url}/onboarding`);
    await page.getByRole('button', { name: CONNECT }).click();
    const code = page.getByRole('button', { name: 'KBZT-4821' });
    await expect(code).toHaveAttribute('title', 'Kopyala');
    await expect(page.getByText('Kopyalamak için koda dokunun')).toBeVisible();
    await code.click();
    await expect(page.getByText('Kopyalandı', { exact: true })).toBeVisible();
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe('KBZT-4821');
    await page.clock.runFor(2000);
    await expect(page.getByText('Kopyalamak için koda dokunun')).toBeVisible();
    await expect(page.getByText('https://bulut.ornek.test/cihaz', { exact: true })).toBeVisible();

    await page.evaluate(() => {
      navigator.clipboard.writeText = () => Promise.reject(new DOMException('izin yok', 'NotAllowedError'));
    });
    await code.click();
    await expect(page.getByText('Kopyalanamadı — kodu elle yazın')).toBeVisible();
  });

  test('an address too long for version 10 shows "QR oluşturulamadı", the code and the address still', async ({ page, bridge, host }) => {
    const long = `https://bulut.ornek.test/cihaz?kod=KBZT-4821&r=${'x'.repeat(200)}`;
    await host.answerNext('pos_device_login_start', authorization({ verificationUriComplete: long }));
    await page.goto(`${bridge.url}/onboarding`);
    await page.getByRole('button', { name: CONNECT }).click();
    await expect(page.getByRole('img', { name: 'QR kodu' })).toHaveText('QR oluşturulamadı');
    await expect(page.getByRole('button', { name: 'KBZT-4821' })).toBeVisible();
    await expect(page.getByText('https://bulut.ornek.test/cihaz', { exact: true })).toBeVisible();
  });

  test('a refused start and a refused mode are named, the step stays, and the next press goes on', async ({ page, bridge, host }) => {
    await host.failNext('pos_device_login_start', 'device/authorize çağrılamadı: connection refused');
    await host.answerNext('pos_device_login_start', {
      userCode: 'KBZT-4821',
      verificationUri: 'https://bulut.ornek.test/cihaz',
      verificationUriComplete: 'https://bulut.ornek.test/cihaz?kod=KBZT-4821',
      interval: 2,
      expiresIn: 600,
    });
    await host.answerNext('pos_device_login_poll', { status: 'done', target: 'kitchen' });
    await page.clock.install();
    await page.goto(`${bridge.url}/onboarding`);
    await page.getByRole('button', { name: CONNECT }).click();
    await expect(page.getByRole('alert').filter({ hasText: UNREACHABLE })).toBeVisible();
    await expect(stepLine(page)).toHaveText('İlk kurulum · Adım 1/5 — Bağlan');

    await page.getByRole('button', { name: CONNECT }).click();
    await expect(page.getByText('Onay bekleniyor…', { exact: false })).toBeVisible();
    await page.clock.runFor(2300);
    await expect(stepLine(page)).toHaveText('İlk kurulum · Adım 2/5 — Yazıcı');
    // The mode step's read of the settings held: a mode picked before it answers stays picked.
    await host.holdNext('pos_get_settings');
    await page.getByRole('button', { name: 'Atla' }).click();
    await expect(stepLine(page)).toHaveText('İlk kurulum · Adım 3/5 — Mod');

    await page.getByRole('radio', { name: /^Masa/ }).click();
    const held = async () => (await host.log()).some((c) => c.command === 'pos_get_settings' && c.steered === 'hold');
    await expect.poll(held).toBe(true);
    expect(await host.release('pos_get_settings')).toBe(1);
    await expect(page.getByRole('button', { name: 'Devam' })).toBeEnabled();
    await expect(page.getByRole('radio', { name: /^Masa/ })).toBeChecked();
    await host.failNext('pos_set_settings', 'database is locked');
    await page.getByRole('button', { name: 'Devam' }).click();
    await expect(page.locator('.zv-toast-text').filter({ hasText: /^Mod kaydedilemedi: / })).toBeVisible();
    await expect(stepLine(page)).toHaveText('İlk kurulum · Adım 3/5 — Mod');
    await page.getByRole('button', { name: 'Devam' }).click();
    await expect(stepLine(page)).toHaveText('İlk kurulum · Adım 4/5 — Personel');
    expect(((await bridge.invoke('pos_get_settings')) as { pos_mode: string }).pos_mode).toBe('masa');
  });

  test('a device with cashiers already skips the PIN entry with "Devam"', async ({ page, bridge, host }) => {
    await host.seed.cashiers([{ name: 'Ayşe Yılmaz', pin: '2580', role: 'yonetici' }, { name: 'Mehmet', pin: '1357', role: 'kasiyer' }]);
    await host.answerNext('pos_device_login_start', {
      userCode: 'KBZT-4821',
      verificationUri: 'https://bulut.ornek.test/cihaz',
      verificationUriComplete: 'https://bulut.ornek.test/cihaz?kod=KBZT-4821',
      interval: 2,
      expiresIn: 600,
    });
    await host.answerNext('pos_device_login_poll', { status: 'done', target: 'cashier' });
    await page.clock.install();
    await page.goto(`${bridge.url}/onboarding`);
    await page.getByRole('button', { name: CONNECT }).click();
    await expect(page.getByText('Onay bekleniyor…', { exact: false })).toBeVisible();
    // The answer does not say where the key went: nothing is claimed.
    await readGrantedPairing(page, [page.getByText('Bağlandı: cashier.', { exact: true })], 2000);
    await expect(stepLine(page)).toHaveText('İlk kurulum · Adım 2/5 — Yazıcı');
    await page.getByRole('button', { name: 'Atla' }).click();
    await page.getByRole('button', { name: 'Atla' }).click();
    await expect(page.getByText('Bu cihazda zaten 2 kasiyer tanımlı — PIN modu aktif. Devam edebilirsiniz.')).toBeVisible();
    await expect(page.getByLabel('Kasiyer adı')).toHaveCount(0);
    // "Geri" goes back as far as the printer, never to the pairing.
    await page.getByRole('button', { name: 'Geri' }).click();
    await page.getByRole('button', { name: 'Geri' }).click();
    await expect(stepLine(page)).toHaveText('İlk kurulum · Adım 2/5 — Yazıcı');
    await page.getByRole('button', { name: 'Atla' }).click();
    await page.getByRole('button', { name: 'Atla' }).click();
    await page.getByRole('button', { name: 'Devam' }).click();
    await expect(page.locator('main ul li').filter({ hasText: 'Cihaz bağlantısı' })).toContainText('Hedef: Kasa / Tezgah');
    // The cashiers found stay, and the summary says so.
    await expect(page.locator('main ul li').filter({ hasText: 'Kasiyer PIN' })).toHaveText(/^✓\s*Kasiyer PIN\s*2 kasiyer tanımlı — PIN modu aktif$/);
  });
});
