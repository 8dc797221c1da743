// The settings page's cashiers and businesses against the real staff and business commands: the first
// cashier, PINs on the pad, rights, limits, (de)activation, the cloud link against the cloud stand-in, and the
// businesses with their printers and the shared business store.
import type { Locator, Page } from '@playwright/test';
import { expect, test } from './fixtures';
import { expectTouchTargets } from './page-tools';
import { callsOf, managerLoggedIn, openSettings, toastOf } from './settings-tools';

const MARKUP = '<img src=x onerror=alert(1)>';

function pinPad(page: Page, title: string): Locator {
  return page.getByRole('dialog', { name: title });
}

async function typeOnPad(pad: Locator, digits: string): Promise<void> {
  await pad.getByRole('button', { name: 'Temizle' }).click();
  for (const d of digits) await pad.getByRole('button', { name: d, exact: true }).click();
  await pad.getByRole('button', { name: 'Kaydet' }).click();
}

test.describe('Kasiyerler', () => {
  test('the first cashier is created a manager, as its fixed role field shows, then the lock screen', async ({ page, bridge, host }) => {
    const body = await openSettings(page, bridge.url, 'Kasiyerler');
    await expect(body.getByRole('heading', { name: 'Henüz kasiyer yok' })).toBeVisible();
    await expect(body.getByText('PIN modu kapalı — cihaz kilitlenmez.')).toBeVisible();
    await expect(body.getByText('İlk kasiyer daima yönetici olur (yönetim kilitlenmesin diye).')).toBeVisible();
    const role = body.getByLabel('Rol');
    await expect(role).toBeDisabled();
    await expect(role).toHaveAttribute('title', 'İlk kasiyer daima yönetici olur — değiştirilemez');
    await expect(role.locator('option:checked')).toHaveText('Yönetici');
    await expectTouchTargets(body);

    // No name: refused before the pad, nothing sent.
    await body.getByRole('button', { name: 'PIN Belirle & Ekle' }).click();
    await expect(toastOf(page, 'alert', 'Kasiyer adı gerekli')).toBeVisible();
    await expect(pinPad(page, 'Kasiyer PIN (4 hane)')).toHaveCount(0);

    await body.getByLabel('Ad', { exact: true }).fill(`Ayşe ${MARKUP}`);
    await body.getByRole('button', { name: 'PIN Belirle & Ekle' }).click();
    const pad = pinPad(page, 'Kasiyer PIN (4 hane)');
    await typeOnPad(pad, '1234');
    await expect(toastOf(page, 'alert', 'Bu PIN çok kolay tahmin edilir (ör. 0000, 1111, 1234). Farklı bir PIN seçin.')).toBeVisible();
    await typeOnPad(pad, '12345');
    await expect(toastOf(page, 'alert', 'PIN 4 haneli olmalı')).toBeVisible();
    await expect(pad).toBeVisible();
    expect(await callsOf(host, 'pos_staff_create')).toEqual([]);

    // 42 on the pad is the PIN 0042.
    await typeOnPad(pad, '42');
    await expect(page.getByRole('dialog', { name: 'Kasiyer PIN kilidi' })).toBeVisible();
    expect((await callsOf(host, 'pos_staff_create')).map((c) => c.args)).toEqual([{ name: `Ayşe ${MARKUP}`, pin: '0042', role: 'yonetici' }]);
    const log = (await host.log()).map((c) => c.command);
    expect(log.lastIndexOf('pos_pin_required')).toBeGreaterThan(log.indexOf('pos_staff_create'));
    const members = await bridge.invoke<{ name: string; role: string }[]>('pos_staff_list', { includeInactive: true });
    expect(members).toMatchObject([{ name: `Ayşe ${MARKUP}`, role: 'yonetici' }]);
  });

  test('a manager row has no rights or limits; rights, limits, PIN reset and two-tap deactivation', async ({ page, bridge, host }) => {
    const [, mehmetId] = await managerLoggedIn(host, bridge, [{ name: 'Mehmet', pin: '1357', role: 'kasiyer', can_void: true }]);
    const body = await openSettings(page, bridge.url, 'Kasiyerler');
    const ayse = body.getByRole('listitem', { name: 'Ayşe Yılmaz' });
    const mehmet = body.getByRole('listitem', { name: 'Mehmet' });
    await expect(ayse).toContainText('AY');
    await expect(ayse).toContainText('Yönetici');
    await expect(ayse.getByText('Yetkiler:')).toHaveCount(0);
    await expect(ayse.getByText('Onaysız üst sınır:')).toHaveCount(0);
    await expect(mehmet).toContainText('Kasiyer');
    await expectTouchTargets(body);

    // A right changed: the other two as they are, null when unset.
    await mehmet.getByLabel('Rapor').selectOption('Kapalı');
    await expect.poll(async () => (await callsOf(host, 'pos_staff_set_permissions')).map((c) => c.args)).toEqual([
      { id: mehmetId, canVoid: true, canReports: false, canCloseDay: null },
    ]);
    await expect(mehmet.getByLabel('Rapor')).toHaveValue('false');

    // Limits: refused in Turkish without a call, then sent in kuruş.
    await mehmet.getByLabel('İndirim (%)').fill('101');
    await mehmet.getByRole('button', { name: 'Kaydet' }).click();
    await expect(toastOf(page, 'alert', 'İndirim yüzdesi 0-100 arasında olmalı')).toBeVisible();
    await mehmet.getByLabel('İndirim (%)').fill('');
    await mehmet.getByLabel('İkram (₺)').fill('0');
    await mehmet.getByRole('button', { name: 'Kaydet' }).click();
    await expect(toastOf(page, 'alert', 'İkram limiti geçerli bir pozitif tutar olmalı (sınırsız için boş bırakın)')).toBeVisible();
    expect(await callsOf(host, 'pos_staff_set_limits')).toEqual([]);
    await mehmet.getByLabel('İkram (₺)').fill('12.5');
    await mehmet.getByRole('button', { name: 'Kaydet' }).click();
    await expect(toastOf(page, 'status', 'Limitler güncellendi')).toBeVisible();
    expect((await callsOf(host, 'pos_staff_set_limits')).map((c) => c.args)).toEqual([
      { id: mehmetId, compLimitCents: 1250, discountMaxPct: null },
    ]);
    await expect(mehmet.getByLabel('İkram (₺)')).toHaveValue('12.5');

    // PIN reset on the pad titled with the name; a leading zero shows and is kept.
    await mehmet.getByRole('button', { name: 'PIN Sıfırla' }).click();
    const reset = pinPad(page, 'Mehmet — Yeni PIN');
    await expect(reset.locator('output')).toHaveText(/^\s*$/);
    for (const d of '0468') await reset.getByRole('button', { name: d, exact: true }).click();
    await expect(reset.locator('output')).toHaveText('0468');
    await reset.getByRole('button', { name: 'Kaydet' }).click();
    await expect(toastOf(page, 'status', 'PIN sıfırlandı')).toBeVisible();
    expect((await callsOf(host, 'pos_staff_reset_pin')).map((c) => c.args)).toEqual([{ id: mehmetId, newPin: '0468' }]);

    // The first tap arms, the second deactivates; activating acts at once.
    await host.clearLog();
    await mehmet.getByRole('button', { name: 'Pasifleştir' }).click();
    const confirm = mehmet.getByRole('button', { name: 'Onayla' });
    await expect(confirm).toHaveAttribute('title', 'Onaylamak için tekrar dokunun');
    expect(await callsOf(host, 'pos_staff_set_active')).toEqual([]);
    await confirm.click();
    await expect(toastOf(page, 'status', 'Kasiyer pasifleştirildi')).toBeVisible();
    await expect(mehmet).toContainText('Pasif');
    expect((await callsOf(host, 'pos_staff_set_active')).map((c) => c.args)).toEqual([{ id: mehmetId, isActive: false }]);
    await expect.poll(async () => (await callsOf(host, 'pos_pin_required')).length).toBeGreaterThan(0);
    await mehmet.getByRole('button', { name: 'Aktifleştir' }).click();
    await expect(toastOf(page, 'status', 'Kasiyer aktifleştirildi')).toBeVisible();
    await expect(mehmet.getByText('Pasif', { exact: true })).toHaveCount(0);

    // A refusal of the system reaches the manager as its sentence.
    await host.failNext('pos_staff_set_active', 'Kasiyer yönetimi için yetkiniz yok (cap_void kapalı)');
    await mehmet.getByRole('button', { name: 'Pasifleştir' }).click();
    await mehmet.getByRole('button', { name: 'Onayla' }).click();
    await expect(toastOf(page, 'alert', 'Kasiyer yönetimi için yetkiniz yok (cap_void kapalı)')).toBeVisible();
  });

  test('every control of the section is reached by Tab', async ({ page, bridge, host }) => {
    await managerLoggedIn(host, bridge, [{ name: 'Mehmet', pin: '1357' }]);
    const body = await openSettings(page, bridge.url, 'Kasiyerler');
    await expect(body.getByRole('listitem', { name: 'Mehmet' })).toBeVisible();
    const controls = await body.locator('button:not([disabled]), input:not([disabled]), select:not([disabled])').count();
    await body.getByLabel('Ad', { exact: true }).focus();
    const reached = new Set<string>();
    for (let i = 0; i < controls + 5; i++) {
      const inside = await page.evaluate(() => {
        const el = document.activeElement;
        if (!el || !el.closest('.zv-settings-body')) return null;
        return `${el.tagName}:${Array.from(el.closest('.zv-settings-body')!.querySelectorAll('button,input,select')).indexOf(el)}`;
      });
      if (inside) reached.add(inside);
      await page.keyboard.press('Tab');
    }
    expect(reached.size).toBe(controls);
  });
});

test.describe('Kasiyerler and the cloud', () => {
  test.use({ pairWithStandin: true });

  test('the stand-in\'s two users are offered; a linked id it lacks shows and warns until linked anew', async ({ page, bridge, host, cloud }) => {
    await host.seed.config({ apiBase: cloud.url });
    const [, mehmetId] = await managerLoggedIn(host, bridge, [{ name: 'Mehmet', pin: '1357' }]);
    await bridge.invoke('pos_staff_link_cloud', { id: mehmetId, cloudUserId: 999 });
    await host.clearLog();
    const body = await openSettings(page, bridge.url, 'Kasiyerler');
    const mehmet = body.getByRole('listitem', { name: 'Mehmet' });
    const link = mehmet.getByLabel('Bulut kimliği:');
    await expect(link.locator('option')).toHaveText(['Bağsız (yalnız yerel)', 'Ayşe Yılmaz', 'Mehmet Demir', '#999 · bulutta yok']);
    await expect(link).toHaveValue('999');
    await expect(mehmet.getByText('Bulutta pasif → senkronda kilitlenecek')).toBeVisible();
    expect((await cloud.requests()).filter((r) => r.path === '/api/v1/pos/staff')).toHaveLength(1);

    await link.selectOption('Mehmet Demir');
    await expect(toastOf(page, 'status', 'Bulut kimliğine bağlandı')).toBeVisible();
    await expect(mehmet.getByText('Bulutta pasif → senkronda kilitlenecek')).toHaveCount(0);
    await expect(link.locator('option')).toHaveCount(3);
    await link.selectOption('Bağsız (yalnız yerel)');
    await expect(toastOf(page, 'status', 'Bulut bağı kaldırıldı')).toBeVisible();
    expect((await callsOf(host, 'pos_staff_link_cloud')).map((c) => c.args)).toEqual([
      { id: mehmetId, cloudUserId: 102 },
      { id: mehmetId, cloudUserId: null },
    ]);
  });
});

test.describe('İşletmeler', () => {
  async function withPrinters(bridge: { invoke<T>(cmd: string, args?: Record<string, unknown>): Promise<T> }) {
    const config = await bridge.invoke<Record<string, unknown>>('get_config');
    await bridge.invoke('save_config', {
      newConfig: { ...config, printers: [{ target: 'bar', label: 'Bar Yazıcısı', is_default: false, config: { type: 'dry_run' } }] },
    });
  }

  test('business 1 renamed without "Aktif"; the default printer sends null; a refused printer keeps the rename', async ({ page, bridge, host }) => {
    await managerLoggedIn(host, bridge);
    await withPrinters(bridge);
    const body = await openSettings(page, bridge.url, 'İşletmeler');
    await body.getByRole('button', { name: /İşletme 1/ }).click();
    const form = body.getByRole('form', { name: / düzenle$/ });
    await expect(form.getByText('Varsayılan işletme pasifleştirilemez — geçmiş kayıtların dayanağıdır.')).toBeVisible();
    await expect(form.getByLabel('Aktif')).toHaveCount(0);
    await expect(form.getByLabel('Yazıcı').locator('option')).toHaveText(['Varsayılan yazıcı', 'Bar Yazıcısı']);
    await expect(form.getByRole('button', { name: 'Renk #C2612D' })).toHaveAttribute('aria-pressed', 'true');
    await expectTouchTargets(body);

    await form.getByLabel('Ad', { exact: true }).fill(`  Merkez ${MARKUP} `);
    await form.getByLabel('Kısa Kod').fill('mk');
    await expect(form.getByLabel('Kısa Kod')).toHaveValue('MK');
    await form.getByRole('button', { name: 'Renk #2B5F87' }).click();
    await host.clearLog();
    await form.getByRole('button', { name: 'Kaydet' }).click();
    await expect(toastOf(page, 'status', 'İşletme güncellendi.')).toBeVisible();
    const writes = (await host.log()).filter((c) => c.command.startsWith('pos_business_') && c.command !== 'pos_business_conflict_status');
    expect(writes.slice(0, 2).map((c) => [c.command, c.args])).toEqual([
      ['pos_business_update', { id: 1, name: `Merkez ${MARKUP}`, shortCode: 'MK', color: '#2B5F87', isActive: true }],
      ['pos_business_set_printer', { id: 1, target: null }],
    ]);
    const card = body.getByRole('button', { name: new RegExp(`Merkez`) });
    await expect(card).toContainText(`Merkez ${MARKUP}`);

    // The printer refused after the update: its sentence, and the new name stays.
    await card.click();
    await form.getByLabel('Yazıcı').selectOption('Bar Yazıcısı');
    await form.getByLabel('Ad', { exact: true }).fill('Merkez');
    await host.failNext('pos_business_set_printer', 'yazıcı hedefi en fazla 40 karakter olabilir');
    await form.getByRole('button', { name: 'Kaydet' }).click();
    await expect(toastOf(page, 'alert', 'yazıcı hedefi en fazla 40 karakter olabilir')).toBeVisible();
    const stored = await bridge.invoke<{ id: number; name: string; printer_target: string | null }[]>('pos_business_list', { includeInactive: true });
    expect(stored.find((b) => b.id === 1)).toMatchObject({ name: 'Merkez', printer_target: null });

    await form.getByRole('button', { name: 'Kaydet' }).click();
    await expect(toastOf(page, 'status', 'İşletme güncellendi.')).toBeVisible();
    await expect(body.getByRole('button', { name: /Merkez/ })).toContainText('bar');
  });

  test('adding: the three hints, then "Ekle" and the shared store read again', async ({ page, bridge, host }) => {
    await managerLoggedIn(host, bridge);
    const body = await openSettings(page, bridge.url, 'İşletmeler');
    await body.getByRole('button', { name: 'İşletme Ekle' }).click();
    const form = body.getByRole('form', { name: 'Yeni işletme' });
    const add = form.getByRole('button', { name: 'Ekle' });
    await expect(form.getByText('Eklemek için ad ve kısa kod girin.')).toBeVisible();
    await expect(add).toBeDisabled();
    await expect(form.getByRole('button', { name: 'Renk #2F6B4F' })).toHaveAttribute('aria-pressed', 'true');
    await form.getByLabel('Kısa Kod').fill('b');
    await expect(form.getByText('Eklemek için bir ad girin.')).toBeVisible();
    await form.getByLabel('Ad', { exact: true }).fill('Kahve Bar');
    await form.getByLabel('Kısa Kod').fill('');
    await expect(form.getByText('Eklemek için 1-2 karakterlik bir kısa kod girin (A / B gibi).')).toBeVisible();
    await form.getByLabel('Kısa Kod').fill('kb');
    await expect(form.getByRole('status')).toHaveCount(0);
    await expectTouchTargets(body);

    await host.clearLog();
    await add.click();
    await expect(toastOf(page, 'status', 'İşletme eklendi.')).toBeVisible();
    await expect(body.getByRole('button', { name: /Kahve Bar/ })).toContainText('KB');
    await expect.poll(async () => (await host.log()).map((c) => [c.command, c.args])).toEqual(
      expect.arrayContaining([
        ['pos_business_create', { name: 'Kahve Bar', shortCode: 'KB', color: '#2F6B4F' }],
        ['pos_business_list', { includeInactive: true }],
        ['pos_business_list', { includeInactive: false }],
        ['pos_business_is_multi', {}],
      ]),
    );
    const log = (await host.log()).map((c) => c.command);
    expect(log.indexOf('pos_business_create')).toBeLessThan(log.indexOf('pos_business_is_multi'));

    // A refusal of the system keeps the form.
    await body.getByRole('button', { name: 'İşletme Ekle' }).click();
    await form.getByLabel('Ad', { exact: true }).fill('İkinci');
    await form.getByLabel('Kısa Kod').fill('KB');
    await add.click();
    await expect(toastOf(page, 'alert', /kısa kod/i)).toBeVisible();
    await expect(form).toBeVisible();
  });
});
