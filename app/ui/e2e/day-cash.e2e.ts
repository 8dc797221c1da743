// Cash outside sales on the day page against the real commands: movements in and out with their edit and
// delete, an entry retried after a lost answer, the no-sale drawer, the cross-day corrections and the fiscal
// export card.
import type { Locator, Page } from '@playwright/test';
import { expect, test } from './fixtures';
import { callsOf, expectTabReachesAll, istanbul, openDayPage, shot, toast } from './day-tools';
import type { Host } from './host';
import { expectTouchTargets } from './page-tools';

const MARKUP = '<img src=x onerror=alert(1)>';
const cashCard = (root: Locator) => root.getByRole('region', { name: 'Kasa Giriş / Çıkış' });
const expectedCash = (root: Locator) => root.getByTestId('expected-cash');

/** A manager logged in: edits, deletes and cross-day corrections need one. */
async function managerDay(host: Host, bridge: { invoke: (cmd: string, args?: Record<string, unknown>) => Promise<unknown> }) {
  const [manager] = await host.seed.cashiers([{ name: 'Ayşe Yılmaz', pin: '0420', role: 'yonetici' }]);
  await bridge.invoke('pos_staff_login', { staffId: manager.id, pin: '0420' });
  await host.seed.day({ opened_at: new Date().toISOString(), opening_float: 500 });
}

async function addMovement(card: Locator, amount: string, note = '') {
  await card.getByLabel('Tutar', { exact: true }).fill(amount);
  await card.getByLabel('Açıklama (opsiyonel)').fill(note);
  await card.getByRole('button', { name: 'Ekle' }).click();
}

test('paid out 150 lowers the expected cash; edited to 12,50; deleted with a justification; failures keep the dialog', async ({
  page,
  bridge,
  host,
}) => {
  await managerDay(host, bridge);
  const root = await openDayPage(page, bridge);
  const card = cashCard(root);
  await expect(card.getByText('Bugün kasa giriş/çıkışı yok.')).toBeVisible();
  await expect(expectedCash(root)).toHaveText('500,00 ₺');
  await expect(card.getByRole('button', { name: 'Ekle' })).toBeDisabled();
  await expect(card.getByRole('radio', { name: 'Kasadan Çıkan' })).toHaveAttribute('aria-checked', 'true');
  await expect(card.getByLabel('Kasa hareketi nedeni')).toHaveValue('tedarikci_odeme');

  await host.clearLog();
  await addMovement(card, '150', `  çay ${MARKUP} `);
  await expect(toast(page, 'Kasa çıkışı kaydedildi')).toBeVisible();
  const [add] = await callsOf(host, 'pos_cash_movement_add');
  expect(add.args).toMatchObject({ kind: 'paid_out', amount: 150, reason: 'tedarikci_odeme', note: `çay ${MARKUP}` });
  expect((add.args as { idemUid: string }).idemUid).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  const row = card.getByTestId('cash-movement');
  await expect(row).toHaveCount(1);
  await expect(row).toContainText('Tedarikçi ödemesi');
  await expect(row).toContainText(`· çay ${MARKUP}`);
  await expect(row).toContainText('· Ayşe Yılmaz');
  await expect(row).toContainText('−150,00 ₺');
  await expect(row.locator('img')).toHaveCount(0);
  await expect(expectedCash(root)).toHaveText('350,00 ₺');
  await expect(card.getByLabel('Tutar', { exact: true })).toHaveValue('');
  // The movement reaches the close card and the frame's day follows the page.
  await expect(root.getByTestId('expected-box')).toContainText('± Kasa Hareketi');
  await shot(page, '30-cash-movement');

  await row.getByRole('button', { name: 'Kasa hareketini düzenle' }).click();
  const edit = page.getByRole('dialog', { name: 'Kasa Hareketini Düzenle' });
  await expect(edit.getByText('Yalnız bugünün açık gününe ait hareketler düzenlenebilir/silinebilir.', { exact: false })).toBeVisible();
  await expect(edit.getByLabel('Tutar')).toHaveValue('150,00');
  await expect(edit.getByLabel('Kasa hareketi nedeni')).toHaveValue('tedarikci_odeme');
  await edit.getByLabel('Tutar').fill('12,50');
  const save = edit.getByRole('button', { name: 'Kaydet' });
  await expect(save).toBeDisabled();
  await edit.getByPlaceholder('Düzeltme gerekçesi (zorunlu)').fill(' yanlış tutar ');
  await host.failNext('pos_cash_movement_edit', 'database is locked');
  await save.click();
  await expect(toast(page, /Güncellenemedi: Yerel veritabanı hatası/)).toBeVisible();
  await expect(edit).toBeVisible();
  await shot(page, '31-cash-edit');
  await save.click();
  await expect(toast(page, 'Kasa hareketi güncellendi')).toBeVisible();
  await expect(edit).toHaveCount(0);
  expect((await callsOf(host, 'pos_cash_movement_edit')).at(-1)!.args).toEqual({
    localId: (add.answer as { ok: true; value: number }).value,
    kind: 'paid_out',
    amount: 12.5,
    reason: 'tedarikci_odeme',
    note: `çay ${MARKUP}`,
    editReason: 'yanlış tutar',
  });
  await expect(row).toContainText('−12,50 ₺');
  await expect(expectedCash(root)).toHaveText('487,50 ₺');

  await row.getByRole('button', { name: 'Kasa hareketini sil' }).click();
  const del = page.getByRole('dialog', { name: 'Kasa Hareketini Sil' });
  await expect(del.getByTestId('movement-summary')).toContainText('Tedarikçi ödemesi');
  await expect(del.getByTestId('movement-summary')).toContainText('−12,50 ₺');
  await del.getByPlaceholder('Silme gerekçesi (zorunlu)').fill('mükerrer');
  await host.failNext('pos_cash_movement_delete', 'bu işlem için yönetici yetkisi gerekir');
  await del.getByRole('button', { name: 'Sil', exact: true }).click();
  await expect(toast(page, 'Silinemedi: bu işlem için yönetici yetkisi gerekir')).toBeVisible();
  await expect(del).toBeVisible();
  await expectTouchTargets(del);
  await del.getByRole('button', { name: 'Sil', exact: true }).click();
  await expect(toast(page, 'Kasa hareketi silindi')).toBeVisible();
  expect((await callsOf(host, 'pos_cash_movement_delete')).at(-1)!.args).toMatchObject({ deleteReason: 'mükerrer' });
  await expect(card.getByText('Bugün kasa giriş/çıkışı yok.')).toBeVisible();
  await expect(expectedCash(root)).toHaveText('500,00 ₺');

  // Without a closed day there is nothing to correct across days.
  await expect(root.getByRole('button', { name: 'Geçmiş Gün Kasa Düzeltmesi' })).toHaveCount(0);
  await expectTouchTargets(card);
  await expectTabReachesAll(page, root);
});

test('the kind switch keeps a valid reason; the double-count warning names the drawer-paid expenses', async ({ page, bridge, host }) => {
  await managerDay(host, bridge);
  await bridge.invoke('pos_expense_create', {
    input: {
      business_id: null,
      supplier: 'Toptancı',
      invoice_no: null,
      category: 'tedarik',
      amount_cents: 24050,
      vat_cents: 0,
      payment_method: 'nakit',
      from_drawer: true,
      paid_to: 'Mehmet',
      note: null,
      idem_uid: 'e2e-gider-1',
    },
  });
  const root = await openDayPage(page, bridge);
  const card = cashCard(root);
  const warning = card.getByTestId('double-count');
  await expect(warning).toHaveText(
    'Bugün Gider sayfasından "kasadan ödendi" işaretli 1 gider (240,50 ₺) zaten kasadan düşüldü. Aynı gideri buradan tekrar çıkarmayın — para iki kez düşer ve sayımda açıklanamayan bir "fazla" oluşur. Yeni bir gider için Gider sayfasını kullanın.',
  );
  await expect(warning.locator('strong')).toHaveText(['Gider', '1 gider (240,50 ₺)']);
  await expect(warning.getByRole('link', { name: 'Gider sayfasını' })).toHaveAttribute('href', '/pos/gider');
  await shot(page, '32-double-count');

  const reason = card.getByLabel('Kasa hareketi nedeni');
  await reason.selectOption('personel_avans');
  await expect(warning).toHaveCount(0);
  await reason.selectOption('diger');
  await card.getByRole('radio', { name: 'Kasaya Giren' }).click();
  await expect(reason).toHaveValue('diger');
  await card.getByRole('radio', { name: 'Kasadan Çıkan' }).click();
  await reason.selectOption('tedarikci_odeme');
  await expect(warning).toBeVisible();
  await card.getByRole('radio', { name: 'Kasaya Giren' }).click();
  await expect(reason).toHaveValue('kasa_takviye');
  await expect(warning).toHaveCount(0);
  await addMovement(card, '20');
  await expect(toast(page, 'Kasa girişi kaydedildi')).toBeVisible();
  await expect(card.getByTestId('cash-movement').filter({ hasText: 'Kasa takviyesi (bozuk para)' })).toContainText('+20,00 ₺');
});

test('after a lost answer an unchanged retry books once; a changed one books the new amount under a new key', async ({ page, bridge, host }) => {
  await host.seed.day({ opened_at: new Date().toISOString(), opening_float: 500 });
  const root = await openDayPage(page, bridge);
  const card = cashCard(root);

  await host.loseAnswer('pos_cash_movement_add', 'bağlantı koptu');
  await addMovement(card, '150');
  await expect(toast(page, 'Kaydedilemedi: bağlantı koptu')).toBeVisible();
  await card.getByRole('button', { name: 'Ekle' }).click();
  await expect(toast(page, 'Kasa çıkışı kaydedildi')).toBeVisible();
  const first = await callsOf(host, 'pos_cash_movement_add');
  expect(first.map((c) => c.steered)).toEqual(['lose', null]);
  expect((first[1].args as { idemUid: string }).idemUid).toBe((first[0].args as { idemUid: string }).idemUid);
  await expect(card.getByTestId('cash-movement')).toHaveCount(1);
  await expect(expectedCash(root)).toHaveText('350,00 ₺');

  await host.clearLog();
  await host.loseAnswer('pos_cash_movement_add', 'bağlantı koptu');
  await addMovement(card, '100');
  await expect(toast(page, 'Kaydedilemedi: bağlantı koptu')).toBeVisible();
  await card.getByLabel('Tutar', { exact: true }).fill('200');
  await card.getByRole('button', { name: 'Ekle' }).click();
  // The first save's toast may still be showing: the retry is waited for by its call, not by a toast.
  const amounts = async () => (await callsOf(host, 'pos_cash_movement_add')).map((c) => (c.args as { amount: number }).amount);
  await expect.poll(amounts).toEqual([100, 200]);
  await expect(toast(page, 'Kasa çıkışı kaydedildi')).toBeVisible();
  const second = await callsOf(host, 'pos_cash_movement_add');
  expect((second[1].args as { idemUid: string }).idemUid).not.toBe((second[0].args as { idemUid: string }).idemUid);
  // The lost 100 went through as well; the 200 is a movement of its own, not the 100 answered again.
  await expect(card.getByTestId('cash-movement').filter({ hasText: '−200,00 ₺' })).toHaveCount(1);
  await expect(card.getByTestId('cash-movement').filter({ hasText: '−100,00 ₺' })).toHaveCount(1);
  await expect(card.getByTestId('cash-movement')).toHaveCount(3);
  await expect(expectedCash(root)).toHaveText('50,00 ₺');
});

async function drawerButton(root: Locator): Promise<Locator> {
  const button = root.getByRole('button', { name: 'Çekmece Aç' });
  await expect(button).toBeVisible();
  return button;
}

test('no-sale drawer: the reason dialog, a failed kick keeps it open, the opening counted in the report', async ({ page, bridge, host, printer }) => {
  await host.seed.config({ printerPort: printer.port });
  await host.seed.day({ opened_at: new Date().toISOString(), opening_float: 100 });
  const root = await openDayPage(page, bridge);
  await expect(root.getByText('Satışsız Çekmece Açma (bugün)')).toHaveCount(0);
  await (await drawerButton(root)).click();
  const dialog = page.getByRole('dialog', { name: 'Çekmece Aç — Gerekçe' });
  await expect(dialog.getByText('Satışsız çekmece açma kaydedilir (kim, neden). Lütfen gerekçe seçin.')).toBeVisible();
  await expect(dialog.getByRole('radio')).toHaveText(['Bozuk para', 'Para üstü', 'Kontrol / sayım', 'Diğer']);
  const confirm = dialog.getByRole('button', { name: 'Çekmece Aç' });
  await expect(confirm).toBeDisabled();
  await dialog.getByRole('radio', { name: 'Bozuk para' }).click();
  await dialog.getByPlaceholder('örn. 50 TL bozuldu').fill(' 50 TL bozuldu ');
  await shot(page, '33-no-sale-dialog');
  await expectTouchTargets(dialog);

  await host.failNext('pos_open_drawer_manual', 'Çekmece açılamadı (no-sale kaydı geri alındı): yazici yanit vermedi');
  await confirm.click();
  await expect(toast(page, /Çekmece açılamadı: /)).toBeVisible();
  await expect(dialog).toBeVisible();
  await confirm.click();
  await expect(toast(page, 'Çekmece açıldı (kaydedildi).')).toBeVisible();
  await expect(dialog).toHaveCount(0);
  expect((await callsOf(host, 'pos_open_drawer_manual')).at(-1)!.args).toEqual({ reason: 'bozuk_para', note: '50 TL bozuldu' });
  expect((await printer.waitForJobs(1)).length).toBe(1);
  const report = root.getByRole('region', { name: 'Satışsız Çekmece Açma (bugün)' });
  await expect(report.getByTestId('no-sale-total')).toHaveText('1 kez');
  await expect(report).toContainText('Bozuk para');
  await expect(report).toContainText('(isimsiz)');
  await shot(page, '34-no-sale-report');
});

test('no-sale drawer with a PIN required and nobody logged in: the button waits, a press only tells why', async ({ page, bridge, host }) => {
  const [cashier] = await host.seed.cashiers([{ name: 'Deniz', pin: '1357', role: 'yonetici' }]);
  await bridge.invoke('pos_staff_login', { staffId: cashier.id, pin: '1357' });
  await host.seed.day({ opened_at: new Date().toISOString(), opening_float: 100 });
  const root = await openDayPage(page, bridge);
  const button = await drawerButton(root);
  await expect(button).toHaveAttribute('title', 'Kasa çekmecesini aç');
  await page.getByRole('button', { name: 'Kilitle' }).click();
  await expect(button).toBeDisabled();
  await expect(button).toHaveAttribute('title', 'Çekmece açmak için kasiyer girişi gerekli');
  // A press that still reaches the page (the lock came after the press began) is turned away by the page itself.
  await button.evaluate((b: HTMLButtonElement) => {
    b.disabled = false;
    b.click();
  });
  await expect(toast(page, 'Çekmece açmak için önce kasiyer girişi yapın (kilit ekranı).')).toHaveCount(1);
  await expect(page.getByRole('dialog', { name: 'Çekmece Aç — Gerekçe' })).toHaveCount(0);
  expect(await callsOf(host, 'pos_open_drawer_manual')).toEqual([]);
});

async function crossDayPage(page: Page, bridge: Parameters<typeof openDayPage>[1], host: Host) {
  // The closed day took a card tip of 40 and 80 in cash with its checks: a cross-day refund is bounded by what the
  // day took of its kind.
  await host.seed.salesDay({
    day: '2026-03-13',
    checks: [
      { table_id: 9, opened: '19:00', closed: '20:00', tip: 40, lines: [{ name: 'Köfte', price: 100 }], payments: [{ method: 'kart', amount: 140, tip: 40 }] },
      { table_id: 8, opened: '19:30', closed: '20:30', lines: [{ name: 'Lahmacun', price: 80 }], payments: [{ method: 'nakit', amount: 80 }] },
    ],
  });
  const yesterday = await host.seed.closedDay({ opened_at: istanbul('2026-03-13T09:00'), closed_at: istanbul('2026-03-13T23:15') });
  const [manager] = await host.seed.cashiers([{ name: 'Ayşe Yılmaz', pin: '0420', role: 'yonetici' }]);
  await bridge.invoke('pos_staff_login', { staffId: manager.id, pin: '0420' });
  await host.seed.day({ opened_at: new Date().toISOString(), opening_float: 300 });
  return { yesterday, root: await openDayPage(page, bridge) };
}

test('cross-day correction: "eksik" 25 is sent as −25 and lowers the expected cash', async ({ page, bridge, host }) => {
  const { yesterday, root } = await crossDayPage(page, bridge, host);
  await root.getByRole('button', { name: 'Geçmiş Gün Kasa Düzeltmesi' }).click();
  const dialog = page.getByRole('dialog', { name: 'Geçmiş Gün Kasa Düzeltmesi' });
  await expect(dialog.getByLabel('Düzeltilecek gün (kapalı)')).toHaveValue(String(yesterday.id));
  await expect(dialog.getByLabel('Düzeltilecek gün (kapalı)').locator('option')).toHaveText(['Z-1 · 13.03.2026 23:15']);
  await expect(dialog.getByRole('radio', { name: 'Kasada FAZLA çıkmıştı (bugüne +ekle)' })).toHaveAttribute('aria-checked', 'true');
  await dialog.getByRole('button', { name: 'Bugüne Yaz' }).click();
  await expect(toast(page, 'Geçerli bir tutar girin.')).toBeVisible();
  await dialog.getByRole('radio', { name: 'Kasada EKSİK çıkmıştı (bugünden −düş)' }).click();
  await dialog.getByPlaceholder('0,00').fill('25');
  await dialog.getByPlaceholder('Örn. sayım hatası').fill(' sayım hatası ');
  await shot(page, '35-cross-day-correction');
  await expectTouchTargets(dialog);
  await dialog.getByRole('button', { name: 'Bugüne Yaz' }).click();
  await expect(toast(page, 'Kasa düzeltmesi bugüne yazıldı (−25,00 ₺).')).toBeVisible();
  await expect(dialog).toHaveCount(0);
  expect((await callsOf(host, 'pos_cross_day_cash_correction'))[0].args).toEqual({
    refDayId: yesterday.id,
    amountSigned: -25,
    note: 'sayım hatası',
    approverPin: null,
  });
  await expect(expectedCash(root)).toHaveText('275,00 ₺');
  await expect(cashCard(root).getByTestId('cash-movement')).toContainText('−25,00 ₺');
});

test('cross-day refund: the checks in order, then a card tip refund is sent with isTip true and isCash false', async ({ page, bridge, host }) => {
  const { yesterday, root } = await crossDayPage(page, bridge, host);
  await root.getByRole('button', { name: 'Geçmiş Gün Satış İadesi' }).click();
  const dialog = page.getByRole('dialog', { name: 'Geçmiş Gün Satış İadesi' });
  const write = dialog.getByRole('button', { name: 'İadeyi Yaz' });
  await write.click();
  await expect(toast(page, 'İade kalemi adını girin.')).toBeVisible();
  await dialog.getByPlaceholder('Örn. Köfte').fill(`Köfte ${MARKUP}`);
  await write.click();
  await expect(toast(page, 'Geçerli bir tutar girin.')).toBeVisible();
  await dialog.getByPlaceholder('0,00').fill('40');
  await dialog.getByRole('radio', { name: 'Kart (kasa etkilenmez)' }).click();
  await dialog.getByRole('checkbox', { name: 'Bu bir bahşiş düzeltmesi/iadesi (ciroyu etkilemesin)' }).check();
  await dialog.getByLabel('Yönetici PIN (gerekirse)').fill('0420');
  await write.click();
  await expect(toast(page, 'Cross-gün iade bugüne yazıldı (40,00 ₺ kart).')).toBeVisible();
  expect(await callsOf(host, 'pos_cross_day_cash_correction')).toEqual([]);
  expect((await callsOf(host, 'pos_cross_day_sale_refund'))[0].args).toEqual({
    refDayId: yesterday.id,
    itemName: `Köfte ${MARKUP}`,
    amount: 40,
    isCash: false,
    note: null,
    approverPin: '0420',
    isTip: true,
  });
  // A card refund leaves the drawer alone.
  await expect(expectedCash(root)).toHaveText('300,00 ₺');

  await root.getByRole('button', { name: 'Geçmiş Gün Satış İadesi' }).click();
  await expect(dialog.getByPlaceholder('Örn. Köfte')).toHaveValue('');
  await dialog.getByPlaceholder('Örn. Köfte').fill('Lahmacun');
  await dialog.getByPlaceholder('0,00').fill('60');
  await host.failNext('pos_cross_day_sale_refund', 'POS_ERR:MANAGER_APPROVAL_REQUIRED:bu işlem için yönetici onayı gerekli');
  await write.click();
  await expect(toast(page, /İade yapılamadı: /)).toBeVisible();
  await expect(dialog).toBeVisible();
  await expect(dialog.getByLabel('Yönetici PIN (gerekirse)')).toBeFocused();
  await write.click();
  await expect(toast(page, 'Cross-gün iade bugüne yazıldı (60,00 ₺ nakit).')).toBeVisible();
  await expect(cashCard(root).getByTestId('cash-movement').filter({ hasText: 'Geçmiş gün iadesi (nakit)' })).toContainText('−60,00 ₺');
  await expect(expectedCash(root)).toHaveText('240,00 ₺');
});

test('the fiscal card: hidden with nothing due, "Şimdi Aktar" while events wait, its failure reads the counts again', async ({
  page,
  bridge,
  host,
}) => {
  await host.seed.day({ opened_at: new Date().toISOString(), opening_float: 100 });
  let root = await openDayPage(page, bridge);
  await expect.poll(async () => (await callsOf(host, 'pos_fiscal_counts')).filter((c) => c.answer).length).toBe(1);
  await expect(root.getByTestId('fiscal-card')).toHaveCount(0);

  await host.answerNext('pos_fiscal_counts', { mode: 'off', pending: 3, exported: 0, skipped: 2 });
  root = await openDayPage(page, bridge);
  const card = root.getByTestId('fiscal-card');
  await expect(card.getByRole('heading')).toHaveText('Mali Entegrasyon · Kapalı');
  await expect(card).toContainText('3 bekleyen · 0 aktarılan · 2 atlanan');
  await shot(page, '36-fiscal-card');
  await host.clearLog();
  await host.failNext('pos_fiscal_flush', 'disk dolu');
  await host.answerNext('pos_fiscal_counts', { mode: 'off', pending: 3, exported: 0, skipped: 2 });
  await card.getByRole('button', { name: 'Şimdi Aktar' }).click();
  await expect(toast(page, 'Mali aktarım hatası: disk dolu')).toBeVisible();
  await expect.poll(async () => (await callsOf(host, 'pos_fiscal_counts')).length).toBe(1);
  await card.getByRole('button', { name: 'Şimdi Aktar' }).click();
  await expect(toast(page, 'Mali olaylar aktarıldı.')).toBeVisible();
  // The real export answers nothing pending with the mode off: the card goes.
  await expect(card).toHaveCount(0);
});
