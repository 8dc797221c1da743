// The settings page's fiscal export, backups, updates and audit log against the real commands: fiscal counts
// on Playwright's clock, real backup files in the test home, the restore dialog with its refusals, the real
// updater against a local update feed, and audit records written by real commands.
import { mkdirSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect, test } from './fixtures';
import { expectTouchTargets, pauseClock } from './page-tools';
import { shot } from './counter-tools';
import { callsOf, managerLoggedIn, openSettings, toastOf } from './settings-tools';
import { INSTALLED } from './update-server';

const MARKUP = '<img src=x onerror=alert(1)>';
const NEW_PROGRAM = '#!/bin/sh\necho yeni\n';
const DB_SENTENCE = "Yerel veritabanı hatası oluştu. Uygulamayı yeniden başlatın; sorun sürerse Ayarlar → Yedekleme'den yedek alın.";

test.describe('Mali Entegrasyon', () => {
  test('"Dosya (JSONL)" shows the directory and reads the counts 300 ms later; "Kapalı" hides it', async ({ page, bridge, host }) => {
    await page.clock.install();
    const body = await openSettings(page, bridge.url, 'Mali Entegrasyon');
    await expect(body.getByText('Brüt payı')).toBeVisible();
    await expect(body.getByText('Bekleyen')).toBeVisible();
    await expect(body.getByText('Çok-İşletme Fişi')).toHaveCount(0);
    await expectTouchTargets(body);
    const counts = async () => (await callsOf(host, 'pos_fiscal_counts')).length;
    expect(await counts()).toBe(1);
    await pauseClock(page);

    await body.getByRole('radiogroup', { name: 'Mod' }).getByRole('radio', { name: 'Dosya (JSONL)' }).click();
    await expect(toastOf(page, 'status', 'Ayar kaydedildi')).toBeVisible();
    const dir = body.getByLabel('JSONL Çıktı Dizini');
    await expect(dir).toHaveAttribute('placeholder', '/opt/zelvano/mali');
    await page.clock.runFor(299);
    expect(await counts()).toBe(1);
    await page.clock.runFor(1);
    await expect.poll(counts).toBe(2);

    await dir.fill('  /tmp/mali  ');
    await dir.press('Tab');
    await expect.poll(async () => (await bridge.invoke<{ fiscal_file_dir: string | null }>('pos_get_settings')).fiscal_file_dir).toBe('/tmp/mali');
    // Unchanged: nothing is saved again.
    const saves = (await callsOf(host, 'pos_set_settings')).length;
    await body.getByRole('button', { name: 'Kaydet' }).click();
    expect((await callsOf(host, 'pos_set_settings')).length).toBe(saves);

    await body.getByRole('radio', { name: 'Kapalı' }).click();
    await expect(dir).toHaveCount(0);
    // The field goes as the choice is made; the setting is stored when the save's answer comes.
    await expect.poll(async () => (await bridge.invoke<{ fiscal_mode: string }>('pos_get_settings')).fiscal_mode).toBe('off');
  });

  test('"Şimdi Aktar" shows the new counts; a failure reads them again; several businesses offer the receipt choice', async ({ page, bridge, host }) => {
    await host.seed.day({ opened_at: new Date().toISOString() });
    await host.seed.sale({ payment_method: 'nakit', items: [{ name: 'Ayran', unit_price: 20 }] });
    await host.seed.businesses([{ name: 'Kahve', short_code: 'K' }]);
    const body = await openSettings(page, bridge.url, 'Mali Entegrasyon');
    const before = await bridge.invoke<{ pending: number; skipped: number }>('pos_fiscal_counts');
    await expect(body.locator('.zv-count').first()).toContainText(String(before.pending));

    await host.failNext('pos_fiscal_flush', 'pos db acilamadi');
    const reads = (await callsOf(host, 'pos_fiscal_counts')).length;
    await body.getByRole('button', { name: 'Şimdi Aktar' }).click();
    await expect(toastOf(page, 'alert', DB_SENTENCE)).toBeVisible();
    await expect.poll(async () => (await callsOf(host, 'pos_fiscal_counts')).length).toBe(reads + 1);

    await body.getByRole('button', { name: 'Şimdi Aktar' }).click();
    await expect(toastOf(page, 'status', 'Mali olaylar aktarıldı')).toBeVisible();
    const after = await bridge.invoke<{ pending: number; exported: number; skipped: number }>('pos_fiscal_counts');
    expect(after.pending).toBe(0);
    await expect(body.locator('.zv-count')).toHaveText([`Bekleyen${after.pending}`, `Aktarılan${after.exported}`, `Atlanan${after.skipped}`]);

    const receipts = body.getByRole('radiogroup', { name: 'Çok-İşletme Fişi' });
    await receipts.getByRole('radio', { name: 'İşletme başına ayrı fiş' }).click();
    await expect.poll(async () => (await bridge.invoke<{ receipt_per_business: boolean }>('pos_get_settings')).receipt_per_business).toBe(true);
  });
});

test.describe('Yedekleme', () => {
  test('a real backup, a second directory that cannot be written, and a failing backup', async ({ page, bridge, host }) => {
    await managerLoggedIn(host, bridge);
    const body = await openSettings(page, bridge.url, 'Yedekleme');
    await expect(body.getByText('Son yedek: henüz alınmadı')).toBeVisible();
    await expectTouchTargets(body);

    await host.clearLog();
    await body.getByRole('button', { name: 'Şimdi Yedekle' }).click();
    await expect(toastOf(page, 'status', /Yedek alındı: \d+ KB/)).toBeVisible();
    const [taken] = await callsOf(host, 'pos_backup_now');
    const info = (taken.answer as { ok: true; value: { path: string; size_bytes: number } }).value;
    expect(statSync(info.path).size).toBe(info.size_bytes);
    await expect(toastOf(page, 'status', `Yedek alındı: ${Math.round(info.size_bytes / 1024)} KB`)).toBeVisible();
    await expect(body.getByText(/^Son yedek: \d{2}\.\d{2}\.\d{4} \d{2}:\d{2}$/)).toBeVisible();
    const last = await body.getByText(/^Son yedek: /).textContent();

    // A second directory under a plain file cannot be created.
    writeFileSync(join(bridge.home, 'dosya'), 'x');
    const dir = body.getByLabel('İkinci Dizin (USB — isteğe bağlı)');
    await dir.fill(join(bridge.home, 'dosya', 'yedek'));
    await body.getByRole('button', { name: 'Kaydet' }).click();
    await expect(toastOf(page, 'status', 'Ayar kaydedildi')).toBeVisible();
    await body.getByRole('button', { name: 'Şimdi Yedekle' }).click();
    await expect(toastOf(page, 'alert', /Yedek alındı ama ikinci dizine kopyalanamadı: \S+/)).toBeVisible();
    await expect(body.getByText(/Son yedek ikinci dizine kopyalanamadı/)).toBeVisible();
    expect(await bridge.invoke('pos_get_settings')).toMatchObject({ last_backup_extra_ok: false });

    const now = await body.getByText(/^Son yedek: /).textContent();
    await host.failNext('pos_backup_now', 'yedek alinamadi: disk dolu');
    await body.getByRole('button', { name: 'Şimdi Yedekle' }).click();
    await expect(toastOf(page, 'alert', 'Yedek alınamadı: yedek alinamadi: disk dolu')).toBeVisible();
    await expect(body.getByText(/^Son yedek: /)).toHaveText(now!);
    expect(now).not.toBe('');
    expect(last).not.toBe('Son yedek: henüz alınmadı');
  });

  test('restore: a corrupt file, a file without a digest, failures; unsent records block until a PIN forces it', async ({ page, bridge, host }) => {
    await managerLoggedIn(host, bridge);
    const real = await bridge.invoke<{ path: string }>('pos_backup_now');
    const backups = join(bridge.home, '.config', 'morvika', 'backups');
    mkdirSync(backups, { recursive: true });
    writeFileSync(join(backups, 'pos-2020-01-01-0900.db'), 'bu bir veritabani degil');
    const body = await openSettings(page, bridge.url, 'Yedekleme');

    // The list failing.
    await host.failNext('pos_list_backups', 'pos db acilamadi');
    await body.getByRole('button', { name: 'Yedekten Geri Yükle…' }).click();
    const dialog = page.getByRole('dialog', { name: 'Yedekten Geri Yükle' });
    await expect(toastOf(page, 'alert', `Yedekler listelenemedi: ${DB_SENTENCE}`)).toBeVisible();
    await expect(dialog.getByText('Cihazda geri yüklenebilir yedek bulunamadı.')).toBeVisible();
    await page.keyboard.press('Escape');
    await expect(dialog).toHaveCount(0);

    await body.getByRole('button', { name: 'Yedekten Geri Yükle…' }).click();
    const entries = dialog.getByRole('list', { name: 'Yedekler' }).getByRole('button');
    await expect(entries).toHaveCount(2);
    await expectTouchTargets(dialog);
    const restore = dialog.getByRole('button', { name: 'Geri Yükle & Yeniden Başlat' });
    await expect(restore).toBeDisabled();

    // A corrupt file: its line, no checkbox.
    await dialog.getByRole('button', { name: /01\.01\.2020 09:00/ }).click();
    await expect(dialog.getByText('Bu yedek bozuk (bütünlük kontrolü başarısız) — geri yüklenemez.')).toBeVisible();
    await expect(dialog.getByRole('checkbox')).toHaveCount(0);
    await expect(restore).toBeDisabled();

    // Verification failing.
    const realEntry = entries.filter({ hasNotText: '01.01.2020' });
    await host.failNext('pos_verify_backup', 'yedek okunamadi: /ev/yedek.db');
    await realEntry.click();
    await expect(toastOf(page, 'alert', 'Yedek doğrulanamadı: yedek okunamadi: /ev/yedek.db')).toBeVisible();
    await expect(dialog.getByRole('checkbox')).toHaveCount(0);

    // The real backup verifies against its listed digest; the checkbox arms the button.
    await host.clearLog();
    await realEntry.click();
    await expect(realEntry.getByLabel('Doğrulandı')).toBeVisible();
    const [verified] = await callsOf(host, 'pos_verify_backup');
    expect(verified.args).toMatchObject({ path: real.path, expectedSha256: expect.stringMatching(/^[0-9a-f]{64}$/) });
    const digest = (verified.args as { expectedSha256: string }).expectedSha256;
    await dialog.getByLabel('Mevcut verinin bu yedekle değiştirileceğini ve işlemin geri alınamayacağını anladım.').check();
    await expect(restore).toBeEnabled();

    // The manager at the till approves by being there: no PIN is asked for.
    await expect(dialog.getByLabel('Yönetici PIN')).toHaveCount(0);

    // Unsent records: the refusal shows in the dialog without its code; the forced button needs no PIN.
    await host.seed.outbox([{ operation: 'order.create' }, { operation: 'order.create' }]);
    await restore.click();
    const blocked = dialog.getByRole('alert');
    await expect(blocked).toHaveText(
      'geri yükleme reddedildi: 2 senkronlanmamış kayıt. Yönetici onayıyla yine de devam edilebilir (bu kayıtlar KAYBOLUR).',
    );
    const forced = dialog.getByRole('button', { name: 'Yine de geri yükle (yönetici)' });
    await expect(forced).toBeEnabled();

    // Refused for want of approval (as a cashier's restore is), the PIN field comes, takes the keyboard, and the
    // forced button waits for a PIN.
    await host.failNext('pos_restore_backup', 'POS_ERR:MANAGER_APPROVAL_REQUIRED:bu işlem için yönetici onayı gerekli');
    await forced.click();
    await expect(dialog.getByLabel('Yönetici PIN')).toBeFocused();
    await expect(forced).toBeDisabled();
    await dialog.getByLabel('Yönetici PIN').fill('2580');
    await expect(forced).toBeEnabled();
    await forced.click();
    await expect(toastOf(page, 'status', 'Yedek hazırlandı — uygulama yeniden başlatılıyor…')).toBeVisible();
    await expect.poll(async () => (await host.shell()).process).toContain('restart');
    expect((await callsOf(host, 'pos_restore_backup')).map((c) => c.args)).toEqual([
      { path: real.path, expectedSha256: digest, approverPin: null, force: false },
      { path: real.path, expectedSha256: digest, approverPin: null, force: true },
      { path: real.path, expectedSha256: digest, approverPin: '2580', force: true },
    ]);
    // Busy until the program restarts: neither "Vazgeç" nor Escape closes it.
    await expect(dialog.getByRole('button', { name: 'Vazgeç' })).toBeDisabled();
    await page.keyboard.press('Escape');
    await expect(dialog).toBeVisible();
  });

  test('a backup listed without a digest passes on its integrity alone', async ({ page, bridge, host }) => {
    await managerLoggedIn(host, bridge);
    const real = await bridge.invoke<{ path: string; size_bytes: number }>('pos_backup_now');
    const body = await openSettings(page, bridge.url, 'Yedekleme');
    await host.answerNext('pos_list_backups', [{ path: real.path, created_at: '', size_bytes: 2_560_000, sha256: null }]);
    await body.getByRole('button', { name: 'Yedekten Geri Yükle…' }).click();
    const dialog = page.getByRole('dialog', { name: 'Yedekten Geri Yükle' });
    const entry = dialog.getByRole('button', { name: new RegExp(`${real.path}.*2500 KB`) });
    await entry.click();
    await expect(entry.getByLabel('Doğrulandı')).toBeVisible();
    expect((await callsOf(host, 'pos_verify_backup')).map((c) => c.args)).toEqual([{ path: real.path, expectedSha256: null }]);
    await dialog.getByRole('checkbox').check();
    await dialog.getByRole('button', { name: 'Geri Yükle & Yeniden Başlat' }).click();
    await expect.poll(async () => (await host.shell()).process).toContain('restart');
    expect((await callsOf(host, 'pos_restore_backup')).map((c) => c.args)).toEqual([
      { path: real.path, expectedSha256: null, approverPin: null, force: false },
    ]);
  });
});

test.describe('a till on UTC for a tenant in Istanbul', () => {
  test.use({ machineTimezone: 'UTC', clockAt: '2026-12-14T21:13:30Z' });

  test('the restore list names each backup on the tenant\'s clock, as "Son yedek" is', async ({ page, bridge, host }) => {
    await managerLoggedIn(host, bridge);
    const taken = await bridge.invoke<{ path: string }>('pos_backup_now');
    expect(taken.path).toMatch(/pos-2026-12-14-2113\.db$/);
    const body = await openSettings(page, bridge.url, 'Yedekleme');
    await expect(body.getByText('Son yedek: 15.12.2026 00:13')).toBeVisible();
    await body.getByRole('button', { name: 'Yedekten Geri Yükle…' }).click();
    const dialog = page.getByRole('dialog', { name: 'Yedekten Geri Yükle' });
    const entries = dialog.getByRole('list', { name: 'Yedekler' }).getByRole('button');
    await expect(entries).toHaveCount(1);
    await expect(entries.first()).toContainText('15.12.2026 00:13');
    await shot(page, 'restore-list-tenant-clock');
  });
});

test.describe('Güncellemeler', () => {
  test('an updater managed outside offers no check', async ({ page, bridge, host }) => {
    await host.answerNext('updater_active', false);
    const body = await openSettings(page, bridge.url, 'Güncellemeler');
    await expect(body.getByText(/mağaza\/paket yöneticisi/)).toBeVisible();
    await expect(body.getByRole('heading', { name: /^Yüklü sürüm: \d+\.\d+\.\d+$/ })).toBeVisible();
    await expect(body.getByRole('button', { name: 'Güncelleme Kontrol Et' })).toHaveCount(0);
    await expect(body.getByText('Uygulama güncel.')).toHaveCount(0);
  });

  test.describe('against a local release server', () => {
    test.use({ withUpdateServer: true });

    test('"Uygulama güncel.", then a found version with its notes as text and its download', async ({ page, bridge, host, updates }) => {
      const version = await bridge.invoke<string>('plugin:app|version');
      const body = await openSettings(page, bridge.url, 'Güncellemeler');
      await expect(body.getByRole('heading', { name: `Yüklü sürüm: ${version}` })).toBeVisible();
      const check = body.getByRole('button', { name: 'Güncelleme Kontrol Et' });
      await check.click();
      await expect(body.getByText('Uygulama güncel.')).toBeVisible();
      await expectTouchTargets(body);

      updates.publish({ version: '9.9.9', notes: `${MARKUP}\nyeni rapor ekranı`, bytes: NEW_PROGRAM });
      await check.click();
      await expect(body.getByRole('heading', { name: 'Yeni sürüm 9.9.9 mevcut' })).toBeVisible();
      const notes = body.getByRole('region', { name: 'Sürüm notları' });
      await expect(notes).toHaveText(`${MARKUP}\nyeni rapor ekranı`);
      await expect(notes.locator('img')).toHaveCount(0);
      await expect(body.getByText('Uygulama güncel.')).toHaveCount(0);
      expect((await callsOf(host, 'plugin:updater|check')).filter((c) => c.answer !== null).length).toBeGreaterThanOrEqual(2);

      await body.getByRole('button', { name: 'İndir ve Yeniden Başlat' }).click();
      await expect(body.getByText('İndiriliyor…')).toBeVisible();
      await expect(body.getByText('Kurulum bitince uygulama otomatik yeniden başlayacak.')).toBeVisible();
      await expect(check).toBeDisabled();
      updates.releaseDownload();
      await expect.poll(async () => (await host.shell()).process).toEqual(['restart']);
      expect(updates.installed()).toBe(NEW_PROGRAM);
    });

    test('a release whose signature does not match shows the error line', async ({ page, bridge, updates }) => {
      updates.publish({ version: '9.9.9', notes: 'yeni rapor', bytes: NEW_PROGRAM, badSignature: true });
      const body = await openSettings(page, bridge.url, 'Güncellemeler');
      await body.getByRole('button', { name: 'Güncelleme Kontrol Et' }).click();
      await body.getByRole('button', { name: 'İndir ve Yeniden Başlat' }).click();
      updates.releaseDownload();
      await expect(body.getByRole('alert')).toContainText('Güncelleme kontrolü/kurulumu başarısız: ');
      expect(updates.installed()).toBe(INSTALLED);
    });
  });
});

test.describe('Denetim Günlüğü', () => {
  test('real records with their labels; markup as text; "Yenile"; a failed read', async ({ page, bridge, host }) => {
    await managerLoggedIn(host, bridge);
    const [checkId] = await host.seed.checks([{ table_id: 1, guests: 2 }]);
    await bridge.invoke('pos_update_session_guests', { sessionId: checkId, guestCount: 4 });
    const body = await openSettings(page, bridge.url, 'Denetim Günlüğü');
    await expect(body.getByText('Hassas işlemler (iade, kayba yazma, ödeme düzeltme, yönetici onayı) burada iz bırakır.')).toBeVisible();
    const rows = body.getByRole('list', { name: 'Denetim kayıtları' }).getByRole('listitem');
    await expect(rows.first()).toContainText('Kişi sayısı değişti');
    await expect(rows.first().locator('s')).toHaveText('2');
    await expect(rows.first()).toContainText('→');
    await expect(rows.first()).toContainText('Ayşe Yılmaz');
    expect((await callsOf(host, 'pos_audit_log_list')).map((c) => c.args)).toEqual([{ limit: 200 }]);
    await expectTouchTargets(body);

    await host.answerNext('pos_audit_log_list', [
      {
        local_id: 9,
        action: `x.${MARKUP}`,
        reference: MARKUP,
        old_value: null,
        new_value: MARKUP,
        reason: MARKUP,
        staff_id: null,
        staff_name: null,
        approved_by: 1,
        approver_name: MARKUP,
        created_at: 'dün akşam',
      },
    ]);
    await body.getByRole('button', { name: 'Yenile' }).click();
    await expect(rows).toHaveCount(1);
    await expect(rows.first()).toContainText(`x.${MARKUP} · ${MARKUP}`);
    await expect(rows.first()).toContainText(`Gerekçe: ${MARKUP}`);
    await expect(rows.first()).toContainText(`? · onay: ${MARKUP}`);
    await expect(rows.first()).toContainText('dün akşam');
    await expect(rows.first()).not.toContainText('→');
    await expect(body.locator('img')).toHaveCount(0);

    await host.failNext('pos_audit_log_list', 'pos db acilamadi');
    await body.getByRole('button', { name: 'Yenile' }).click();
    await expect(toastOf(page, 'alert', `Denetim günlüğü okunamadı: ${DB_SENTENCE}`)).toBeVisible();
    await expect(body.getByText('Henüz denetim kaydı yok.')).toBeVisible();
  });
});
