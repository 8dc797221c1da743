// The staff-meal and complimentary pages on the sale workspace against the real commands: the device
// without the discount capability, a staff meal over the daily quota that still goes through, the meal
// without a beneficiary in the report, the report's range, the approval by manager PIN on both pages, and
// a meal or a complimentary order whose answer was lost. Tickets go to a printer on loopback.
import type { Locator, Page } from '@playwright/test';
import type { Bridge } from './bridge';
import { expectTabThroughPage } from './back-office';
import { callsOf, istanbul, shot, toast } from './day-tools';
import { expect, test } from './fixtures';
import type { Host } from './host';
import { expectTouchTargets, gotoFramePage, installClock } from './page-tools';
import { seedStaff, type StaffMember } from './staff';

const TODAY = '2026-03-14';

async function seedMenu(host: Host): Promise<{ soup: number; rice: number }> {
  const { items } = await host.seed.menu([
    { name: 'Çorbalar', station: 'kitchen', items: [{ name: 'Mercimek <b>Çorbası</b>', price: 60 }, { name: 'Pilav', price: 45 }] },
  ]);
  return { soup: items[0].id, rice: items[1].id };
}

/** A manager Ayşe (1234) and a cashier Can (5678); Ayşe logged in. */
async function seedTeam(bridge: Bridge): Promise<{ manager: StaffMember; cashier: StaffMember }> {
  const [manager, cashier] = await seedStaff(bridge, [
    { name: 'Ayşe', pin: '1234', role: 'yonetici' },
    { name: 'Can', pin: '5678', role: 'kasiyer' },
  ]);
  await bridge.invoke('pos_staff_login', { staffId: manager.id, pin: '1234' });
  return { manager, cashier };
}

async function openWorkspace(page: Page, bridge: Bridge, path: string, title: string): Promise<void> {
  await gotoFramePage(page, `${bridge.url}${path}`);
  await expect(page.getByRole('heading', { name: title, exact: true })).toBeVisible();
  await expect(page.getByText('Ciro dışı', { exact: true })).toBeVisible();
}

const tile = (page: Page, id: number) => page.locator(`.zv-picker-body [data-product-id="${id}"]`);

/** Puts the products in the cart and opens the checkout sheet with the cart's action. */
async function checkout(page: Page, ids: number[], action: string, sheetTitle: string): Promise<Locator> {
  for (const id of ids) await tile(page, id).click();
  await page.getByRole('region', { name: 'Adisyon' }).getByRole('button', { name: action }).click();
  const sheet = page.getByRole('dialog', { name: sheetTitle });
  await expect(sheet).toBeVisible();
  return sheet;
}

const mealSheet = (page: Page, ids: number[]) => checkout(page, ids, 'TÜKETİMİ KAYDET', 'Personel Tüketimi');
const compSheet = (page: Page, ids: number[]) => checkout(page, ids, 'BEDELSİZ KAYDET', 'Bedelsiz Kayıt');

test('without the discount capability both pages show only their card and load nothing', async ({ page, bridge, host }) => {
  await host.seed.capabilities({ cap_discount: false });
  await host.seed.settings({ pos_mode: 'masa' });
  await page.goto(`${bridge.url}/pos/personel`);
  await expect(page.getByRole('heading', { name: 'Bu cihazda kapalı' })).toBeVisible();
  await expect(page.getByText('Personel tüketim kaydı bu cihaz için devre dışı bırakılmış.')).toBeVisible();
  await expect(page.getByRole('link', { name: 'Masalara Dön' })).toHaveAttribute('href', '/pos/masalar');
  await shot(page, 'personel-01-off');

  await page.goto(`${bridge.url}/pos/bedelsiz`);
  await expect(page.getByText('Bedelsiz (ikram) kaydı bu cihaz için devre dışı bırakılmış.')).toBeVisible();
  await expect(page.getByRole('link', { name: 'Masalara Dön' })).toBeVisible();
  const asked = (await host.log()).map((c) => c.command);
  for (const command of ['pos_get_menu', 'pos_staff_list', 'pos_personnel_report_by_staff']) expect(asked).not.toContain(command);
});

test('a staff meal over the quota is warned of and saved; a meal without a beneficiary counts under 0; the report range', async ({
  page,
  bridge,
  host,
  printer,
}) => {
  const { cashier } = await seedTeam(bridge);
  await host.seed.settings({ personnel_daily_quota: 2 });
  await host.seed.day({ opened_at: istanbul(`${TODAY}T08:00`) });
  const { soup, rice } = await seedMenu(host);
  for (let i = 0; i < 2; i++) {
    await bridge.invoke('pos_create_personnel_consumption', {
      input: { items: [{ menu_item_id: rice, name: 'Pilav', qty: 1, unit_price: 45 }], beneficiary_staff_id: cashier.id },
    });
  }
  // From here on tickets go to the loopback printer: the two meals above printed nowhere.
  await host.seed.config({ printerPort: printer.port });
  await installClock(page, `${TODAY}T12:30`, host);
  await openWorkspace(page, bridge, '/pos/personel', 'Personel Tüketim');
  await expect.poll(async () => (await callsOf(host, 'pos_personnel_report_by_staff')).length).toBe(2);
  expect((await callsOf(host, 'pos_personnel_report_by_staff')).map((c) => c.args)).toEqual([
    { fromDay: TODAY, toDay: TODAY },
    { fromDay: TODAY, toDay: TODAY },
  ]);
  expect((await callsOf(host, 'pos_staff_list'))[0].args).toEqual({ includeInactive: false });
  // Product names are text, never markup.
  await expect(tile(page, soup)).toContainText('Mercimek <b>Çorbası</b>');

  let sheet = await mealSheet(page, [soup]);
  await expect(sheet.getByText('Bu kayıt ciro dışıdır — gün sonu hasılatına dahil edilmez.')).toBeVisible();
  await expect(sheet.getByTestId('off-revenue-total')).toHaveText(/1 adet · Ciro dışı\s*60,00 ₺/);
  const who = sheet.getByLabel('Kim tüketti (isteğe bağlı)');
  await expect(who.locator('option')).toHaveText(['— belirtilmedi —', 'Ayşe', 'Can']);
  await expect(sheet.getByText(/^Kota aşımı/)).toHaveCount(0);
  await who.selectOption({ label: 'Can' });
  await expect(sheet.getByText('Kota aşımı: bu kişi bugün 2 kez tüketti (kota 2).')).toBeVisible();
  await sheet.getByLabel('Not (isteğe bağlı)').fill('Öğle <i>molası</i>');
  await shot(page, 'personel-02-sheet');
  await expectTouchTargets(sheet);
  await expectTabThroughPage(page, sheet);

  await host.clearLog();
  await sheet.getByRole('button', { name: 'TÜKETİMİ KAYDET' }).click();
  await expect(toast(page, 'Personel tüketimi kaydedildi (60,00 ₺) — ciro dışı.')).toBeVisible();
  await expect(sheet).toHaveCount(0);
  await expect(page.getByRole('region', { name: 'Adisyon' }).getByText('Adisyon boş')).toBeVisible();
  const [saved] = await callsOf(host, 'pos_create_personnel_consumption');
  expect(saved.args).toEqual({
    input: {
      note: 'Öğle <i>molası</i>',
      items: [
        {
          menu_item_id: soup,
          name: 'Mercimek <b>Çorbası</b>',
          qty: 1,
          unit_price: 60,
          modifiers: [],
          line_note: null,
          station: 'kitchen',
          service_type: 'dinein',
        },
      ],
      beneficiary_staff_id: cashier.id,
      approver_pin: null,
      client_request_id: expect.stringMatching(/^[0-9a-f-]{36}$/),
    },
  });
  const [ticket] = await printer.waitForJobs(1);
  expect(ticket.toString('latin1')).toContain('PERSONEL');
  await expect.poll(async () => (await callsOf(host, 'pos_personnel_report_by_staff')).length).toBe(2);

  // No beneficiary: the report counts it under 0, and the beneficiary was cleared after the last save.
  sheet = await mealSheet(page, [rice]);
  await expect(sheet.getByLabel('Kim tüketti (isteğe bağlı)').locator('option:checked')).toHaveText('— belirtilmedi —');
  await expect(sheet.getByText(/^Kota aşımı/)).toHaveCount(0);
  await sheet.getByRole('button', { name: 'TÜKETİMİ KAYDET' }).click();
  await expect(toast(page, 'Personel tüketimi kaydedildi (45,00 ₺) — ciro dışı.')).toBeVisible();
  const report = await bridge.invoke<{ staffId: number; count: number }[]>('pos_personnel_report_by_staff', { fromDay: TODAY, toDay: TODAY });
  expect(report.map((r) => [r.staffId, r.count])).toEqual(
    expect.arrayContaining([
      [cashier.id, 3],
      [0, 1],
    ]),
  );

  sheet = await mealSheet(page, [rice]);
  const rows = sheet.getByTestId('meal-report-row');
  await expect(rows).toHaveCount(2);
  await expect(rows.filter({ hasText: 'Can' })).toContainText('3×');
  await expect(rows.filter({ hasText: '— belirtilmedi —' })).toContainText('1×');
  await expect(rows.filter({ hasText: '— belirtilmedi —' })).toContainText('45,00 ₺');

  await host.clearLog();
  const start = sheet.getByLabel('Başlangıç');
  await start.fill('2026-03-15');
  await sheet.getByRole('button', { name: 'Ara' }).click();
  await expect(toast(page, 'Başlangıç tarihi bitiş tarihinden sonra olamaz.')).toBeVisible();
  expect(await callsOf(host, 'pos_personnel_report_by_staff')).toHaveLength(0);
  await start.fill('2025-12-14');
  await expect(sheet.getByText(/^Geniş aralık/)).toHaveCount(0);
  await start.fill('2025-12-13');
  await expect(sheet.getByText('Geniş aralık (91 gün) — sorgu yavaş olabilir.')).toBeVisible();
  await sheet.getByRole('button', { name: 'Ara' }).click();
  await expect.poll(async () => (await callsOf(host, 'pos_personnel_report_by_staff')).map((c) => c.args)).toEqual([
    { fromDay: '2025-12-13', toDay: TODAY },
  ]);
  await expect(rows).toHaveCount(2);
  await shot(page, 'personel-03-report');
});

test('over the complimentary limit both pages ask for the manager PIN and then save', async ({ page, bridge, host, printer }) => {
  await host.seed.config({ printerPort: printer.port });
  const { cashier } = await seedTeam(bridge);
  await bridge.invoke('pos_staff_set_limits', { id: cashier.id, compLimitCents: 1000, discountMaxPct: null });
  await bridge.invoke('pos_staff_login', { staffId: cashier.id, pin: '5678' });
  await host.seed.day({ opened_at: new Date().toISOString() });
  const { soup } = await seedMenu(host);

  await openWorkspace(page, bridge, '/pos/personel', 'Personel Tüketim');
  let sheet = await mealSheet(page, [soup]);
  await expect(sheet.getByLabel("Yönetici PIN'i — bu tutar tüketim limitinizi aşıyor")).toHaveCount(0);
  await sheet.getByRole('button', { name: 'TÜKETİMİ KAYDET' }).click();
  await expect(toast(page, 'Tüketim kaydedilemedi: İkram limitiniz 10.00 TL — 60.00 TL için yönetici onayı gerekli')).toBeVisible();
  await expect(sheet.getByText('Onaylayan yönetici kayda geçer.')).toBeVisible();
  await expect(sheet.getByLabel("Yönetici PIN'i — bu tutar tüketim limitinizi aşıyor")).toBeFocused();
  await sheet.getByLabel("Yönetici PIN'i — bu tutar tüketim limitinizi aşıyor").fill('1234');
  await sheet.getByLabel("Yönetici PIN'i — bu tutar tüketim limitinizi aşıyor").press('Enter');
  await expect(toast(page, 'Personel tüketimi kaydedildi (60,00 ₺) — ciro dışı.')).toBeVisible();
  const meals = await callsOf(host, 'pos_create_personnel_consumption');
  expect(meals.map((c) => (c.args as { input: { approver_pin: string | null } }).input.approver_pin)).toEqual([null, '1234']);

  await host.clearLog();
  await openWorkspace(page, bridge, '/pos/bedelsiz', 'Bedelsiz');
  sheet = await compSheet(page, [soup]);
  await expect(sheet.locator('strong')).toHaveText(['bedelsiz (ikram)', 'ciro dışıdır', 'para iadesi', '60,00 ₺']);
  const reason = sheet.getByLabel('Bedelsiz (İkram) Gerekçesi (zorunlu)');
  await expect(reason).toHaveValue('musteri_sikayeti');
  await expect(reason.locator('option')).toHaveText([
    'Müşteri şikâyeti',
    'Bekleme / gecikme',
    'Yanlış ürün çıktı',
    'Sadakat jesti',
    'Tanıtım / deneme',
    'Diğer',
  ]);
  await sheet.getByLabel('Açıklama (isteğe bağlı)').fill('masa 5, çorba geç geldi');
  await shot(page, 'bedelsiz-01-sheet');
  await expectTouchTargets(sheet);
  await sheet.getByRole('button', { name: 'BEDELSİZ KAYDET' }).click();
  await expect(toast(page, 'İkram kaydedilemedi: İkram limitiniz 10.00 TL — 60.00 TL için yönetici onayı gerekli')).toBeVisible();
  await expect(sheet.getByLabel("Yönetici PIN'i — bu tutar ikram limitinizi aşıyor")).toBeFocused();
  await sheet.getByLabel("Yönetici PIN'i — bu tutar ikram limitinizi aşıyor").fill('1234');
  await sheet.getByRole('button', { name: 'BEDELSİZ KAYDET' }).click();
  await expect(toast(page, 'İkram kaydedildi (60,00 ₺) — ciro dışı.')).toBeVisible();
  await expect(sheet).toHaveCount(0);
  expect((await callsOf(host, 'pos_create_bedelsiz')).map((c) => c.args)).toEqual([
    {
      input: {
        note: 'masa 5, çorba geç geldi',
        items: [expect.objectContaining({ menu_item_id: soup, qty: 1, unit_price: 60, service_type: 'dinein' })],
        reason: 'musteri_sikayeti',
        approver_pin: null,
        client_request_id: expect.stringMatching(/^[0-9a-f-]{36}$/),
      },
    },
    {
      input: {
        note: 'masa 5, çorba geç geldi',
        items: [expect.objectContaining({ menu_item_id: soup })],
        reason: 'musteri_sikayeti',
        approver_pin: '1234',
        client_request_id: expect.stringMatching(/^[0-9a-f-]{36}$/),
      },
    },
  ]);
  const tickets = await printer.waitForJobs(2);
  expect(tickets[1].toString('latin1')).toContain('BEDELS');

  // The field goes after the save, and the next record starts without it.
  sheet = await compSheet(page, [soup]);
  await expect(sheet.getByLabel("Yönetici PIN'i — bu tutar ikram limitinizi aşıyor")).toHaveCount(0);
});

const lostAnswers = [
  {
    what: 'a meal',
    path: '/pos/personel',
    title: 'Personel Tüketim',
    source: 'personel',
    command: 'pos_create_personnel_consumption',
    action: 'TÜKETİMİ KAYDET',
    sheet: mealSheet,
    failed: 'Tüketim kaydedilemedi: bağlantı koptu',
    saved: (total: string) => `Personel tüketimi kaydedildi (${total}) — ciro dışı.`,
  },
  {
    what: 'a complimentary order',
    path: '/pos/bedelsiz',
    title: 'Bedelsiz',
    source: 'bedelsiz',
    command: 'pos_create_bedelsiz',
    action: 'BEDELSİZ KAYDET',
    sheet: compSheet,
    failed: 'İkram kaydedilemedi: bağlantı koptu',
    saved: (total: string) => `İkram kaydedildi (${total}) — ciro dışı.`,
  },
];

for (const c of lostAnswers) {
  test(`${c.what} whose answer was lost: sent again unchanged, one record; with the cart changed, a new key and what was booked`, async ({
    page,
    bridge,
    host,
  }) => {
    await host.seed.day({ opened_at: istanbul(`${TODAY}T08:00`) });
    const { soup } = await seedMenu(host);
    await installClock(page, `${TODAY}T12:30`, host);
    await openWorkspace(page, bridge, c.path, c.title);
    const records = async () => (await bridge.invoke<unknown[]>('pos_list_source_orders', { day: TODAY, source: c.source })).length;
    const keys = async () =>
      (await callsOf(host, c.command)).map((call) => (call.args as { input: { client_request_id: string } }).input.client_request_id);

    await host.loseAnswer(c.command, 'bağlantı koptu');
    let sheet = await c.sheet(page, [soup]);
    await sheet.getByRole('button', { name: c.action }).click();
    await expect(toast(page, c.failed)).toBeVisible();
    await sheet.getByRole('button', { name: c.action }).click();
    await expect(toast(page, c.saved('60,00 ₺'))).toBeVisible();
    let sent = await keys();
    expect(sent).toHaveLength(2);
    expect(sent[0]).toMatch(/^[0-9a-f-]{36}$/);
    expect(sent[1]).toBe(sent[0]);
    expect(await records()).toBe(1);

    await host.clearLog();
    await host.loseAnswer(c.command, 'bağlantı koptu');
    sheet = await c.sheet(page, [soup]);
    await sheet.getByRole('button', { name: c.action }).click();
    await expect.poll(async () => (await keys()).length).toBe(1);
    await expect(sheet.getByRole('button', { name: c.action })).toBeEnabled();
    await page.keyboard.press('Escape');
    await expect(sheet).toHaveCount(0);
    sheet = await c.sheet(page, [soup]);
    await expect(sheet.getByTestId('off-revenue-total')).toHaveText(/2 adet · Ciro dışı\s*120,00 ₺/);
    await sheet.getByRole('button', { name: c.action }).click();
    await expect(toast(page, c.saved('120,00 ₺'))).toBeVisible();
    sent = await keys();
    expect(sent).toHaveLength(2);
    expect(sent[1]).not.toBe(sent[0]);
    // The lost one of 60 was booked as well, and the new one of 120: three records in all.
    expect(await records()).toBe(3);
  });
}
