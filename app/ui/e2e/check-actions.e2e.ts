// The check's own actions: transfer, merge with its undo, interim payments (the double-charge warning, a lost
// answer, an account over its credit limit), write-off and the payment-type fix of a closed check.
// The corrections run through the real commands; only the account payment's credit-limit refusal and its
// approved retry are staged on the test host.
import { expect, test } from './fixtures';
import { callsOf, closeCheck, openCheck, openedCheck, seedFloor, sentOrder, toast } from './table-tools';

interface SessionJson {
  local_id: number;
  table_id: number;
  table_no: string;
  table_label: string | null;
  status: string;
  total: number;
  subtotal: number;
  closed_at: string | null;
  [key: string]: unknown;
}

const CREDIT_LIMIT = "POS_ERR:CREDIT_LIMIT_EXCEEDED:cari kredi limiti aşılıyor — kapanış için yönetici PIN'i gerekli";

const idemOf = (args: unknown) => (args as { idemUid: string }).idemUid;

async function checkWithOrder(bridge: Parameters<typeof openedCheck>[0], items: Record<string, number>, tableId = 1) {
  const id = await openedCheck(bridge, tableId);
  await sentOrder(bridge, id, [
    { menu_item_id: items['Lahmacun'], name: 'Lahmacun', unit_price: 90, qty: 2 },
    { menu_item_id: items['Ayran'], name: 'Ayran', unit_price: 40 },
  ]);
  return id;
}

test('transfer to a free table', async ({ page, bridge, host }) => {
  const floor = await seedFloor(host);
  const check = await checkWithOrder(bridge, floor.items);
  await openedCheck(bridge, 2);
  const root = await openCheck(page, bridge, check);

  await root.getByRole('button', { name: 'Taşı', exact: true }).click();
  const dialog = page.getByRole('dialog', { name: 'Masayı Taşı' });
  await expect(dialog.getByText('Masa 1 açık adisyonunu boş bir masaya taşıyın.')).toBeVisible();
  // Its own table and a table with a check here are not offered.
  await expect(dialog.getByRole('list', { name: 'Boş masalar' }).getByRole('button')).toHaveText([/^3/, /^4/, /^5/]);

  await dialog.getByRole('button', { name: 'Masa 3' }).click();
  await expect(toast(page, "Adisyon Masa 3'a taşındı")).toBeVisible();
  await expect(dialog).toHaveCount(0);
  await expect(root.getByRole('heading', { name: 'Masa 3' })).toBeVisible();
  expect((await callsOf(host, 'pos_transfer_session')).map((c) => c.args)).toEqual([{ sessionId: check, targetTableId: 3 }]);

  await host.failNext('pos_transfer_session', 'hedef masa dolu');
  await root.getByRole('button', { name: 'Taşı', exact: true }).click();
  await dialog.getByRole('button', { name: 'Masa 4' }).click();
  await expect(toast(page, 'Taşınamadı: hedef masa dolu')).toBeVisible();
  await expect(dialog).toBeVisible();
});

test('merge another table in, then undo it', async ({ page, bridge, host }) => {
  const floor = await seedFloor(host);
  const check = await checkWithOrder(bridge, floor.items);
  const other = await openedCheck(bridge, 2);
  await sentOrder(bridge, other, [{ menu_item_id: floor.items['Künefe'], name: 'Künefe', unit_price: 140 }]);
  const root = await openCheck(page, bridge, check);

  await root.getByRole('button', { name: 'Birleştir' }).click();
  const dialog = page.getByRole('dialog', { name: 'Masaları Birleştir' });
  await expect(dialog).toContainText('Başka bir açık masanın adisyonunu Masa 1 birleştirin (o masa boşalır, hesap burada toplanır).');
  await dialog.getByRole('button', { name: /^Masa 2\s*140,00 ₺$/ }).click();
  const confirm = page.getByRole('dialog', { name: 'Masa Birleştirme' });
  await expect(confirm).toContainText('Masa 2 (140,00 ₺) bu masanın adisyonuna katılacak ve o masa boşalacak.');
  // The undo it then offers is there until the cloud has the merge: the dialog says so, never that it is final.
  await expect(confirm.getByTestId('merge-undo-note')).toHaveText(
    'Birleştirme buluta gönderilene kadar “Geri Al” ile geri alınabilir; bulut işledikten sonra geri alınamaz.',
  );
  await expect(confirm).not.toContainText('Bu işlem geri alınamaz');

  await confirm.getByRole('button', { name: 'Birleştir' }).click();
  await expect(toast(page, 'Masa 2 bu adisyona birleştirildi')).toBeVisible();
  await expect(confirm).toHaveCount(0);
  await expect(dialog).toHaveCount(0);
  expect((await callsOf(host, 'pos_merge_sessions')).map((c) => c.args)).toEqual([{ sourceSessionId: other, targetSessionId: check }]);
  await expect(root.getByRole('region', { name: 'Adisyon', exact: true })).toContainText('Toplam 360,00 ₺');

  const banner = root.getByText('Masa 2 bu adisyona birleştirildi.');
  await expect(banner).toBeVisible();
  await root.getByRole('button', { name: 'Geri Al' }).click();
  await expect(toast(page, 'Masa 2 birleştirmesi geri alındı')).toBeVisible();
  await expect(banner).toHaveCount(0);
  expect((await callsOf(host, 'pos_unmerge_session')).map((c) => c.args)).toEqual([{ mergedSessionId: other }]);
  await expect(root.getByRole('region', { name: 'Adisyon', exact: true })).toContainText('Toplam 220,00 ₺');
});

test('a card payment like the last one warns first, a second press charges, a new amount starts over', async ({ page, bridge, host }) => {
  const floor = await seedFloor(host);
  const check = await checkWithOrder(bridge, floor.items);
  const root = await openCheck(page, bridge, check);
  await root.getByRole('button', { name: 'Ara Tahsilat' }).click();
  const dialog = page.getByRole('dialog', { name: 'Ara Tahsilat' });
  const amount = dialog.getByRole('textbox', { name: 'Tahsil Edilecek Tutar' });
  const take = dialog.getByRole('button', { name: /Tahsil Et$/ });

  await dialog.getByRole('radio', { name: 'Kart', exact: true }).click();
  await expect(dialog.getByPlaceholder('POS slip no / referans')).toBeVisible();
  await amount.fill('50');
  await dialog.getByRole('textbox', { name: 'Slip / İşlem No' }).fill('  A-1042 ');
  await take.click();
  await expect(toast(page, 'Ara tahsilat alındı. Kalan: 170,00 ₺')).toBeVisible();
  await expect(amount).toHaveValue('');

  await amount.fill('50');
  await take.click();
  const warning = dialog.getByRole('alert');
  await expect(warning).toHaveText('Bu adisyona az önce aynı yöntem ve tutarda tahsilat yapıldı. Olası çift çekim. Yine de tahsil edilsin mi?');
  await expect(dialog.getByRole('button', { name: 'Yine de Tahsil Et' })).toBeVisible();
  expect(await callsOf(host, 'pos_add_session_payment')).toHaveLength(1);

  // A new amount clears the warning; going back to the same amount asks again.
  await amount.fill('40');
  await expect(warning).toHaveCount(0);
  await amount.fill('50');
  await take.click();
  await expect(warning).toBeVisible();
  await dialog.getByRole('button', { name: 'Yine de Tahsil Et' }).click();
  await expect(toast(page, 'Ara tahsilat alındı. Kalan: 120,00 ₺')).toBeVisible();

  const payments = await callsOf(host, 'pos_add_session_payment');
  expect(payments.map((p) => p.args)).toEqual([
    { sessionId: check, method: 'kart', amount: 50, mealCardProvider: null, txnRef: null, slipNo: 'A-1042', last4: null, idemUid: expect.any(String) },
    { sessionId: check, method: 'kart', amount: 50, mealCardProvider: null, txnRef: null, slipNo: null, last4: null, idemUid: expect.any(String) },
  ]);
  expect(idemOf(payments[0].args)).not.toBe(idemOf(payments[1].args));
  expect((await callsOf(host, 'pos_check_duplicate_charge')).map((c) => c.args)).toEqual([
    { sessionId: check, method: 'kart', amount: 50, windowSec: null },
    { sessionId: check, method: 'kart', amount: 50, windowSec: null },
    { sessionId: check, method: 'kart', amount: 50, windowSec: null },
  ]);

  // Above what is left: cut to it, with a notice, and charged.
  await dialog.getByRole('radio', { name: 'Yemek Kartı' }).click();
  await dialog.getByRole('combobox', { name: 'Yemek Kartı Sağlayıcısı' }).selectOption('edenred');
  await amount.fill('500');
  await take.click();
  await expect(toast(page, 'Tutar kalanı aşıyor — 120,00 ₺ olarak sınırlandı.')).toBeVisible();
  await expect(toast(page, 'Adisyon tamamen ödendi — kapatıldı.')).toBeVisible();
  await expect(page).toHaveURL(`${bridge.url}/pos/masalar`);
  const last = (await callsOf(host, 'pos_add_session_payment')).at(-1)!;
  expect(last.args).toMatchObject({ method: 'meal_card', amount: 120, mealCardProvider: 'edenred' });
});

test('a lost answer repeated sends the same key and records one payment; a change of method draws a new key', async ({
  page,
  bridge,
  host,
}) => {
  const floor = await seedFloor(host);
  const check = await checkWithOrder(bridge, floor.items);
  const root = await openCheck(page, bridge, check);
  await root.getByRole('button', { name: 'Ara Tahsilat' }).click();
  const dialog = page.getByRole('dialog', { name: 'Ara Tahsilat' });
  const amount = dialog.getByRole('textbox', { name: 'Tahsil Edilecek Tutar' });
  await expect(dialog.locator('.id-summary')).toContainText('220,00 ₺');

  await amount.fill('12,5');
  await host.loseAnswer('pos_add_session_payment', 'bağlantı koptu');
  await dialog.getByRole('button', { name: 'Tahsil Et' }).click();
  await expect(toast(page, 'Ara tahsilat alınamadı: bağlantı koptu')).toBeVisible();
  await dialog.getByRole('button', { name: 'Tahsil Et' }).click();
  await expect(toast(page, 'Ara tahsilat alındı. Kalan: 207,50 ₺')).toBeVisible();
  const [lost, repeated] = await callsOf(host, 'pos_add_session_payment');
  expect(lost.args).toMatchObject({ method: 'nakit', amount: 12.5 });
  expect(idemOf(repeated.args)).toBe(idemOf(lost.args));
  const status = await bridge.invoke<{ prepaid: number }>('pos_session_payment_status', { sessionId: check });
  expect(status.prepaid).toBe(12.5);

  await host.loseAnswer('pos_add_session_payment', 'bağlantı koptu');
  await amount.fill('10');
  await dialog.getByRole('button', { name: 'Tahsil Et' }).click();
  await expect.poll(async () => (await callsOf(host, 'pos_add_session_payment')).length).toBe(3);
  await dialog.getByRole('radio', { name: 'Kart', exact: true }).click();
  await dialog.getByRole('radio', { name: 'Nakit' }).click();
  await dialog.getByRole('button', { name: 'Tahsil Et' }).click();
  await expect.poll(async () => (await callsOf(host, 'pos_add_session_payment')).length).toBe(4);
  const [, , third, fourth] = await callsOf(host, 'pos_add_session_payment');
  expect(idemOf(fourth.args)).not.toBe(idemOf(third.args));
  // The amount 0 takes nothing.
  await amount.fill('0');
  await dialog.getByRole('button', { name: 'Tahsil Et' }).click();
  expect(await callsOf(host, 'pos_add_session_payment')).toHaveLength(4);
});

test('an account payment over the credit limit asks for a manager PIN; an empty PIN ends quietly', async ({ page, bridge, host }) => {
  const floor = await seedFloor(host);
  const check = await checkWithOrder(bridge, floor.items);
  const account = await bridge.invoke<{ local_id: number }>('pos_ar_create_account', {
    input: { name: 'Kantin <b>Ltd</b>', phone: '0532 000 11 22', note: null },
  });
  const root = await openCheck(page, bridge, check);
  await root.getByRole('button', { name: 'Ara Tahsilat' }).click();
  const dialog = page.getByRole('dialog', { name: 'Ara Tahsilat' });
  await dialog.getByRole('radio', { name: 'Cari' }).click();
  await dialog.getByRole('textbox', { name: 'Tahsil Edilecek Tutar' }).fill('100');
  await dialog.getByRole('button', { name: 'Tahsil Et' }).click();
  await expect(toast(page, 'Cari tahsilat için hesap seçin.')).toBeVisible();

  const select = dialog.getByRole('combobox', { name: 'Cari Hesap' });
  await expect(select.getByRole('option')).toHaveText(['Hesap seçin…', 'Kantin <b>Ltd</b> · 0532 000 11 22 (bakiye 0,00 ₺)']);
  await select.selectOption(String(account.local_id));

  const prompt = page.getByRole('dialog', { name: 'Kredi Limiti Aşılıyor' });
  await host.failNext('pos_add_session_payment_account', CREDIT_LIMIT);
  await dialog.getByRole('button', { name: 'Tahsil Et' }).click();
  await expect(prompt).toContainText("Bu tahsilat cari hesabın kredi limitini aşıyor. Devam etmek için yönetici PIN'i girin (yöneticiyseniz boş bırakabilirsiniz).");
  await prompt.getByRole('button', { name: 'Onayla' }).click();
  await expect(prompt).toHaveCount(0);
  await expect(toast(page, /Cari hesaba|Ara tahsilat/)).toHaveCount(0);
  expect(await callsOf(host, 'pos_add_session_payment_account')).toHaveLength(1);

  await host.failNext('pos_add_session_payment_account', CREDIT_LIMIT);
  await host.answerNext('pos_add_session_payment_account', { total: 220, online_paid: 0, prepaid: 100, remaining: 120, closed: false });
  await dialog.getByRole('button', { name: 'Tahsil Et' }).click();
  await prompt.getByLabel('Yönetici PIN').fill('0420');
  await prompt.getByLabel('Yönetici PIN').press('Enter');
  await expect(toast(page, 'Cari hesaba yazıldı. Kalan: 120,00 ₺')).toBeVisible();
  const calls = await callsOf(host, 'pos_add_session_payment_account');
  expect(calls.map((c) => c.args)).toEqual([
    { sessionId: check, amount: 100, accountId: account.local_id, note: null, approverPin: null, idemUid: expect.any(String) },
    { sessionId: check, amount: 100, accountId: account.local_id, note: null, approverPin: null, idemUid: expect.any(String) },
    { sessionId: check, amount: 100, accountId: account.local_id, note: null, approverPin: '0420', idemUid: expect.any(String) },
  ]);
  expect(new Set(calls.map((c) => idemOf(c.args))).size).toBe(1);
});

test('write-off: refused without a reason, then for want of approval (the PIN takes the keyboard), then written off with the chip text', async ({ page, bridge, host }) => {
  const floor = await seedFloor(host);
  const check = await checkWithOrder(bridge, floor.items);
  const root = await openCheck(page, bridge, check);
  await root.getByRole('button', { name: 'Kayba Yaz' }).click();
  const dialog = page.getByRole('dialog', { name: 'Adisyonu Kayba Yaz' });
  await expect(dialog.getByTestId('write-off-total')).toHaveText('220,00 ₺');
  await expect(dialog.getByTestId('write-off-collected')).toHaveText('0,00 ₺');
  await expect(dialog.getByTestId('write-off-loss')).toHaveText('220,00 ₺');
  await expect(dialog).toContainText('Tahsil edilemeyen');
  await expect(dialog.getByRole('button', { name: 'Kayba Yaz' })).toBeDisabled();
  await dialog.getByPlaceholder('••••').press('Enter');
  await expect(toast(page, 'Kayba yazma gerekçesi seçin.')).toBeVisible();
  expect(await callsOf(host, 'pos_write_off_session')).toEqual([]);

  await expect(dialog.getByRole('radio')).toHaveText([
    'Müşteri ödemeden gitti (kaçak)',
    'Adisyon yanlışlıkla açıldı',
    'Sipariş hazırlanmadan iptal',
    'Diğer',
  ]);
  await dialog.getByRole('radio', { name: 'Müşteri ödemeden gitti (kaçak)' }).click();
  // Refused for want of approval, the manager's PIN takes the keyboard.
  await host.failNext('pos_write_off_session', 'POS_ERR:MANAGER_APPROVAL_REQUIRED:bu işlem için yönetici onayı gerekli');
  await dialog.getByRole('button', { name: 'Kayba Yaz' }).click();
  await expect(dialog.getByPlaceholder('••••')).toBeFocused();
  await page.keyboard.type('0420');
  await dialog.getByRole('button', { name: 'Kayba Yaz' }).click();
  await expect(toast(page, 'Masa 1 kayba yazıldı (tahsil edilemeyen).')).toBeVisible();
  await expect(page).toHaveURL(`${bridge.url}/pos/masalar`);
  expect((await callsOf(host, 'pos_write_off_session')).map((c) => c.args)).toEqual([
    { sessionId: check, reason: 'Müşteri ödemeden gitti (kaçak)', approverPin: null },
    { sessionId: check, reason: 'Müşteri ödemeden gitti (kaçak)', approverPin: '0420' },
  ]);
  expect(await bridge.invoke<SessionJson>('pos_get_session', { sessionId: check })).toMatchObject({ status: 'written_off' });
});

test('write-off of a check partly paid: the dialog shows what came in and what is lost, as the day report books them', async ({
  page,
  bridge,
  host,
}) => {
  const floor = await seedFloor(host);
  const check = await checkWithOrder(bridge, floor.items);
  await sentOrder(bridge, check, [{ menu_item_id: floor.items['Künefe'], name: 'Künefe', unit_price: 140 }]);
  await bridge.invoke('pos_add_session_payment', { sessionId: check, method: 'nakit', amount: 50, idemUid: 'write-off-interim' });
  const root = await openCheck(page, bridge, check);

  await root.getByRole('button', { name: 'Kayba Yaz' }).click();
  const dialog = page.getByRole('dialog', { name: 'Adisyonu Kayba Yaz' });
  await expect(dialog.getByTestId('write-off-collected')).toHaveText('50,00 ₺');
  await expect(dialog.getByTestId('write-off-loss')).toHaveText('310,00 ₺');
  await expect(dialog.getByTestId('write-off-total')).toHaveText('360,00 ₺');
  await dialog.getByRole('radio', { name: 'Diğer' }).click();
  await dialog.getByRole('button', { name: 'Kayba Yaz' }).click();
  await expect(toast(page, 'Masa 1 kayba yazıldı (tahsil edilemeyen).')).toBeVisible();

  const { business_day } = await bridge.invoke<{ business_day: string }>('pos_tenant_clock');
  const day = await bridge.invoke<{ loss_total: number; write_off_collected: number }>('pos_end_of_day', { day: business_day });
  expect([day.loss_total, day.write_off_collected]).toEqual([310, 50]);
});

test('a closed check is read-only and its payment type is fixed to card', async ({ page, bridge, host }) => {
  const floor = await seedFloor(host);
  const check = await checkWithOrder(bridge, floor.items);
  await closeCheck(bridge, check);
  const root = await openCheck(page, bridge, check);
  await expect(root.getByText('Adisyon kapatıldı · salt-okunur')).toBeVisible();
  await expect(root.getByText('Tahsil Edilen 220,00 ₺')).toBeVisible();
  await expect(root.getByRole('button', { name: 'Ara Tahsilat' })).toBeDisabled();

  await root.getByRole('button', { name: 'Yemek Kartı' }).click();
  const dialog = page.getByRole('dialog', { name: 'Ödeme Tipini Düzelt' });
  await expect(dialog.getByText('Ödeme tipi Yemek Kartı olarak düzeltilecek. Onaylıyor musunuz?')).toBeVisible();
  await expect(dialog.getByRole('combobox', { name: 'Yemek Kartı Sağlayıcısı' })).toHaveValue('multinet');
  await dialog.getByRole('button', { name: 'Vazgeç' }).click();

  await root.getByRole('button', { name: 'Kart', exact: true }).click();
  await expect(dialog.getByText('Ödeme tipi Kart olarak düzeltilecek. Onaylıyor musunuz?')).toBeVisible();
  await expect(dialog.getByRole('combobox')).toHaveCount(0);
  await dialog.getByRole('button', { name: 'Onayla' }).click();
  await expect(toast(page, 'Ödeme tipi düzeltildi.')).toBeVisible();
  await expect(dialog).toHaveCount(0);
  expect((await callsOf(host, 'pos_change_session_payment')).map((c) => c.args)).toEqual([
    { sessionId: check, newMethod: 'kart', mealCardProvider: null, approverPin: null },
  ]);
});
