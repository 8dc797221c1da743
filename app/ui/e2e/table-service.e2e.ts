// Table service end to end against the real commands, a loopback printer serving as kitchen and main printer:
// a free table opened from the map, two lines sent to the kitchen, the bill printed, the rest taken in cash as
// an interim payment, which closes the check, and the table free again on the map.
import { expect, test } from './fixtures';
import { card, cartLines, callsOf, openMap, seedFloor, sendButton, tile, toast } from './table-tools';

const text = (jobs: Buffer[]) => jobs.map((j) => j.toString('latin1'));

test('map → table → two lines to the kitchen → bill → the rest in cash → the table free again', async ({ page, bridge, host, printer }) => {
  await host.seed.config({ printerPort: printer.port });
  const floor = await seedFloor(host);
  await openMap(page, bridge);
  await expect(card(page, '1')).toHaveAccessibleName('Masa 1 — Boş');

  await card(page, '1').click();
  const opening = page.getByRole('dialog', { name: 'Masa 1' });
  await expect(opening.getByRole('spinbutton', { name: 'Misafir sayısı' })).toHaveValue('4');
  await opening.getByRole('button', { name: 'Masayı Aç' }).click();
  await expect(page).toHaveURL(/\/pos\/\d+$/);
  const root = page.locator('.cp');
  await expect(root.getByRole('heading', { name: 'Masa 1 · Pencere' })).toBeVisible();
  await expect(root.getByText('Henüz mutfağa gönderilmiş sipariş yok.')).toBeVisible();

  await tile(page, floor.items['Lahmacun']).click();
  await tile(page, floor.items['Lahmacun']).click();
  await tile(page, floor.items['Ayran']).click();
  await expect(cartLines(page)).toHaveCount(2);
  await sendButton(page).click();
  await expect(toast(page, 'Sipariş mutfağa gönderildi · POS-0001')).toBeVisible();
  await expect(cartLines(page)).toHaveCount(0);
  const order = root.getByRole('article', { name: 'POS-0001' });
  await expect(order.getByRole('listitem')).toHaveText([/2×\s*Lahmacun\s*180,00 ₺/, /1×\s*Ayran\s*40,00 ₺/]);
  await expect.poll(() => text(printer.jobs()).join('\n')).toContain('YENI SIPARIS');
  const tickets = text(printer.jobs()).join('\n');
  expect(tickets).toContain('Lahmacun');
  expect(tickets).toContain('Ayran');
  const [send] = await callsOf(host, 'pos_send_order');
  expect(send.args).toMatchObject({
    input: {
      customer_note: null,
      coupon: null,
      items: [
        { name: 'Lahmacun', qty: 2, unit_price: 90, line_note: null, station: 'kitchen', course: 1, service_type: 'dinein' },
        { name: 'Ayran', qty: 1, unit_price: 40, line_note: null, station: 'bar', course: 1, service_type: 'dinein' },
      ],
    },
  });
  expect((send.args as { clientRequestId: string }).clientRequestId).toMatch(/^[0-9a-f-]{36}$/);

  const ticketsSent = printer.jobs().length;
  await root.getByRole('button', { name: 'Hesap Fişi' }).click();
  await expect(toast(page, 'Masa 1 hesap fişi basıldı.')).toBeVisible();
  await expect.poll(() => printer.jobs().length).toBeGreaterThan(ticketsSent);
  await expect.poll(() => text(printer.jobs()).join('\n')).toContain('HESAP FISI (ONIZLEME)');
  await expect(root.getByText(/fiş güncel değil/)).toHaveCount(0);

  await root.getByRole('button', { name: 'Ara Tahsilat' }).click();
  const interim = page.getByRole('dialog', { name: 'Ara Tahsilat' });
  await expect(interim.locator('.id-summary')).toContainText('220,00 ₺');
  await interim.getByRole('button', { name: 'Kalan' }).click();
  await expect(interim.getByRole('textbox', { name: 'Tahsil Edilecek Tutar' })).toHaveValue('220,00');
  await interim.getByRole('button', { name: 'Tahsil Et' }).click();
  await expect(toast(page, 'Adisyon tamamen ödendi — kapatıldı.')).toBeVisible();
  await expect(page).toHaveURL(`${bridge.url}/pos/masalar`);
  await expect(card(page, '1')).toHaveAccessibleName('Masa 1 — Boş');
  await expect(card(page, '1').locator('.map-amount')).toHaveCount(0);
  await expect.poll(() => text(printer.jobs()).join('\n')).toContain('ADISYON / HESAP FISI');

  const [payment] = await callsOf(host, 'pos_add_session_payment');
  expect(payment.args).toMatchObject({ method: 'nakit', amount: 220, mealCardProvider: null, txnRef: null, slipNo: null, last4: null });
  expect((payment.args as { idemUid: string }).idemUid).toMatch(/^[0-9a-f-]{36}$/);
  // The cash method is never checked for a double charge.
  expect(await callsOf(host, 'pos_check_duplicate_charge')).toEqual([]);
});
