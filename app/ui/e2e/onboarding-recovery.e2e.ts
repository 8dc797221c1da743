// The set-up wizard after the lock screen's recovery, against the cloud stand-in and the real dispatcher: the
// till keeps its kitchen printer and its settings, the first manager is asked for right after the pairing (the
// till saves nothing before it), the printer and the mode are then saved without a refusal, and the summary
// says what was saved and what was kept.
import type { Page } from '@playwright/test';
import { shot } from './counter-tools';
import { expect, test } from './fixtures';
import { readGrantedPairing } from './page-tools';
import { seedStaff } from './staff';

const stepLine = (page: Page) => page.getByText(/^(İlk kurulum|Yeniden eşleştirme) · Adım \d\/5 — /);

test.describe('a till recovered from the lock screen', () => {
  test.use({ pairWithStandin: true });

  test('keeps its printer and settings, asks for the manager first, and sums up what it saved and kept', async ({
    page,
    bridge,
    host,
    cloud,
    printer,
  }) => {
    await host.seed.config({ apiBase: cloud.url, printerPort: printer.port });
    await host.seed.settings({ pos_mode: 'masa' });
    await seedStaff(bridge, [{ name: 'Ayşe Yılmaz', pin: '2580', role: 'yonetici' }]);
    await page.goto(`${bridge.url}/`);

    // Nobody knows the manager's PIN: the recovery from the lock screen.
    const lock = page.getByRole('dialog', { name: 'Kasiyer PIN kilidi' });
    await lock.getByRole('button', { name: 'PIN mi unuttunuz?' }).click();
    const recovery = page.getByRole('dialog', { name: 'PIN kurtarma' });
    await recovery.getByRole('button', { name: 'Cihazı yeniden eşleştir' }).click();
    await recovery.getByRole('button', { name: 'Evet, sıfırla ve yeniden eşleştir' }).click();
    await expect(page).toHaveURL(`${bridge.url}/onboarding`);
    await expect(page.getByRole('status').filter({ hasText: 'Cihaz sıfırlandı — yeniden eşleştirin' })).toBeVisible();
    // The page behind the lock read nothing the till now refuses: no refusal greets the set-up.
    await expect(page.getByRole('alert')).toHaveCount(0);
    expect(await bridge.invoke('has_config')).toBe(false);
    // The pairing is gone, the shop's printer is not.
    expect(await bridge.invoke('get_config')).toMatchObject({
      api_base: '',
      printers: [{ target: 'kitchen', config: { type: 'network', address: '127.0.0.1', port: printer.port } }],
    });

    await page.clock.install();
    await page.getByRole('button', { name: 'Zelvano Bağlan ile Bağlan' }).click();
    await expect(page.getByRole('img', { name: 'QR kodu' })).toBeVisible();
    await readGrantedPairing(page, [page.getByText('Bağlantı onaylandı, kuruluma devam ediliyor…')]);

    // The first manager before anything the till would refuse to save without one; nothing to skip or go back to.
    await expect(stepLine(page)).toHaveText('İlk kurulum · Adım 2/5 — Personel');
    await expect(page.getByRole('list', { name: 'Kurulum adımları' }).getByRole('listitem')).toHaveText(
      ['✓ Bağlan', '2 Personel', '3 Yazıcı', '4 Mod', '5 Özet'].map((t) => new RegExp(t.replace(' ', '\\s*'))),
    );
    await expect(page.getByText(/ilk yönetici eklenene kadar bu cihaz hiçbir ayarı kaydetmez/)).toBeVisible();
    await expect(page.getByRole('button', { name: 'Atla' })).toHaveCount(0);
    await expect(page.getByRole('button', { name: 'Geri' })).toHaveCount(0);
    const refusedByRecovery = async () =>
      (await host.log()).filter((c) => c.answer?.ok === false && /^Kurtarma tamamlanmadı/.test(c.answer.error));
    expect(await refusedByRecovery()).toEqual([]);
    await shot(page, 'onboarding-recovery-manager');
    await page.getByLabel('Kasiyer adı').fill('Zive');
    await page.getByRole('button', { name: 'PIN Belirle & Ekle' }).click();
    const pad = page.getByRole('dialog', { name: 'Kasiyer PIN (4 hane)' });
    for (const d of '7391') await pad.getByRole('button', { name: d, exact: true }).click();
    await pad.getByRole('button', { name: 'Kaydet' }).click();
    await expect(page.getByRole('status').filter({ hasText: 'Kasiyer eklendi: Zive' })).toBeVisible();
    expect(await bridge.invoke('pos_staff_active')).toMatchObject({ name: 'Zive', role: 'yonetici' });

    // The kitchen's printer, kept, prints; the step goes on with it as it is.
    await expect(stepLine(page)).toHaveText('İlk kurulum · Adım 3/5 — Yazıcı');
    const card = page.getByRole('listitem', { name: 'Mutfak Yazıcısı' });
    await expect(card).toContainText(`Network 127.0.0.1:${printer.port}`);
    await shot(page, 'onboarding-recovery-printer');
    await card.getByRole('button', { name: 'Test Fişi Bas' }).click();
    await expect(page.getByRole('status').filter({ hasText: 'Test fişi gönderildi' })).toBeVisible();
    expect((await printer.waitForJobs(1)).filter((j) => j.length > 0)).toHaveLength(1);
    await page.getByRole('button', { name: 'Devam' }).click();

    // The mode the till had is offered; another one is saved, as the manager.
    await expect(stepLine(page)).toHaveText('İlk kurulum · Adım 4/5 — Mod');
    const modes = page.getByRole('radiogroup', { name: 'Çalışma modu' });
    await expect(modes.getByRole('radio', { name: /^Masa/ })).toHaveAttribute('aria-checked', 'true');
    await modes.getByRole('radio', { name: /Tezgah \/ Sıra/ }).click();
    await page.getByRole('button', { name: 'Devam' }).click();
    await expect(stepLine(page)).toHaveText('İlk kurulum · Adım 5/5 — Özet');
    expect(await bridge.invoke('pos_get_settings')).toMatchObject({ pos_mode: 'tezgah' });

    await expect(page.locator('main ul li')).toHaveText([
      /^✓\s*Cihaz bağlantısı\s*Zelvano Bağlan ile bağlandı — Hedef: Mutfak/,
      new RegExp(`^✓\\s*Yazıcı\\s*Network 127\\.0\\.0\\.1:${printer.port} — mevcut ayar korundu$`),
      /^✓\s*Çalışma modu\s*Tezgah \/ Sıra$/,
      /^✓\s*Kasiyer PIN\s*Zive \(yönetici\) eklendi — PIN modu aktif$/,
    ]);
    await shot(page, 'onboarding-recovery-summary');
    // Nothing the wizard asked was refused.
    const refused = (await host.log()).filter((c) => ['save_config', 'pos_set_settings'].includes(c.command) && !c.answer?.ok);
    expect(refused).toEqual([]);
    expect(await refusedByRecovery()).toEqual([]);
    expect(await bridge.invoke('get_config')).toMatchObject({
      api_base: cloud.url,
      printers: [{ target: 'kitchen', config: { type: 'network', address: '127.0.0.1', port: printer.port } }],
    });

    await page.getByRole('button', { name: 'Başla' }).click();
    await expect(page).toHaveURL(`${bridge.url}/pos`);
    await expect(page.getByRole('dialog', { name: 'Kasiyer PIN kilidi' })).toHaveCount(0);
  });
});
