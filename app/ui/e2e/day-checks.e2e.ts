// Table checks on the day page: the ones still open (paid, written off, carried over with the Z) and today's
// closed ones (expanded one at a time, refunded by item, reopened), all through the real commands.
import type { Locator } from '@playwright/test';
import type { Bridge } from './bridge';
import { expect, test } from './fixtures';
import { callsOf, openDayPage, shot, toast, typeOnPad } from './day-tools';
import type { Host } from './host';
import { expectNothingCovered, wholeInSight, WINDOW_SIZES } from './layout-tools';
import { expectTouchTargets } from './page-tools';
import { seedStaff } from './staff';
import { closeCheck } from './table-tools';

const MARKUP = '<b>Köfte</b>';

interface Line {
  name: string;
  unit_price: number;
  qty?: number;
}

/** An open check on a table with one order sent to the kitchen. */
async function openCheck(bridge: Bridge, host: Host, table: number, lines: Line[]): Promise<number> {
  const [sessionId] = await host.seed.checks([{ table_id: table, table_no: String(table) }]);
  await bridge.invoke('pos_send_order', {
    input: { session_id: sessionId, items: lines.map((l) => ({ ...l, qty: l.qty ?? 1 })) },
    clientRequestId: `e2e-${table}`,
  });
  return sessionId;
}

/** A check settled today, as the check page closes it. */
async function closedCheck(bridge: Bridge, host: Host, table: number, lines: Line[], paymentMethod = 'nakit'): Promise<number> {
  const sessionId = await openCheck(bridge, host, table, lines);
  await closeCheck(bridge, sessionId, paymentMethod);
  return sessionId;
}

const closedRegion = (root: Locator) => root.getByRole('region', { name: 'Kapanmış Adisyonlar (bugün)' });

test('open checks: "Aç / Öde" leads to the check, "Kayba Yaz" sends the reason as its text', async ({ page, bridge, host }) => {
  // A table check has its page only in table service: a counter device is sent home from it.
  await host.seed.settings({ pos_mode: 'masa' });
  await host.seed.day({ opened_at: new Date().toISOString(), opening_float: 100 });
  const first = await openCheck(bridge, host, 3, [{ name: 'Adana', unit_price: 120, qty: 2 }]);
  const second = await openCheck(bridge, host, 7, [{ name: 'Çay', unit_price: 15 }]);
  const root = await openDayPage(page, bridge);
  const box = root.getByRole('region', { name: '2 açık adisyon — gün kapanmadan önce ödeyin ya da kayba yazın.' });
  const rows = box.getByTestId('open-check');
  await expect(rows).toHaveCount(2);
  const row = rows.filter({ hasText: 'Masa 3' });
  await expect(row).toContainText('240,00 ₺');
  await shot(page, '40-open-checks');
  await expectTouchTargets(box);

  await row.getByRole('button', { name: 'Kayba Yaz' }).click();
  const dialog = page.getByRole('dialog', { name: 'Masa 3 — Kayba Yaz' });
  await expect(dialog.getByText('Tahsil edilemeyen adisyon kayba yazılır (ciroya girmez, Z\'de ayrı bölümde). Bu işlem masayı kapatır.')).toBeVisible();
  const reason = dialog.getByLabel('Gerekçe');
  await expect(reason.locator('option')).toHaveText([
    'Seçin…',
    'Müşteri ödemeden gitti (kaçak)',
    'Adisyon yanlışlıkla açıldı',
    'Sipariş hazırlanmadan iptal',
    'Diğer',
  ]);
  const confirm = dialog.getByRole('button', { name: 'Kayba Yaz' });
  await expect(confirm).toBeDisabled();
  await reason.selectOption('Müşteri ödemeden gitti (kaçak)');
  await dialog.getByLabel('Yönetici PIN (gerekirse)').fill(' 0420 ');
  await host.failNext('pos_write_off_session', 'POS_ERR:MANAGER_APPROVAL_REQUIRED:bu işlem için yönetici onayı gerekli');
  await confirm.click();
  await expect(toast(page, /Kayba yazılamadı: /)).toBeVisible();
  await expect(dialog).toBeVisible();
  await expect(dialog.getByLabel('Yönetici PIN (gerekirse)')).toBeFocused();
  await host.clearLog();
  await confirm.click();
  await expect(toast(page, 'Masa 3 kayba yazıldı (tahsil edilemeyen).')).toBeVisible();
  await expect(dialog).toHaveCount(0);
  expect((await callsOf(host, 'pos_write_off_session'))[0].args).toEqual({
    sessionId: first,
    reason: 'Müşteri ödemeden gitti (kaçak)',
    approverPin: '0420',
  });
  await expect.poll(async () => (await callsOf(host, 'pos_list_tables')).length).toBe(1);

  // Written off, Masa 3 leaves the open checks; the one left leads to its check.
  const left = root.getByRole('region', { name: '1 açık adisyon — gün kapanmadan önce ödeyin ya da kayba yazın.' }).getByTestId('open-check');
  await expect(left).toHaveCount(1);
  await expect(left).toContainText('Masa 7');
  await left.getByRole('link', { name: 'Aç / Öde' }).click();
  await expect(page).toHaveURL(`${bridge.url}/pos/${second}`);
  // A counter device (this one) stays on the check it came to pay.
  await expect(page.getByRole('heading', { name: 'Masa 7' })).toBeVisible();
  await expect(page).toHaveURL(`${bridge.url}/pos/${second}`);
});

test('the carry-over: two presses, a difference needs its description, then the Z is printed and the day closes', async ({
  page,
  bridge,
  host,
  printer,
}) => {
  await host.seed.config({ printerPort: printer.port });
  await host.seed.settings({ cash_variance_threshold: 50 });
  await host.seed.day({ opened_at: new Date().toISOString(), opening_float: 100 });
  await host.seed.sale({ payment_method: 'nakit', items: [{ name: 'Lahmacun', unit_price: 20 }] });
  await host.seed.sale({ payment_method: 'kart', items: [{ name: 'Adana', unit_price: 595 }] });
  await openCheck(bridge, host, 4, [{ name: 'Künefe', unit_price: 90 }]);
  const root = await openDayPage(page, bridge);
  await expect(root.getByTestId('expected-cash')).toHaveText('120,00 ₺');
  // What the close card holds goes with the carry: the terminal's count and the note.
  await typeOnPad(page, root, 'Sayılan Kart (terminal Z)', 'Sayılan Kart', '595');
  await root.getByLabel('Kapanış Notu (isteğe bağlı)').fill('gece vardiyası');
  await root.getByRole('button', { name: '…ya da açık adisyonları sonraki güne devret (Z bas)' }).click();
  const dialog = page.getByRole('dialog', { name: 'Sonraki Güne Devret' });
  await expect(dialog).toContainText('Bugün Z basılır ve kapanır; 1 açık adisyon sonraki güne açık taşınır.');
  // What happens to the carried check: its lines and its money go on the Z of the day it is closed.
  await expect(dialog).toContainText(
    'Taşınan adisyonun satırları ve tahsilatı, kapandığı günün Z raporuna yazılır — devreden masalar bugünün cirosuna girmez.',
  );
  await expect(dialog).not.toContainText('kendi açıldığı gününe');
  // No pay-later order is left to collect: no line for it.
  await expect(dialog.getByTestId('carry-unpaid')).toHaveCount(0);
  await expect(dialog.getByTestId('carry-card')).toContainText('595,00 ₺');
  await expect(dialog.getByTestId('carry-meal-card')).toHaveCount(0);
  await expect(dialog.getByLabel('Açıklama (fark eşiği aşıldı — zorunlu)')).toHaveValue('gece vardiyası');
  await dialog.getByLabel('Açıklama (fark eşiği aşıldı — zorunlu)').fill('');
  const counted = dialog.getByLabel('Sayılan Nakit (çekmece)');
  await expect(counted).toHaveValue('0');
  await expect(dialog.getByTestId('carry-difference')).toContainText('-120,00 ₺');
  await expect(dialog.getByText('Açıklama (fark eşiği aşıldı — zorunlu)')).toBeVisible();
  await expect(dialog.getByText('Yönetici PIN (fark eşiği aşıldı — zorunlu)')).toBeVisible();
  await counted.fill('115');
  await expect(dialog.getByTestId('carry-difference')).toContainText('-5,00 ₺');
  await expect(dialog.getByText('Açıklama (opsiyonel)')).toBeVisible();
  await expect(dialog.getByText('Yönetici PIN (gerekirse)')).toBeVisible();

  await dialog.getByRole('button', { name: 'Devret & Z Bas' }).click();
  await expect(dialog.getByText('Emin misiniz? Z basılacak, bugün kapanacak ve 1 açık adisyon sonraki güne taşınacak. Bu işlem geri alınamaz.')).toBeVisible();
  expect(await callsOf(host, 'pos_day_close_carry')).toEqual([]);
  await dialog.getByRole('button', { name: 'Vazgeç' }).click();
  await expect(dialog).toBeVisible();
  await expect(dialog.getByText('Emin misiniz?', { exact: false })).toHaveCount(0);
  await dialog.getByRole('button', { name: 'Devret & Z Bas' }).click();
  await shot(page, '41-carry-confirm');
  await expectTouchTargets(dialog);

  // The label says optional, the command still wants a word on any difference.
  await dialog.getByRole('button', { name: 'Evet, devret ve Z bas' }).click();
  await expect(toast(page, /Gün devredilemedi: Kasa farkı -5\.00 TL — devrederken gerekçe \(açıklama\) zorunlu/)).toBeVisible();
  await expect(dialog.getByRole('button', { name: 'Evet, devret ve Z bas' })).toBeVisible();
  await dialog.getByLabel('Açıklama (opsiyonel)').fill(' gece vardiyası ');
  await dialog.getByRole('button', { name: 'Evet, devret ve Z bas' }).click();
  await expect(toast(page, 'Gün devredildi (Z-1). 1 açık adisyon sonraki güne taşındı.')).toBeVisible();
  await expect(dialog).toHaveCount(0);
  expect((await callsOf(host, 'pos_day_close_carry')).at(-1)!.args).toEqual({
    countedCash: 115,
    note: 'gece vardiyası',
    approverPin: null,
    countedCard: 595,
    countedMealCard: null,
  });
  // The Z is asked for after the toast.
  await expect.poll(async () => (await callsOf(host, 'pos_print_z_report')).map((c) => c.args)).toEqual([{ daySessionId: 1 }]);
  // The kitchen ticket of the check went to the same printer first. The Z reconciles the terminal too.
  await expect.poll(() => printer.jobs().some((j) => j.toString('latin1').includes('Z RAPORU No: 1'))).toBe(true);
  const z = printer.jobs().find((j) => j.toString('latin1').includes('Z RAPORU No: 1'))!.toString('latin1');
  for (const line of ['KART MUTABAKATI', 'Sayilan Kart   : 595.00 TL', 'Beklenen Kart  : 595.00 TL', 'Fark (Tam)     : 0.00 TL']) {
    expect(z).toContain(line);
  }
  expect(await bridge.invoke('pos_day_list', { limit: 1 })).toMatchObject([{ counted_card: 595, note: 'gece vardiyası' }]);
  await expect(root.getByTestId('day-pill')).toHaveText('Gün Kapalı');
  await expect(root.getByRole('button', { name: '…ya da açık adisyonları sonraki güne devret (Z bas)' })).toHaveCount(0);
});

test("the carry-over at a cashier's till: its manager PIN stays in sight under the notice, and each refusal gives the keyboard to the field it asks for", async ({
  page,
  bridge,
  host,
}, testInfo) => {
  const [, cashier] = await seedStaff(bridge, [
    { name: 'Ayşe Yılmaz', pin: '0420', role: 'yonetici' },
    { name: 'Mehmet Kaya', pin: '1379', role: 'kasiyer' },
  ]);
  await bridge.invoke('pos_staff_login', { staffId: cashier.id, pin: '1379' });
  await host.seed.day({ opened_at: new Date().toISOString(), opening_float: 100 });
  await host.seed.sale({ payment_method: 'nakit', items: [{ name: 'Lahmacun', unit_price: 20 }] });
  await openCheck(bridge, host, 4, [{ name: 'Künefe', unit_price: 90 }]);
  await page.setViewportSize(WINDOW_SIZES[0]);
  const root = await openDayPage(page, bridge);
  await root.getByRole('button', { name: '…ya da açık adisyonları sonraki güne devret (Z bas)' }).click();
  const dialog = page.getByRole('dialog', { name: 'Sonraki Güne Devret' });
  // Five short of the expected 120: a difference, on which the command wants a description the label calls optional.
  await dialog.getByLabel('Sayılan Nakit (çekmece)').fill('115');
  const note = dialog.getByLabel('Açıklama (opsiyonel)');
  await dialog.getByRole('button', { name: 'Devret & Z Bas' }).click();
  await expect(dialog.getByText(/^Emin misiniz\?/)).toBeVisible();
  const pin = dialog.getByLabel('Yönetici PIN (gerekirse)');
  const confirm = dialog.getByRole('button', { name: 'Evet, devret ve Z bas' });
  const look = async (what: string) => {
    const size = page.viewportSize()!;
    const where = `${what} at ${size.width}×${size.height}`;
    await expect.poll(() => wholeInSight(pin), `${where}: the PIN in sight`).toBe(true);
    await expectNothingCovered(page, where);
    const file = testInfo.outputPath(`carry-${what}-${size.width}x${size.height}.png`);
    await page.screenshot({ path: file });
    await testInfo.attach(where, { path: file, contentType: 'image/png' });
  };
  for (const size of WINDOW_SIZES.slice(0, 2)) {
    await page.setViewportSize(size);
    await look('asked');
  }

  await confirm.click();
  await expect(toast(page, 'Gün devredilemedi: bu işlem için yönetici onayı gerekli')).toBeVisible();
  await expect(pin).toBeFocused();
  await look('refused');
  await page.setViewportSize(WINDOW_SIZES[0]);
  await look('refused');
  // A wrong PIN: emptied, and the manager's next digits go into it.
  await page.keyboard.type('9999');
  await confirm.click();
  await expect(toast(page, 'Gün devredilemedi: PIN hatalı. Tekrar deneyin.')).toBeVisible();
  await expect(pin).toHaveValue('');
  await expect(pin).toBeFocused();
  await page.keyboard.type('0420');
  await confirm.click();
  await expect(toast(page, 'Gün devredilemedi: Kasa farkı -5.00 TL — devrederken gerekçe (açıklama) zorunlu')).toBeVisible();
  await expect(note).toBeFocused();
  await expect.poll(() => wholeInSight(note), 'the description in sight once asked for').toBe(true);
  await page.keyboard.type('bozuk para');
  await confirm.click();
  await expect(toast(page, 'Gün devredildi (Z-1). 1 açık adisyon sonraki güne taşındı.')).toBeVisible();
  expect((await callsOf(host, 'pos_day_close_carry')).map((c) => c.args)).toEqual([
    { countedCash: 115, note: null, approverPin: null, countedCard: null, countedMealCard: null },
    { countedCash: 115, note: null, approverPin: '9999', countedCard: null, countedMealCard: null },
    { countedCash: 115, note: null, approverPin: '0420', countedCard: null, countedMealCard: null },
    { countedCash: 115, note: 'bozuk para', approverPin: '0420', countedCard: null, countedMealCard: null },
  ]);
});

test("today's closed checks: one expanded at a time, markup as text, the buttons follow the void capability", async ({ page, bridge, host }) => {
  await host.seed.day({ opened_at: new Date().toISOString(), opening_float: 100 });
  await closedCheck(bridge, host, 2, [{ name: MARKUP, unit_price: 60, qty: 2 }]);
  await closedCheck(bridge, host, 5, [{ name: 'Ayran', unit_price: 15 }], 'kart');
  let root = await openDayPage(page, bridge);
  let region = closedRegion(root);
  await expect(region.getByText('İade için adisyonu açın')).toBeVisible();
  const cards = region.getByTestId('closed-check');
  await expect(cards).toHaveCount(2);
  const two = cards.filter({ hasText: 'Masa 2' });
  const five = cards.filter({ hasText: 'Masa 5' });
  await expect(two).toContainText('Nakit');
  await expect(two).toContainText('120,00 ₺');
  await expect(five).toContainText('Kart');

  await two.getByRole('button', { name: /Masa 2/ }).click();
  await expect(two.getByRole('button', { name: /Masa 2/ })).toHaveAttribute('aria-expanded', 'true');
  const order = two.getByTestId('closed-order');
  await expect(order).toContainText(`2×${MARKUP}`);
  await expect(order.locator('b')).toHaveCount(0);
  await expect(order.getByRole('button', { name: 'İade' })).toHaveAttribute('title', 'İade (para iadesi)');
  await expect(two.getByRole('button', { name: 'Geri Aç' })).toHaveAttribute('title', 'Kapanmış adisyonu geri aç (ödeme/tutar düzeltme)');
  await shot(page, '42-closed-checks');
  await expectTouchTargets(region);

  await five.getByRole('button', { name: /Masa 5/ }).click();
  await expect(five.getByTestId('closed-order')).toContainText('1×Ayran');
  await expect(two.getByRole('button', { name: /Masa 2/ })).toHaveAttribute('aria-expanded', 'false');
  await expect(two.getByTestId('closed-order')).toHaveCount(0);
  await host.failNext('pos_closed_session_orders', 'database is locked');
  await two.getByRole('button', { name: /Masa 2/ }).click();
  await expect(toast(page, /Adisyon siparişleri yüklenemedi: /)).toBeVisible();
  await expect(two.getByRole('button', { name: /Masa 2/ })).toHaveAttribute('aria-expanded', 'false');

  // A cashier denied refunds keeps the reopen.
  const [cashier] = await host.seed.cashiers([{ name: 'Can', pin: '2468', role: 'kasiyer', can_void: false }]);
  await bridge.invoke('pos_staff_login', { staffId: cashier.id, pin: '2468' });
  root = await openDayPage(page, bridge);
  region = closedRegion(root);
  await region.getByRole('button', { name: /Masa 2/ }).click();
  await expect(region.getByTestId('closed-order')).toBeVisible();
  await expect(region.getByRole('button', { name: 'İade' })).toHaveCount(0);
  await expect(region.getByRole('button', { name: 'Geri Aç' })).toHaveCount(2);

  await host.seed.capabilities({ cap_void: false });
  root = await openDayPage(page, bridge);
  region = closedRegion(root);
  await region.getByRole('button', { name: /Masa 2/ }).click();
  await expect(region.getByTestId('closed-order')).toBeVisible();
  await expect(region.getByRole('button', { name: 'İade' })).toHaveCount(0);
  await expect(region.getByRole('button', { name: 'Geri Aç' })).toHaveCount(0);
});

test('a closed check reopened lands on its check page; a refusal for want of approval gives the PIN the keyboard', async ({ page, bridge, host }) => {
  // A table check has its page only in table service: a counter device is sent home from it.
  await host.seed.settings({ pos_mode: 'masa' });
  await host.seed.day({ opened_at: new Date().toISOString(), opening_float: 100 });
  const session = await closedCheck(bridge, host, 6, [{ name: 'Pide', unit_price: 140 }]);
  const root = await openDayPage(page, bridge);
  await closedRegion(root).getByRole('button', { name: 'Geri Aç' }).click();
  const dialog = page.getByRole('dialog', { name: 'Adisyonu Geri Aç' });
  await expect(dialog).toContainText(
    'Masa 6 (140,00 ₺) adisyonu yeniden açılır; tahsilat geri alınır. Doğru ödeme tipi/tutarla yeniden kapatın. İşlem denetim günlüğüne yazılır (yalnız bugün kapanan adisyon).',
  );
  await expect(dialog.locator('strong')).toHaveText(['Masa 6', 'yeniden kapatın']);
  await expect(dialog.getByRole('radio')).toHaveText(['Yanlış ödeme tipi', 'Yanlış tutar / eksik kalem', 'Fatura/fiş düzeltme', 'Diğer']);
  const confirm = dialog.getByRole('button', { name: 'Geri Aç' });
  await expect(confirm).toBeDisabled();
  await dialog.getByRole('radio', { name: 'Yanlış ödeme tipi' }).click();
  await shot(page, '43-reopen-check');
  await expectTouchTargets(dialog);
  await host.failNext('pos_reopen_session', 'masada başka açık adisyon var — önce onu kapatın');
  await confirm.click();
  await expect(toast(page, 'Geri açılamadı: masada başka açık adisyon var — önce onu kapatın')).toBeVisible();
  await expect(dialog).toBeVisible();
  // Any refusal leaves the focus where it was; one for want of approval gives the manager's PIN the keyboard.
  const pin = dialog.getByLabel('Yönetici PIN (gerekiyorsa)');
  await expect(pin).not.toBeFocused();
  await host.failNext('pos_reopen_session', 'POS_ERR:MANAGER_APPROVAL_REQUIRED:bu işlem için yönetici onayı gerekli');
  await confirm.click();
  await expect(toast(page, 'Geri açılamadı: bu işlem için yönetici onayı gerekli')).toBeVisible();
  await expect(pin).toBeFocused();
  // Until the check page exists the move is a load of its own: the toasts are kept where the load leaves them.
  await page.evaluate(() => {
    new MutationObserver(() => {
      const seen = [...document.querySelectorAll('.zv-toast-text')].map((t) => t.textContent?.trim() ?? '');
      if (seen.length > 0) sessionStorage.setItem('e2e-toasts', JSON.stringify(seen));
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
  await confirm.click();
  await expect(page).toHaveURL(`${bridge.url}/pos/${session}`);
  // The check page stays, on a counter device too (this one): it is where the reopened check is closed again.
  await expect(page.getByRole('heading', { name: 'Masa 6' })).toBeVisible();
  await expect(page.getByRole('region', { name: 'Adisyon', exact: true })).toContainText('Pide');
  await expect(page).toHaveURL(`${bridge.url}/pos/${session}`);
  expect(JSON.parse((await page.evaluate(() => sessionStorage.getItem('e2e-toasts'))) ?? '[]')).toContain(
    'Masa 6 adisyonu geri açıldı — doğru şekilde yeniden kapatın.',
  );
  expect((await callsOf(host, 'pos_reopen_session')).at(-1)!.args).toEqual({ sessionId: session, reason: 'Yanlış ödeme tipi', approverPin: null });
  expect(await bridge.invoke('pos_get_session', { sessionId: session })).toMatchObject({ status: 'open' });
});

test('refund by item from a closed check: the approval asks for a PIN, then the list shows the refund', async ({ page, bridge, host }) => {
  await host.seed.settings({ void_alert_threshold: 10 });
  const [manager, cashier] = await host.seed.cashiers([
    { name: 'Ayşe Yılmaz', pin: '0420', role: 'yonetici' },
    { name: 'Can', pin: '2468', role: 'kasiyer' },
  ]);
  void manager;
  await bridge.invoke('pos_staff_login', { staffId: cashier.id, pin: '2468' });
  await host.seed.day({ opened_at: new Date().toISOString(), opening_float: 100 });
  await closedCheck(bridge, host, 8, [
    { name: 'Köfte', unit_price: 30, qty: 2 },
    { name: 'Künefe', unit_price: 50 },
  ]);
  const root = await openDayPage(page, bridge);
  const region = closedRegion(root);
  await region.getByRole('button', { name: /Masa 8/ }).click();
  await region.getByRole('button', { name: 'İade' }).click();
  const dialog = page.getByRole('dialog', { name: /— İade$/ });
  await expect(dialog.getByText('Gün kapalı.', { exact: false })).toHaveCount(0);
  await expect(dialog.getByRole('radio', { name: 'Nakit' })).toHaveAttribute('aria-checked', 'true');
  await expect(dialog.getByTestId('refund-amount')).toHaveText('110,00 ₺');
  await dialog.getByRole('tab', { name: 'Kalem Seç' }).click();
  const confirm = dialog.getByRole('button', { name: 'İadeyi Onayla' });
  await dialog.getByPlaceholder('örn. müşteri şikayeti, yanlış ürün').fill(' soğuk geldi ');
  await expect(dialog.getByTestId('refund-amount')).toHaveText('0,00 ₺');
  await expect(confirm).toBeDisabled();
  const kofte = dialog.getByTestId('refund-item').filter({ hasText: 'Köfte' });
  await expect(kofte).toContainText('2 adet · 60,00 ₺');
  await kofte.getByRole('button', { name: 'Artır' }).click();
  await kofte.getByRole('button', { name: 'Artır' }).click();
  await expect(kofte.getByRole('button', { name: 'Artır' })).toBeDisabled();
  await kofte.getByRole('button', { name: 'Azalt' }).click();
  await expect(dialog.getByTestId('refund-amount')).toHaveText('30,00 ₺');
  await dialog.getByRole('radio', { name: 'Stoğa Geri' }).click();
  await expect(dialog.getByText('Malzeme stoğa geri eklenecek (açılmamış/iade edilebilir ürün).')).toBeVisible();
  await shot(page, '44-refund-by-item');
  await expectTouchTargets(dialog);

  await confirm.click();
  await expect(toast(page, /İade işlenemedi: /)).toBeVisible();
  const pin = dialog.getByLabel("Yönetici PIN'i — bu tutar onay eşiğini aşıyor");
  await expect(pin).toBeVisible();
  await expect(dialog.getByText('Onaylayan yönetici kayda geçer.')).toBeVisible();
  await pin.fill('0420');
  await host.clearLog();
  await confirm.click();
  await expect(toast(page, 'İade işlendi: 30,00 ₺. Kalan: 80,00 ₺')).toBeVisible();
  await expect(dialog).toHaveCount(0);
  const [refund] = await callsOf(host, 'pos_refund_order');
  expect(refund.args).toEqual({
    input: {
      order_local_id: expect.any(Number),
      method: 'nakit',
      provider: null,
      reason: 'soğuk geldi',
      full: false,
      lines: [{ name: 'Köfte', qty: 1, amount: 30, menu_item_id: null, item_local_id: expect.any(Number) }],
      stock_disposition: 'restock',
      approver_pin: '0420',
    },
  });
  await expect(region.getByTestId('closed-check')).toContainText('İade -30,00 ₺');
  expect((await callsOf(host, 'pos_closed_sessions')).length).toBe(1);
  await expect.poll(async () => (await callsOf(host, 'pos_closed_session_orders')).length).toBe(1);
});

test('a refund from a closed check: the figures of the day follow in place, the counts typed stay', async ({ page, bridge, host }) => {
  await host.seed.day({ opened_at: new Date().toISOString(), opening_float: 100 });
  await closedCheck(bridge, host, 3, [
    { name: 'Adana', unit_price: 250 },
    { name: 'Ayran', unit_price: 40 },
  ], 'kart');
  await closedCheck(bridge, host, 4, [{ name: 'Lahmacun', unit_price: 90 }]);
  const root = await openDayPage(page, bridge);
  const tiles = root.getByRole('region', { name: 'Gün özeti' });
  const tile = (label: string) => tiles.locator('.tile').filter({ has: page.getByText(label, { exact: true }) });
  await expect(tile('Brüt Satış')).toContainText('380,00 ₺');
  await expect(root.getByTestId('expected-cash')).toHaveText('190,00 ₺');
  await expect(root.getByTestId('expected-card')).toHaveText('290,00 ₺');
  await typeOnPad(page, root, 'Sayılan Nakit (çekmece)', 'Sayılan Nakit', '100');
  await typeOnPad(page, root, 'Sayılan Kart (terminal Z)', 'Sayılan Kart', '40');
  await root.getByLabel('Kapanış Notu (isteğe bağlı)').fill('akşam');
  await expect(root.getByTestId('card-difference')).toHaveText('-250,00 ₺ (eksik)');

  // The Adana goes back to the card it was paid with: the terminal now balances at what it kept.
  const region = closedRegion(root);
  await region.getByRole('button', { name: /Masa 3/ }).click();
  await region.getByRole('button', { name: 'İade', exact: true }).click();
  let dialog = page.getByRole('dialog', { name: /— İade$/ });
  await expect(dialog.getByRole('radio', { name: 'Kart' })).toHaveAttribute('aria-checked', 'true');
  await dialog.getByRole('tab', { name: 'Kalem Seç' }).click();
  await dialog.getByTestId('refund-item').filter({ hasText: 'Adana' }).getByRole('button', { name: 'Artır' }).click();
  await dialog.getByPlaceholder('örn. müşteri şikayeti, yanlış ürün').fill('soğuk');
  await dialog.getByRole('button', { name: 'İadeyi Onayla' }).click();
  await expect(toast(page, 'İade işlendi: 250,00 ₺. Kalan: 40,00 ₺')).toBeVisible();
  await expect(tile('İade')).toContainText('250,00 ₺');
  await expect(tile('Net Ciro')).toContainText('130,00 ₺');
  await expect(root.getByTestId('expected-card')).toHaveText('40,00 ₺');
  await expect(root.getByTestId('card-difference')).toHaveText('0,00 ₺ (tam)');
  await expect(root.getByTestId('expected-cash')).toHaveText('190,00 ₺');

  // Table 4's Lahmacun is paid back in cash: the drawer's expectation drops, the count typed is still there.
  await region.getByRole('button', { name: /Masa 4/ }).click();
  await region.getByRole('button', { name: 'İade', exact: true }).click();
  dialog = page.getByRole('dialog', { name: /— İade$/ });
  await expect(dialog.getByRole('radio', { name: 'Nakit' })).toHaveAttribute('aria-checked', 'true');
  await dialog.getByPlaceholder('örn. müşteri şikayeti, yanlış ürün').fill('yanlış ürün');
  await dialog.getByRole('button', { name: 'İadeyi Onayla' }).click();
  await expect(toast(page, 'İade işlendi: 90,00 ₺. Kalan: 0,00 ₺')).toBeVisible();
  await expect(root.getByTestId('expected-cash')).toHaveText('100,00 ₺');
  await expect(root.getByTestId('close-difference')).toContainText('0,00 ₺');
  await expect(root.getByTestId('close-difference')).toContainText('(tam)');
  await expect(root.getByLabel('Kapanış Notu (isteğe bağlı)')).toHaveValue('akşam');
  await expect(tile('İade')).toContainText('340,00 ₺');

  // The close's confirmation shows the day as it now stands.
  await root.getByRole('button', { name: 'GÜNÜ KAPAT & Z BAS' }).click();
  const confirm = page.getByRole('dialog', { name: 'Günü Kapat & Z Bas — Onay' });
  await expect(confirm.getByText('İade', { exact: true }).locator('..')).toContainText('340,00 ₺');
  await expect(confirm.getByText('Net Ciro', { exact: true }).locator('..')).toContainText('40,00 ₺');
  await expect(confirm.getByTestId('confirm-cash')).toContainText('100,00 ₺');
  await confirm.getByRole('button', { name: 'Evet, Günü Kapat' }).click();
  await expect(toast(page, 'Gün kapatıldı (Z-1). Fark: 0,00 ₺')).toBeVisible();
  expect((await callsOf(host, 'pos_day_close')).at(-1)!.args).toMatchObject({ countedCash: 100, countedCard: 40, note: 'akşam' });
});
