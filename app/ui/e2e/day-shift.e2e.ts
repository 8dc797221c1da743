// The shift panel of the day page against the real shift commands: the float preset, opening and closing,
// the open-tables warning and its forced close, the variance panel, the X report and the handover by PIN.
import { expect, test } from './fixtures';
import { callsOf, openDayPage, shot, toast } from './day-tools';
import { expectTouchTargets } from './page-tools';

const shiftCard = (root: import('@playwright/test').Locator) => root.getByRole('region', { name: 'Vardiya' });

test('the float preset, opening, a close that balances, and the next preset from its count', async ({ page, bridge, host }) => {
  await host.seed.day({ opened_at: new Date().toISOString(), opening_float: 300 });
  const root = await openDayPage(page, bridge);
  const card = shiftCard(root);
  await expect(card.getByTestId('shift-pill')).toHaveText('Açık vardiya yok');
  const float = card.getByLabel('Vardiya Açılış Kasası (TL)');
  await expect(float).toHaveValue('300');
  await shot(page, '20-shift-none');
  await card.getByRole('button', { name: 'VARDİYA AÇ' }).click();
  await expect(toast(page, 'Vardiya açıldı.')).toBeVisible();
  await expect(card.getByTestId('shift-pill')).toHaveText(/^Vardiya Açık · \d{2}\.\d{2}\.\d{4} \d{2}:\d{2}$/);
  expect((await callsOf(host, 'pos_shift_open'))[0].args).toEqual({ openingFloat: 300, note: null, varianceReason: null, approverPin: null });
  await expect(root.getByText('Açık vardiya var — günü kapatmadan önce yukarıdan vardiyayı kapatın.')).toBeVisible();

  await host.seed.sale({ payment_method: 'nakit', items: [{ name: 'Mercimek Çorbası', unit_price: 100 }] });
  await card.getByLabel('Sayılan Nakit').fill('400');
  await card.getByLabel('Not (isteğe bağlı)').fill(' öğlen ');
  await card.getByRole('button', { name: 'VARDİYAYI KAPAT' }).click();
  await expect(toast(page, 'Vardiya kapatıldı. Fark: 0,00 ₺')).toBeVisible();
  expect((await callsOf(host, 'pos_shift_close'))[0].args).toEqual({
    countedCash: 400,
    note: 'öğlen',
    force: false,
    varianceReason: null,
    approverPin: null,
  });
  await expect(card.getByTestId('shift-pill')).toHaveText('Açık vardiya yok');
  await expect(float).toHaveValue('400');
  const list = card.getByRole('list', { name: 'Günün vardiyaları' });
  await expect(list).toContainText('Açılış: 300,00 ₺');
  await expect(list).toContainText('Fark: 0,00 ₺');
  await expect(root.getByText('Açık vardiya var — günü kapatmadan önce yukarıdan vardiyayı kapatın.')).toHaveCount(0);
  await shot(page, '21-shift-closed');
});

test('open tables: the warning, then "Evet, yine de kapat" forces the close with no reason and no PIN', async ({ page, bridge, host }) => {
  await host.seed.day({ opened_at: new Date().toISOString(), opening_float: 100 });
  await host.seed.shift({ opening_float: 100 });
  await host.seed.checks([{ table_id: 5, table_no: '5' }]);
  const root = await openDayPage(page, bridge);
  const card = shiftCard(root);
  await card.getByLabel('Sayılan Nakit').fill('100');
  await card.getByRole('button', { name: 'VARDİYAYI KAPAT' }).click();
  const warning = card.getByTestId('open-tables');
  await expect(warning).toContainText('1 açık masa adisyonu var — vardiyayı kapatmadan önce kapatın (ya da bilinçli devret)');
  await expect(warning).toContainText('Yine de kapatmak (adisyonları devretmek) istiyor musunuz?');
  await shot(page, '22-open-tables');
  await expectTouchTargets(card);
  await warning.getByRole('button', { name: 'Evet, yine de kapat' }).click();
  await expect(toast(page, 'Vardiya kapatıldı. Fark: 0,00 ₺')).toBeVisible();
  expect((await callsOf(host, 'pos_shift_close')).map((c) => c.args)).toEqual([
    { countedCash: 100, note: null, force: false, varianceReason: null, approverPin: null },
    { countedCash: 100, note: null, force: true, varianceReason: null, approverPin: null },
  ]);
  await expect(warning).toHaveCount(0);
});

test('a small difference: the panel, an empty reason sends nothing, a reason closes', async ({ page, bridge, host }) => {
  await host.seed.day({ opened_at: new Date().toISOString(), opening_float: 100 });
  await host.seed.shift({ opening_float: 100 });
  const root = await openDayPage(page, bridge);
  const card = shiftCard(root);
  await card.getByLabel('Sayılan Nakit').fill('95');
  await card.getByRole('button', { name: 'VARDİYAYI KAPAT' }).click();
  const panel = card.getByTestId('variance-panel');
  await expect(panel.getByText('Kasa farkı — gerekçe gerekli')).toBeVisible();
  await expect(panel.getByRole('alert')).toHaveText('Kasa farkı -5.00 TL — gerekçe zorunlu');
  await panel.getByRole('button', { name: 'Gerekçeyle Kapat' }).click();
  await expect(panel.getByRole('alert')).toHaveText('Kasa farkı gerekçesi zorunlu.');
  expect(await callsOf(host, 'pos_shift_close')).toHaveLength(1);
  await shot(page, '23-variance-panel');
  await expectTouchTargets(card);

  await panel.getByLabel('Gerekçe (zorunlu)').fill(' bozuk para ');
  await panel.getByRole('button', { name: 'Gerekçeyle Kapat' }).click();
  await expect(toast(page, 'Vardiya kapatıldı. Fark: -5,00 ₺')).toBeVisible();
  await expect(panel).toHaveCount(0);
  expect((await callsOf(host, 'pos_shift_close'))[1].args).toEqual({
    countedCash: 95,
    note: null,
    force: false,
    varianceReason: 'bozuk para',
    approverPin: null,
  });
});

test('above the threshold the panel needs the manager PIN as well', async ({ page, bridge, host }) => {
  const [manager] = await host.seed.cashiers([{ name: 'Ayşe Yılmaz', pin: '0420', role: 'yonetici' }]);
  await bridge.invoke('pos_staff_login', { staffId: manager.id, pin: '0420' });
  await host.seed.settings({ cash_variance_threshold: 2 });
  await host.seed.day({ opened_at: new Date().toISOString(), opening_float: 100 });
  await host.seed.shift({ opening_float: 100 });
  const root = await openDayPage(page, bridge);
  const card = shiftCard(root);
  await expect(card.getByTestId('shift-pill')).toHaveText(/^Vardiya Açık · \d{2}\.\d{2}\.\d{4} \d{2}:\d{2} · Ayşe Yılmaz$/);
  await card.getByLabel('Sayılan Nakit').fill('95');
  await card.getByRole('button', { name: 'VARDİYAYI KAPAT' }).click();
  const panel = card.getByTestId('variance-panel');
  await panel.getByLabel('Gerekçe (zorunlu)').fill('sayım hatası');
  await panel.getByRole('button', { name: 'Gerekçeyle Kapat' }).click();
  await expect(panel.getByRole('alert')).toHaveText('Kasa farkı -5.00 TL eşiği aşıyor — yönetici onayı gerekli');
  await expect(panel.getByLabel('Gerekçe (zorunlu)')).toHaveValue('sayım hatası');
  await panel.getByLabel("Yönetici PIN'i (yalnız eşik üstü farkta gerekir)").fill('0420');
  await panel.getByRole('button', { name: 'Gerekçeyle Kapat' }).click();
  await expect(toast(page, 'Vardiya kapatıldı. Fark: -5,00 ₺')).toBeVisible();
  expect((await callsOf(host, 'pos_shift_close')).at(-1)?.args).toMatchObject({ varianceReason: 'sayım hatası', approverPin: '0420' });
});

test('handover: a wrong incoming PIN is refused, a difference asks for a reason, then the new shift opens', async ({ page, bridge, host }) => {
  const [manager] = await host.seed.cashiers([
    { name: 'Ayşe Yılmaz', pin: '0420', role: 'yonetici' },
    { name: 'Mehmet Kaya', pin: '1379', role: 'kasiyer' },
  ]);
  await bridge.invoke('pos_staff_login', { staffId: manager.id, pin: '0420' });
  await host.seed.day({ opened_at: new Date().toISOString(), opening_float: 200 });
  await host.seed.shift({ opening_float: 200 });
  const root = await openDayPage(page, bridge);
  const card = shiftCard(root);
  await card.getByLabel('Sayılan Nakit').fill('190');

  await card.getByRole('button', { name: 'DEVRET (yeni vardiya)' }).click();
  const confirm = page.getByRole('dialog', { name: 'Vardiya Devri' });
  await expect(confirm.getByText('Vardiya devredilecek: mevcut vardiya kapatılıp yeni vardiya 190,00 ₺ açılış kasasıyla açılacak.')).toBeVisible();
  await expect(confirm.getByText("Yeni vardiya devreden değil, PIN'i doğrulanan kasiyere damgalanır.")).toBeVisible();
  const yes = confirm.getByRole('button', { name: 'Evet, devret' });
  await expect(yes).toBeDisabled();
  const pin = confirm.getByLabel("Devralan kasiyerin PIN'i");
  await expect(pin).toBeFocused();
  await shot(page, '24-handover-confirm');
  await expectTouchTargets(confirm);
  await pin.fill('9999');
  await pin.press('Enter');
  await expect(toast(page, 'Vardiya devredilemedi: PIN hatalı. Tekrar deneyin.')).toBeVisible();
  await expect(confirm).toHaveCount(0);

  await card.getByRole('button', { name: 'DEVRET (yeni vardiya)' }).click();
  await expect(pin).toHaveValue('');
  await pin.fill('1379');
  await yes.click();
  const panel = card.getByTestId('variance-panel');
  await expect(panel.getByRole('alert')).toHaveText('Kasa farkı -10.00 TL — gerekçe zorunlu');
  await panel.getByLabel('Gerekçe (zorunlu)').fill('eksik bozuk para');
  await panel.getByRole('button', { name: 'Gerekçeyle Devret' }).click();
  await expect(toast(page, 'Vardiya devredildi. Yeni vardiya açılışı: 190,00 ₺')).toBeVisible();
  expect((await callsOf(host, 'pos_shift_handover')).map((c) => c.args)).toEqual([
    { countedCash: 190, note: null, newStaffPin: '9999', varianceReason: null, approverPin: null },
    { countedCash: 190, note: null, newStaffPin: '1379', varianceReason: null, approverPin: null },
    { countedCash: 190, note: null, newStaffPin: '1379', varianceReason: 'eksik bozuk para', approverPin: null },
  ]);
  await expect(card.getByTestId('shift-pill')).toHaveText(/^Vardiya Açık · \d{2}\.\d{2}\.\d{4} \d{2}:\d{2} · Mehmet Kaya$/);
  await expect(card.getByRole('listitem')).toHaveCount(2);
  await expect(card.getByLabel('Sayılan Nakit')).toHaveValue('');
  await shot(page, '25-handed-over');
});

test('the X report hides tips and movements when both are 0, shows a movement with its sign, and prints', async ({
  page,
  bridge,
  host,
  printer,
}) => {
  await host.seed.config({ printerPort: printer.port });
  await host.seed.day({ opened_at: new Date().toISOString(), opening_float: 100 });
  await host.seed.shift({ opening_float: 100 });
  await host.seed.sale({ payment_method: 'nakit', items: [{ name: 'Ayran', unit_price: 50 }] });
  const root = await openDayPage(page, bridge);
  const card = shiftCard(root);
  await card.getByRole('button', { name: 'X RAPORU (ARA MUTABAKAT)' }).click();
  const x = card.getByTestId('x-report');
  await expect(x).toContainText(/X Raporu · \d{2}\.\d{2}\.\d{4} \d{2}:\d{2} \(1 sipariş\)/);
  await expect(x.locator('.line').filter({ hasText: 'Nakit satış' })).toContainText('50,00 ₺');
  await expect(x.locator('.line').filter({ hasText: 'Nakit iade' })).toContainText('−0,00 ₺');
  await expect(x.locator('.line').filter({ hasText: 'Beklenen kasa' })).toContainText('150,00 ₺');
  await expect(x.getByText('Nakit bahşiş')).toHaveCount(0);
  await expect(x.getByText('Kasa hareketi (net)')).toHaveCount(0);
  await shot(page, '26-x-report');

  await bridge.invoke('pos_cash_movement_add', { kind: 'paid_out', amount: 20, reason: 'tedarikci_odeme', note: null, idemUid: 'e2e-x-1' });
  await card.getByRole('button', { name: 'X RAPORU (ARA MUTABAKAT)' }).click();
  await expect(x.locator('.line').filter({ hasText: 'Kasa hareketi (net)' })).toContainText('−20,00 ₺');
  await expect(x.locator('.line').filter({ hasText: 'Beklenen kasa' })).toContainText('130,00 ₺');

  await x.getByRole('button', { name: 'X Raporu Yazdır' }).click();
  await expect(toast(page, 'Vardiya X raporu yazdırıldı.')).toBeVisible();
  const [job] = await printer.waitForJobs(1);
  expect(job.length).toBeGreaterThan(0);
  await expectTouchTargets(card);
});
