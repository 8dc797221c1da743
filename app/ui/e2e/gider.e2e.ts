// The expenses page against the real expense and day commands: a drawer-paid expense with its receiver and
// its cancellation, the method's effect on the drawer, the rules in their order, a cashier kept out, an
// earlier day read-only and its drawer expense cancelled with a manager's PIN, saves whose answer was lost, and a
// press on the greyed-out save that brings the field it waits on into sight.
import type { Locator, Page } from '@playwright/test';
import type { Bridge } from './bridge';
import { expectTabThroughPage } from './back-office';
import { callsOf, istanbul, shot, toast } from './day-tools';
import { expect, test } from './fixtures';
import { wholeInSight } from './layout-tools';
import { expectTouchTargets, gotoFramePage } from './page-tools';
import { seedStaff } from './staff';

async function openExpenses(page: Page, bridge: Bridge): Promise<Locator> {
  await gotoFramePage(page, `${bridge.url}/pos/gider`);
  const root = page.locator('.gider-page');
  await expect(root.getByRole('heading', { name: 'Gider / Fatura', exact: true })).toBeVisible();
  return root;
}

function addDialog(page: Page): Locator {
  return page.getByRole('dialog', { name: 'Gider / Fatura Ekle' });
}

async function fillExpense(dialog: Locator, f: { supplier?: string; amount?: string; vat?: string; method?: string; paidTo?: string; note?: string }) {
  if (f.supplier !== undefined) await dialog.getByLabel('Tedarikçi / Firma').fill(f.supplier);
  if (f.amount !== undefined) await dialog.getByLabel('Tutar (KDV dahil)').fill(f.amount);
  if (f.vat !== undefined) await dialog.getByLabel('İçindeki KDV').fill(f.vat);
  if (f.method !== undefined) await dialog.getByLabel('Ödeme Yöntemi').selectOption(f.method);
  if (f.paidTo !== undefined) await dialog.getByLabel('Parayı alan kişi *').fill(f.paidTo);
  if (f.note !== undefined) await dialog.getByLabel('Not').fill(f.note);
}

const rows = (root: Locator) => root.getByTestId('expense-row');
const problem = (dialog: Locator) => dialog.getByTestId('expense-problem');

test('the main road: a drawer-paid expense of 1.250,50 with its receiver, the method and VAT rules, the cancellation', async ({
  page,
  bridge,
  host,
}) => {
  await host.seed.day({ opened_at: new Date().toISOString(), opening_float: 2000 });
  const [business] = await bridge.invoke<{ id: number }[]>('pos_business_list', { includeInactive: false });
  const root = await openExpenses(page, bridge);
  await expect(root.getByText('Bugün ne alındı, kim ödedi, kasadan mı çıktı')).toBeVisible();
  await expect(root.getByText('Bugün gider kaydı yok')).toBeVisible();
  await expect(root.getByTestId('tile-total')).toHaveText('0,00 ₺');

  await root.getByRole('button', { name: 'Gider Ekle' }).click();
  const dialog = addDialog(page);
  await expect(problem(dialog)).toHaveText('Tedarikçi / firma adı girin.');
  await expect(dialog.getByRole('checkbox', { name: 'Para kasadan alındı' })).toBeChecked();
  // One business: no chips, and that business goes with the expense.
  await expect(dialog.getByText('İşletme')).toHaveCount(0);

  // Several rules broken at once: the first one in order speaks.
  await fillExpense(dialog, { supplier: '<i>Pazarcı</i> Ali', amount: '12a', vat: 'x' });
  await expect(problem(dialog)).toHaveText('Geçerli bir tutar girin.');
  await fillExpense(dialog, { amount: '1.250,50' });
  await expect(problem(dialog)).toHaveText('KDV alanı sayı olmalı (boş bırakabilirsiniz).');
  await fillExpense(dialog, { vat: '1.250,51' });
  await expect(problem(dialog)).toHaveText('KDV, toplam tutardan büyük olamaz.');
  await fillExpense(dialog, { vat: '1.250,50' });
  await expect(problem(dialog)).toHaveText('Kasadan para alındıysa parayı alan kişiyi yazın.');
  await expect(dialog.getByRole('button', { name: 'Kaydet' })).toBeDisabled();

  // Card takes the drawer off and hides the receiver; back on cash the drawer stays off until ticked.
  await fillExpense(dialog, { method: 'kart' });
  await expect(dialog.getByRole('checkbox', { name: 'Para kasadan alındı' })).toHaveCount(0);
  await expect(dialog.getByLabel('Parayı alan kişi *')).toHaveCount(0);
  await expect(problem(dialog)).toHaveCount(0);
  await fillExpense(dialog, { method: 'nakit' });
  await expect(dialog.getByRole('checkbox', { name: 'Para kasadan alındı' })).not.toBeChecked();
  await expect(dialog.getByLabel('Parayı alan kişi *')).toHaveCount(0);
  await dialog.getByRole('checkbox', { name: 'Para kasadan alındı' }).check();
  await fillExpense(dialog, { vat: '190,75', paidTo: ' Çırak Mehmet ', note: '<b>Sabah</b> alımı' });
  await expect(problem(dialog)).toHaveCount(0);
  await shot(page, 'gider-01-add');
  await expectTouchTargets(dialog);
  await expectTabThroughPage(page, dialog);

  await host.clearLog();
  await dialog.getByRole('button', { name: 'Kaydet' }).click();
  await expect(toast(page, 'Gider kaydedildi')).toBeVisible();
  await expect(dialog).toHaveCount(0);
  const [created] = await callsOf(host, 'pos_expense_create');
  expect(created.args).toEqual({
    input: {
      business_id: business.id,
      supplier: '<i>Pazarcı</i> Ali',
      invoice_no: null,
      category: 'tedarik',
      amount_cents: 125050,
      vat_cents: 19075,
      payment_method: 'nakit',
      from_drawer: true,
      paid_to: 'Çırak Mehmet',
      note: '<b>Sabah</b> alımı',
      idem_uid: expect.stringMatching(/^[0-9a-f-]{36}$/),
    },
  });

  const row = rows(root);
  await expect(row).toHaveCount(1);
  await expect(row).toContainText('<i>Pazarcı</i> Ali');
  await expect(row).toContainText('<b>Sabah</b> alımı');
  await expect(row).toContainText('Mal / Malzeme Alımı');
  await expect(row).toContainText('Kasadan');
  await expect(row).toContainText('Çırak Mehmet');
  await expect(row).toContainText('KDV 190,75 ₺');
  await expect(root.locator('tbody i, tbody b')).toHaveCount(0);
  await expect(root.getByTestId('tile-total')).toHaveText('1.250,50 ₺');
  await expect(root.getByTestId('tile-drawer')).toHaveText('1.250,50 ₺');
  await expect(root.getByTestId('tile-outside')).toHaveText('0,00 ₺');
  await shot(page, 'gider-02-list');
  await expectTouchTargets(root);
  await expectTabThroughPage(page, root);

  // The form starts afresh after a save.
  await root.getByRole('button', { name: 'Gider Ekle' }).click();
  await expect(dialog.getByLabel('Tedarikçi / Firma')).toHaveValue('');
  await expect(dialog.getByRole('checkbox', { name: 'Para kasadan alındı' })).toBeChecked();
  await dialog.getByRole('button', { name: 'Vazgeç' }).click();

  await row.getByRole('button', { name: '<i>Pazarcı</i> Ali giderini iptal et' }).click();
  const cancel = page.getByRole('dialog', { name: 'Gideri İptal Et' });
  await expect(cancel.getByText('<i>Pazarcı</i> Ali — 1.250,50 ₺ tutarındaki gider iptal edilecek.')).toBeVisible();
  await expect(cancel.getByText('Kasadan alınmıştı — iptal kasa çıkışını geri yazar.')).toBeVisible();
  await cancel.getByLabel('İptal gerekçesi *').fill('ab');
  await expect(cancel.getByText('Gerekçe en az 3 karakter olmalı.')).toBeVisible();
  await expect(cancel.getByRole('button', { name: 'İptal Et' })).toBeDisabled();
  await cancel.getByLabel('İptal gerekçesi *').fill('Mükerrer kayıt');
  await expect(cancel.getByText('Gerekçe en az 3 karakter olmalı.')).toHaveCount(0);
  await expect(cancel.getByLabel("Yönetici PIN'i — bu giderin günü kapalı")).toHaveCount(0);
  await cancel.getByRole('button', { name: 'İptal Et' }).click();
  await expect(toast(page, 'Gider iptal edildi, kasa çıkışı geri alındı')).toBeVisible();
  expect((await callsOf(host, 'pos_expense_cancel'))[0].args).toEqual({
    id: (created.answer as { value: { local_id: number } }).value.local_id,
    reason: 'Mükerrer kayıt',
    approverPin: null,
    cashReturnedToday: false,
  });
  await expect(root.getByText('Bugün gider kaydı yok')).toBeVisible();
});

test('1100×720: a press on the greyed-out save brings the empty field it waits on into sight and to the keyboard', async ({
  page,
  bridge,
  host,
}) => {
  await page.setViewportSize({ width: 1100, height: 720 });
  await host.seed.day({ opened_at: new Date().toISOString(), opening_float: 2000 });
  const root = await openExpenses(page, bridge);
  await root.getByRole('button', { name: 'Gider Ekle' }).click();
  const dialog = addDialog(page);
  const save = dialog.getByRole('button', { name: 'Kaydet' });
  const receiver = dialog.getByLabel('Parayı alan kişi *');

  // The amount typed, the supplier's name not: that is the first field the save waits on.
  await fillExpense(dialog, { amount: '150' });
  await save.click({ force: true });
  await expect(dialog.getByLabel('Tedarikçi / Firma')).toBeFocused();

  // Supplier and amount typed at the top, the receiver of the drawer's cash still empty below, out of sight.
  await fillExpense(dialog, { supplier: 'Pazarcı Ali' });
  await dialog.locator('.zv-dialog-body').evaluate((el) => el.scrollTo(0, 0));
  await expect(problem(dialog)).toHaveText('Kasadan para alındıysa parayı alan kişiyi yazın.');
  await expect(save).toBeDisabled();
  expect(await wholeInSight(receiver), 'the receiver starts out of sight').toBe(false);
  await save.click({ force: true });
  await expect.poll(() => wholeInSight(receiver), 'the receiver brought into sight').toBe(true);
  await expect(receiver).toBeFocused();
  await page.keyboard.type('Çırak Mehmet');
  await expect(save).toBeEnabled();
  expect(await callsOf(host, 'pos_expense_create')).toEqual([]);
});

test('a cashier in PIN mode is told and cannot add', async ({ page, bridge }) => {
  const [, cashier] = await seedStaff(bridge, [
    { name: 'Ayşe', pin: '1234', role: 'yonetici' },
    { name: 'Can', pin: '5678', role: 'kasiyer' },
  ]);
  await bridge.invoke('pos_staff_login', { staffId: cashier.id, pin: '5678' });
  const root = await openExpenses(page, bridge);
  await expect(root.getByText('Bu ekran için yönetici girişi gerekli.')).toBeVisible();
  await expect(root.getByRole('button', { name: 'Gider Ekle' })).toBeDisabled();
});

test("an earlier day is read-only; its drawer expense is cancelled with a manager's PIN after the first refusal", async ({
  page,
  bridge,
  host,
}) => {
  const [manager] = await seedStaff(bridge, [{ name: 'Ayşe', pin: '1234', role: 'yonetici' }]);
  await bridge.invoke('pos_staff_login', { staffId: manager.id, pin: '1234' });
  await host.seed.day({ opened_at: istanbul('2026-03-13T09:00'), opening_float: 500 });
  await bridge.invoke('pos_expense_create', {
    input: { supplier: 'Toptancı', category: 'tedarik', amount_cents: 10000, payment_method: 'nakit', from_drawer: true, paid_to: 'Kurye Hasan' },
  });
  const closed = await bridge.invoke<{ id: number; z_no: number }>('pos_day_close', { countedCash: 400 });
  await bridge.invoke('pos_day_open', { openingFloat: 300 });
  // A manager logged in long ago must give the PIN again.
  await host.seed.loginSince(new Date(Date.now() - 10 * 3600_000).toISOString());

  const root = await openExpenses(page, bridge);
  await expect(root.getByText('Bugün gider kaydı yok')).toBeVisible();
  const select = root.getByRole('combobox', { name: 'Görüntülenecek gün' });
  await select.selectOption({ label: `13.03.2026 — Z-${closed.z_no}` });
  await expect(root.getByText(`13.03.2026 — Z-${closed.z_no} — geçmiş gün (salt okunur)`)).toBeVisible();
  await expect(root.getByRole('heading', { name: `13.03.2026 — Z-${closed.z_no} — Alınanlar` })).toBeVisible();
  await expect(root.getByRole('button', { name: 'Gider Ekle' })).toBeDisabled();
  await expect(root.getByRole('button', { name: 'Gider Ekle' })).toHaveAttribute('title', 'Geçmiş bir güne yeni gider eklenemez');
  await expect(root.getByText('Gider', { exact: true })).toBeVisible();
  expect((await callsOf(host, 'pos_expense_list_day')).map((c) => c.args)).toEqual([{ daySessionId: null }, { daySessionId: closed.id }]);
  await expect(rows(root)).toHaveCount(1);

  await host.clearLog();
  await rows(root).getByRole('button', { name: 'Toptancı giderini iptal et' }).click();
  const cancel = page.getByRole('dialog', { name: 'Gideri İptal Et' });
  await cancel.getByLabel('İptal gerekçesi *').fill('Yanlış gün');
  await cancel.getByRole('button', { name: 'İptal Et' }).click();
  await expect(toast(page, 'bu işlem için yönetici onayı gerekli')).toBeVisible();
  await expect(cancel.getByText('Kasadan alınmıştı — kapalı bir güne ait; bugünün kasasına dokunulmaz (para geri kondu diye işaretlemedikçe).')).toBeVisible();
  await expect(cancel.getByRole('checkbox', { name: 'Para bugün kasaya geri kondu' })).not.toBeChecked();
  await expect(cancel.getByText('İşaretlerseniz bugünün kasasına 100,00 ₺ giriş yazılır.', { exact: false })).toBeVisible();
  await expect(cancel.getByLabel("Yönetici PIN'i — bu giderin günü kapalı")).toBeFocused();
  await cancel.getByLabel("Yönetici PIN'i — bu giderin günü kapalı").fill('1234');
  await shot(page, 'gider-03-closed-day-cancel');
  await expectTouchTargets(cancel);
  await cancel.getByRole('button', { name: 'İptal Et' }).click();
  await expect(toast(page, 'Gider iptal edildi (kapalı günün gideri — bugünün kasasına dokunulmadı)')).toBeVisible();
  expect((await callsOf(host, 'pos_expense_cancel')).map((c) => c.args)).toEqual([
    { id: 1, reason: 'Yanlış gün', approverPin: null, cashReturnedToday: false },
    { id: 1, reason: 'Yanlış gün', approverPin: '1234', cashReturnedToday: false },
  ]);
  await expect(root.getByText('Bu günde gider kaydı yok')).toBeVisible();

  await select.selectOption({ label: 'Bugün' });
  await expect(root.getByText('Bugün ne alındı, kim ödedi, kasadan mı çıktı')).toBeVisible();
  await expect(root.getByRole('button', { name: 'Gider Ekle' })).toBeEnabled();
});

test("without cashiers no approval is asked, and a closed day's drawer expense is still reported as leaving today's drawer alone", async ({
  page,
  bridge,
  host,
}) => {
  await host.seed.day({ opened_at: istanbul('2026-03-13T09:00'), opening_float: 500 });
  await bridge.invoke('pos_expense_create', {
    input: { supplier: 'Toptancı', category: 'tedarik', amount_cents: 10000, payment_method: 'nakit', from_drawer: true, paid_to: 'Kurye Hasan' },
  });
  const closed = await bridge.invoke<{ z_no: number }>('pos_day_close', { countedCash: 400 });
  await bridge.invoke('pos_day_open', { openingFloat: 300 });
  const root = await openExpenses(page, bridge);
  await root.getByRole('combobox', { name: 'Görüntülenecek gün' }).selectOption({ label: `13.03.2026 — Z-${closed.z_no}` });
  await rows(root).getByRole('button', { name: 'Toptancı giderini iptal et' }).click();
  const cancel = page.getByRole('dialog', { name: 'Gideri İptal Et' });
  await cancel.getByLabel('İptal gerekçesi *').fill('Mükerrer kayıt');
  await cancel.getByRole('button', { name: 'İptal Et' }).click();
  await expect(toast(page, 'Gider iptal edildi (kapalı günün gideri — bugünün kasasına dokunulmadı)')).toBeVisible();
  expect((await callsOf(host, 'pos_expense_cancel'))[0].args).toMatchObject({ approverPin: null, cashReturnedToday: false });
  const movements = await bridge.invoke<unknown[]>('pos_cash_movements');
  expect(movements).toEqual([]);
});

test('saves whose answer was lost: an unchanged retry is one record, a changed one is its own; with two businesses one is chosen', async ({
  page,
  bridge,
  host,
}) => {
  await host.seed.day({ opened_at: new Date().toISOString() });
  const [bar] = await host.seed.businesses([{ name: 'Bar <i>Köşe</i>', short_code: 'BR', color: '#1d4ed8' }]);
  const root = await openExpenses(page, bridge);
  const dialog = addDialog(page);

  await root.getByRole('button', { name: 'Gider Ekle' }).click();
  await fillExpense(dialog, { supplier: 'Su', amount: '50', method: 'kart' });
  await expect(problem(dialog)).toHaveText('İşletme seçin.');
  const chip = dialog.getByRole('radio', { name: 'BR · Bar <i>Köşe</i>' });
  await chip.click();
  await expect(chip).toHaveAttribute('aria-checked', 'true');
  await expect(problem(dialog)).toHaveCount(0);
  await shot(page, 'gider-04-businesses');

  await host.loseAnswer('pos_expense_create', 'bağlantı koptu');
  await dialog.getByRole('button', { name: 'Kaydet' }).click();
  await expect(toast(page, 'bağlantı koptu')).toBeVisible();
  await dialog.getByRole('button', { name: 'Kaydet' }).click();
  await expect(toast(page, 'Gider kaydedildi')).toBeVisible();
  let calls = await callsOf(host, 'pos_expense_create');
  expect(calls).toHaveLength(2);
  const key = (i: number) => (calls[i].args as { input: { idem_uid: string } }).input.idem_uid;
  expect(key(1)).toBe(key(0));
  expect((calls[1].args as { input: { business_id: number } }).input.business_id).toBe(bar.id);
  await expect(rows(root)).toHaveCount(1);

  await host.clearLog();
  await host.loseAnswer('pos_expense_create', 'bağlantı koptu');
  await root.getByRole('button', { name: 'Gider Ekle' }).click();
  await fillExpense(dialog, { supplier: 'Ekmek', amount: '30', method: 'kart' });
  await dialog.getByRole('radio', { name: 'BR · Bar <i>Köşe</i>' }).click();
  await dialog.getByRole('button', { name: 'Kaydet' }).click();
  await expect.poll(async () => (await callsOf(host, 'pos_expense_create')).length).toBe(1);
  await expect(dialog.getByRole('button', { name: 'Kaydet' })).toBeEnabled();
  await fillExpense(dialog, { amount: '35' });
  await dialog.getByRole('button', { name: 'Kaydet' }).click();
  // The first save's toast may still be up: the second call is what tells that this one went out.
  await expect.poll(async () => (await callsOf(host, 'pos_expense_create')).length).toBe(2);
  await expect(toast(page, 'Gider kaydedildi')).toBeVisible();
  calls = await callsOf(host, 'pos_expense_create');
  expect(key(1)).not.toBe(key(0));
  // What the list shows is what was booked: the lost 30 and the 35.
  await expect(rows(root)).toHaveCount(3);
  await expect(root.getByTestId('tile-total')).toHaveText('115,00 ₺');
  await expect(root.getByTestId('tile-outside')).toHaveText('115,00 ₺');
});
