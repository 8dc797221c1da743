// The customer-account page against the real account commands: creating with and without a credit limit,
// the card with its limit box, ageing and statement, a manual debit, a cash payment of the whole balance and
// the removal at zero, a customer in credit, paging a long statement, and a payment whose answer was lost.
import type { Locator, Page } from '@playwright/test';
import type { Bridge } from './bridge';
import { expectTabThroughPage } from './back-office';
import { callsOf, shot, toast } from './day-tools';
import { expect, test } from './fixtures';
import type { Host } from './host';
import { expectTouchTargets, gotoFramePage } from './page-tools';
import { seedStaff } from './staff';

async function openAccounts(page: Page, bridge: Bridge): Promise<Locator> {
  await gotoFramePage(page, `${bridge.url}/pos/cari`);
  const root = page.locator('.cari-page');
  await expect(root.getByRole('heading', { name: 'Cari', exact: true })).toBeVisible();
  await expect(root.getByText('Yükleniyor…')).toHaveCount(0);
  return root;
}

const row = (root: Locator, name: string) => root.getByRole('list', { name: 'Cari kartlar' }).getByRole('button').filter({ hasText: name });
const card = (page: Page, name: string) => page.getByRole('dialog', { name });

async function createAccount(page: Page, root: Locator, fields: { name: string; phone?: string; note?: string; limit?: string }) {
  await root.getByRole('button', { name: 'Yeni Cari' }).first().click();
  const dialog = page.getByRole('dialog', { name: 'Yeni Cari Kart' });
  await dialog.getByLabel('Ad *').fill(fields.name);
  if (fields.phone) await dialog.getByLabel('Telefon').fill(fields.phone);
  if (fields.note) await dialog.getByLabel('Not').fill(fields.note);
  if (fields.limit !== undefined) await dialog.getByLabel('Kredi limiti (TL)').fill(fields.limit);
  await dialog.getByRole('button', { name: 'OLUŞTUR' }).click();
}

async function openDayNow(host: Host) {
  await host.seed.day({ opened_at: new Date().toISOString() });
}

test('the main road: a limit of 100 set after the create, none for 0; a debit of 95, a cash payment of the whole balance, the removal', async ({
  page,
  bridge,
  host,
}) => {
  await openDayNow(host);
  const root = await openAccounts(page, bridge);
  await expect(root.getByText('Henüz cari kart yok.')).toBeVisible();
  await expect(root.getByRole('link', { name: 'Yeni Sipariş ekranına dön' })).toHaveAttribute('href', '/pos');
  await shot(page, 'cari-01-empty');

  await host.clearLog();
  await createAccount(page, root, { name: 'Komşu <b>Fırın</b>', phone: '0555 111 22 33', note: 'Köşedeki', limit: '100' });
  await expect(toast(page, '“Komşu <b>Fırın</b>” cari kartı oluşturuldu.')).toBeVisible();
  const commands = (await host.log()).map((c) => c.command).filter((c) => c.startsWith('pos_ar_'));
  expect(commands).toEqual(['pos_ar_create_account', 'pos_ar_set_credit_limit']);
  const [create] = await callsOf(host, 'pos_ar_create_account');
  expect(create.args).toEqual({ input: { name: 'Komşu <b>Fırın</b>', phone: '0555 111 22 33', note: 'Köşedeki' } });
  const id = (create.answer as { value: { local_id: number } }).value.local_id;
  expect((await callsOf(host, 'pos_ar_set_credit_limit'))[0].args).toEqual({ accountId: id, limit: 100 });

  await host.clearLog();
  await createAccount(page, root, { name: 'Bakkal Veli', limit: '0' });
  await expect(toast(page, '“Bakkal Veli” cari kartı oluşturuldu.')).toBeVisible();
  expect(await callsOf(host, 'pos_ar_create_account')).toHaveLength(1);
  expect(await callsOf(host, 'pos_ar_set_credit_limit')).toHaveLength(0);

  // The name is text, never markup; a closed account reads "kapalı".
  const bakery = row(root, 'Komşu <b>Fırın</b>');
  await expect(bakery).toContainText('kapalı');
  await expect(root.locator('b')).toHaveCount(0);
  await expect(root.getByTestId('account-count')).toHaveText('2');
  await expect(root.getByTestId('receivable')).toHaveCount(0);

  await host.clearLog();
  await bakery.click();
  const sheet = card(page, 'Komşu <b>Fırın</b>');
  await expect(sheet.getByText('Henüz hareket yok.')).toBeVisible();
  await expect(sheet.getByTestId('limit-box')).toHaveText(/Kredi limiti\s*0,00 ₺ \/ 100,00 ₺/);
  await expect(sheet.getByRole('button', { name: 'Sil', exact: true })).toBeVisible();
  expect(await callsOf(host, 'pos_ar_aging')).toHaveLength(0);
  expect((await callsOf(host, 'pos_ar_list_transactions'))[0].args).toEqual({ accountId: id, limit: 200, offset: 0 });

  // A debit without a description is refused by the system, with its own words.
  await sheet.getByRole('button', { name: 'Borç Yaz' }).click();
  const debit = page.getByRole('dialog', { name: 'Borç Yaz' });
  await expect(debit.getByText('Komşu <b>Fırın</b> · Bakiye 0,00 ₺')).toBeVisible();
  await expect(debit.getByRole('button', { name: 'BORÇ YAZ' })).toBeDisabled();
  await debit.getByLabel('Tutar (TL) *').fill('95');
  await debit.getByRole('button', { name: 'BORÇ YAZ · 95,00 ₺' }).click();
  await expect(toast(page, 'Borç yazılamadı: manuel borç için gerekçe (not) zorunludur')).toBeVisible();
  await debit.getByLabel('Açıklama').fill('Devir <i>bakiyesi</i>');
  await debit.getByRole('button', { name: 'BORÇ YAZ · 95,00 ₺' }).click();
  await expect(toast(page, '95,00 ₺ borç yazıldı. Bakiye: 95,00 ₺')).toBeVisible();
  await expect(debit).toHaveCount(0);

  await expect(sheet.getByTestId('limit-box')).toHaveText(/Limite yaklaşıldı\s*95,00 ₺ \/ 100,00 ₺/);
  const ageing = sheet.getByRole('region', { name: 'Alacak Yaşlandırma' });
  await expect(ageing).toContainText('0-30 gün');
  await expect(ageing).toContainText('95,00 ₺');
  await expect(sheet.getByRole('button', { name: 'Sil', exact: true })).toHaveCount(0);
  await expect(sheet.getByTestId('statement-row')).toHaveCount(1);
  await expect(sheet.getByTestId('statement-row')).toContainText('Borç');
  await expect(sheet.getByTestId('statement-row')).toContainText(' · Devir <i>bakiyesi</i>');
  await expect(sheet.getByTestId('statement-row')).toContainText('+95,00 ₺');
  expect((await callsOf(host, 'pos_ar_aging')).map((c) => c.args)).toEqual([{ accountId: id }]);
  await expect(row(root, 'Komşu <b>Fırın</b>')).toContainText('borçlu');
  await expect(root.getByTestId('receivable')).toHaveText('95,00 ₺');
  await shot(page, 'cari-02-card');
  await expectTouchTargets(sheet);

  // The whole balance in cash.
  await sheet.getByRole('button', { name: 'Tahsilat Al' }).click();
  const payment = page.getByRole('dialog', { name: 'Tahsilat Al' });
  await expect(payment.getByLabel('Tutar (TL) *')).toHaveValue('95,00');
  await payment.getByLabel('Tutar (TL) *').fill('');
  await payment.getByRole('button', { name: 'Kalan borcun tamamı (95,00 ₺)' }).click();
  await expect(payment.getByRole('radio', { name: 'Nakit' })).toHaveAttribute('aria-checked', 'true');
  await expect(payment.getByText('Nakit tahsilat gün sonu kasa mutabakatına girer.')).toBeVisible();
  await shot(page, 'cari-03-payment');
  await expectTouchTargets(payment);
  await expectTabThroughPage(page, payment);
  await payment.getByRole('button', { name: 'TAHSİL ET · 95,00 ₺' }).click();
  await expect(toast(page, '95,00 ₺ tahsil edildi (nakit — kasaya girdi). Kalan: 0,00 ₺')).toBeVisible();
  const [paid] = await callsOf(host, 'pos_ar_record_payment');
  expect(paid.args).toMatchObject({ accountId: id, amount: 95, method: 'nakit', note: null });
  expect((paid.args as { idemUid: string }).idemUid).toMatch(/^[0-9a-f-]{36}$/);

  await expect(sheet.getByTestId('statement-row')).toHaveCount(2);
  await expect(sheet.getByTestId('statement-row').first()).toContainText('Tahsilat · Nakit');
  await expect(sheet.getByTestId('statement-row').first()).toContainText('−95,00 ₺');
  await expect(sheet.getByRole('region', { name: 'Alacak Yaşlandırma' })).toHaveCount(0);

  await sheet.getByRole('button', { name: 'Sil', exact: true }).click();
  const removal = page.getByRole('dialog', { name: 'Cari Kartı Sil' });
  await expect(removal.getByText('Komşu <b>Fırın</b> cari kartı listeden kaldırılacak.')).toBeVisible();
  await removal.getByRole('button', { name: 'SİL' }).click();
  await expect(toast(page, '“Komşu <b>Fırın</b>” cari kartı silindi.')).toBeVisible();
  await expect(sheet).toHaveCount(0);
  await expect(row(root, 'Komşu')).toHaveCount(0);
  await expect(root.getByTestId('account-count')).toHaveText('1');
  await expectTouchTargets(root);
  await expectTabThroughPage(page, root);
});

test('a customer in credit reads "alacaklı", asks no ageing, and the payment opens empty; the search folds Turkish case', async ({
  page,
  bridge,
  host,
}) => {
  await host.seed.arAccounts([{ name: 'İsmail Usta', phone: '0532 999 88 77', card_payment: 40 }, { name: 'Işık Büfe' }]);
  const root = await openAccounts(page, bridge);
  const ismail = row(root, 'İsmail Usta');
  await expect(ismail).toContainText('-40,00 ₺');
  await expect(ismail).toContainText('alacaklı');

  const search = root.getByRole('searchbox', { name: 'Cari ara' });
  await search.fill('ISIK');
  await expect(row(root, 'Işık Büfe')).toHaveCount(0);
  await search.fill('IŞIK');
  await expect(row(root, 'Işık Büfe')).toBeVisible();
  await expect(ismail).toHaveCount(0);
  await search.fill('0532');
  await expect(ismail).toBeVisible();
  await search.fill('yok');
  await expect(root.getByText('Eşleşen cari yok.')).toBeVisible();
  await search.fill('');

  await host.clearLog();
  await ismail.click();
  const sheet = card(page, 'İsmail Usta');
  await expect(sheet.getByTestId('statement-row')).toHaveCount(1);
  await expect(sheet.getByTestId('card-balance')).toHaveText('-40,00 ₺');
  expect(await callsOf(host, 'pos_ar_aging')).toHaveLength(0);
  await sheet.getByRole('button', { name: 'Tahsilat Al' }).click();
  const payment = page.getByRole('dialog', { name: 'Tahsilat Al' });
  await expect(payment.getByLabel('Tutar (TL) *')).toHaveValue('');
  await expect(payment.getByRole('button', { name: /Kalan borcun tamamı/ })).toHaveCount(0);
  await expect(payment.getByRole('button', { name: 'TAHSİL ET' })).toBeDisabled();
});

test('201 transactions: the first 200, then "Daha eskiyi yükle" brings the last one and goes', async ({ page, bridge, host }) => {
  const [account] = await host.seed.arAccounts([{ name: 'Uzun Ekstre', debits: 201 }]);
  const root = await openAccounts(page, bridge);
  await host.clearLog();
  await row(root, 'Uzun Ekstre').click();
  const sheet = card(page, 'Uzun Ekstre');
  await expect(sheet.getByTestId('statement-row')).toHaveCount(200);
  await sheet.getByRole('button', { name: 'Daha eskiyi yükle' }).click();
  await expect(sheet.getByTestId('statement-row')).toHaveCount(201);
  await expect(sheet.getByRole('button', { name: 'Daha eskiyi yükle' })).toHaveCount(0);
  expect((await callsOf(host, 'pos_ar_list_transactions')).map((c) => c.args)).toEqual([
    { accountId: account.local_id, limit: 200, offset: 0 },
    { accountId: account.local_id, limit: 200, offset: 200 },
  ]);
});

test('a payment whose answer was lost: sent again unchanged after reopening, one record; a changed one, a new key and what was booked', async ({
  page,
  bridge,
  host,
}) => {
  await openDayNow(host);
  await host.seed.arAccounts([{ name: 'Kayıp Cevap', debits: 1, debit_amount: 100 }]);
  const root = await openAccounts(page, bridge);
  await row(root, 'Kayıp Cevap').click();
  const sheet = card(page, 'Kayıp Cevap');
  const payment = page.getByRole('dialog', { name: 'Tahsilat Al' });

  await host.loseAnswer('pos_ar_record_payment', 'bağlantı koptu');
  await sheet.getByRole('button', { name: 'Tahsilat Al' }).click();
  await payment.getByRole('button', { name: 'TAHSİL ET · 100,00 ₺' }).click();
  await expect(toast(page, 'Tahsilat kaydedilemedi: bağlantı koptu')).toBeVisible();
  await page.keyboard.press('Escape');
  await expect(payment).toHaveCount(0);
  await sheet.getByRole('button', { name: 'Tahsilat Al' }).click();
  await payment.getByRole('button', { name: 'TAHSİL ET · 100,00 ₺' }).click();
  await expect(toast(page, '100,00 ₺ tahsil edildi (nakit — kasaya girdi). Kalan: 0,00 ₺')).toBeVisible();
  let calls = await callsOf(host, 'pos_ar_record_payment');
  expect(calls).toHaveLength(2);
  expect((calls[1].args as { idemUid: string }).idemUid).toBe((calls[0].args as { idemUid: string }).idemUid);
  await expect(sheet.getByTestId('statement-row').filter({ hasText: 'Tahsilat' })).toHaveCount(1);

  // A debit of 50, then 20 in cash lost, then the same 20 by card: two payments, and the balance shown is the booked one.
  await sheet.getByRole('button', { name: 'Borç Yaz' }).click();
  const debit = page.getByRole('dialog', { name: 'Borç Yaz' });
  await debit.getByLabel('Tutar (TL) *').fill('50');
  await debit.getByLabel('Açıklama').fill('Düzeltme');
  await debit.getByRole('button', { name: 'BORÇ YAZ · 50,00 ₺' }).click();
  await expect(toast(page, '50,00 ₺ borç yazıldı. Bakiye: 50,00 ₺')).toBeVisible();

  await host.clearLog();
  await host.loseAnswer('pos_ar_record_payment', 'bağlantı koptu');
  await sheet.getByRole('button', { name: 'Tahsilat Al' }).click();
  await payment.getByLabel('Tutar (TL) *').fill('20');
  await payment.getByRole('button', { name: 'TAHSİL ET · 20,00 ₺' }).click();
  await expect.poll(async () => (await callsOf(host, 'pos_ar_record_payment')).length).toBe(1);
  await expect(payment.getByRole('button', { name: 'TAHSİL ET · 20,00 ₺' })).toBeEnabled();
  await payment.getByRole('radio', { name: 'Kart' }).click();
  await payment.getByRole('button', { name: 'TAHSİL ET · 20,00 ₺' }).click();
  await expect(toast(page, '20,00 ₺ tahsil edildi. Kalan: 10,00 ₺')).toBeVisible();
  calls = await callsOf(host, 'pos_ar_record_payment');
  expect(calls.map((c) => (c.args as { method: string }).method)).toEqual(['nakit', 'kart']);
  expect((calls[1].args as { idemUid: string }).idemUid).not.toBe((calls[0].args as { idemUid: string }).idemUid);
  await expect(sheet.getByTestId('card-balance')).toHaveText('10,00 ₺');
  await expect(sheet.getByTestId('statement-row').filter({ hasText: 'Tahsilat · Nakit' })).toHaveCount(2);
  await expect(sheet.getByTestId('statement-row').filter({ hasText: 'Tahsilat · Kart' })).toHaveCount(1);
});

test('a cashier creating a card with a limit: the limit is refused, the card stays listed once and a retry edits it', async ({
  page,
  bridge,
  host,
}) => {
  const [, cashier] = await seedStaff(bridge, [
    { name: 'Ayşe', pin: '1234', role: 'yonetici' },
    { name: 'Can', pin: '5678', role: 'kasiyer' },
  ]);
  await bridge.invoke('pos_staff_login', { staffId: cashier.id, pin: '5678' });
  const root = await openAccounts(page, bridge);
  await createAccount(page, root, { name: 'Manav', limit: '250' });
  await expect(toast(page, 'Kaydedilemedi: bu işlem için yönetici yetkisi gerekir')).toBeVisible();
  const dialog = page.getByRole('dialog', { name: 'Cari Kartı Düzenle' });
  await expect(dialog.getByLabel('Kredi limiti (TL)')).toHaveValue('250');
  await expect(row(root, 'Manav')).toHaveCount(1);
  await dialog.getByRole('button', { name: 'GÜNCELLE' }).click();
  await expect.poll(async () => (await callsOf(host, 'pos_ar_set_credit_limit')).length).toBe(2);
  await expect(dialog.getByRole('button', { name: 'GÜNCELLE' })).toBeEnabled();
  expect(await callsOf(host, 'pos_ar_create_account')).toHaveLength(1);
  expect(await callsOf(host, 'pos_ar_update_account')).toHaveLength(1);
  await expect(row(root, 'Manav')).toHaveCount(1);
});
