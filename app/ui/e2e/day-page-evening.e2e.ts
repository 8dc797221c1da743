// An evening of corrections read on every page that works out the day's figures: two cashiers with a
// handover, a check reopened and closed again by card, refunds, a refund of an earlier day's sale, a check
// written off and a pay-later order still owed. The day page, its closed day and the reports page each show
// the printed Z's figures, what is owed and the earlier day's refund included, and their lines add up.
import type { Locator, Page } from '@playwright/test';
import type { Bridge } from './bridge';
import { closeDayByCommand, istanbul, openDayPage, shot, toast, typeOnPad } from './day-tools';
import { expect, test } from './fixtures';
import type { Host } from './host';
import { gotoFramePage, installClock } from './page-tools';
import { seedStaff } from './staff';
import { closeCheck } from './table-tools';

/** An amount as the pages write it: "1.234,50 ₺". */
function tl(lira: number): string {
  const [whole, decimals] = Math.abs(lira).toFixed(2).split('.');
  return `${lira < 0 ? '-' : ''}${whole.replace(/\B(?=(\d{3})+(?!\d))/g, '.')},${decimals} ₺`;
}

/** The first amount of the printed Z ("746.50 TL") after `label`; fails when the label is missing. */
function zAmount(z: string, label: string): number {
  const at = z.indexOf(label);
  expect(at, `the Z prints ${label}`).toBeGreaterThanOrEqual(0);
  const match = /(-?\d+\.\d{2}) TL/.exec(z.slice(at + label.length));
  expect(match, `an amount after ${label}`).not.toBeNull();
  return Number(match![1]);
}

interface Report {
  total_revenue: number;
  refund_total: number;
  net_revenue: number;
  cross_day_refund_total: number;
  unpaid_counter_count: number;
  unpaid_counter_total: number;
}

/** A table check with one order sent, as the check page sends it. */
async function checkWith(bridge: Bridge, host: Host, table: number, name: string, price: number): Promise<number> {
  const [sessionId] = await host.seed.checks([{ table_id: table, table_no: String(table) }]);
  await bridge.invoke('pos_send_order', {
    input: { session_id: sessionId, items: [{ name, unit_price: price, qty: 1 }] },
    clientRequestId: `evening-${table}-${name}`,
  });
  return sessionId;
}

/** The shift's drawer counted as its X report expects it. */
async function expectedDrawer(bridge: Bridge): Promise<number> {
  return (await bridge.invoke<{ expected_cash: number }>('pos_shift_x_report')).expected_cash;
}

async function fullRefund(bridge: Bridge, orderId: number, method: string, reason: string): Promise<void> {
  await bridge.invoke('pos_refund_order', {
    input: { order_local_id: orderId, method, provider: null, reason, full: true, lines: [], approver_pin: '0420' },
  });
}

const tileOf = (scope: Locator, page: Page, label: string) =>
  scope.locator('.tile').filter({ has: page.getByText(label, { exact: true }) });

test('after an evening of corrections the day page, the closed day and the reports page show what the Z prints', async ({
  page,
  bridge,
  host,
  printer,
}) => {
  await host.seed.config({ printerPort: printer.port });
  const [manager, cashier] = await seedStaff(bridge, [
    { name: 'Ayşe Yılmaz', pin: '0420', role: 'yonetici' },
    { name: 'Mehmet Kaya', pin: '1379', role: 'kasiyer' },
  ]);

  // Friday: a künefe sold in cash, the day closed.
  await host.setClock(istanbul('2026-03-13T12:00'));
  await bridge.invoke('pos_staff_login', { staffId: manager.id, pin: '0420' });
  await host.seed.day({ opened_at: istanbul('2026-03-13T09:00'), opening_float: 200 });
  await host.seed.sale({ payment_method: 'nakit', items: [{ name: 'Künefe', unit_price: 90 }] });
  await closeDayByCommand(bridge, 290);
  const friday = (await bridge.invoke<{ id: number }[]>('pos_day_list', { limit: 30 }))[0];

  // Saturday evening: Mehmet opens the drawer.
  await host.setClock(istanbul('2026-03-14T17:00'));
  await bridge.invoke('pos_staff_login', { staffId: cashier.id, pin: '1379' });
  await host.seed.day({ opened_at: istanbul('2026-03-14T16:55'), opening_float: 500 });
  await bridge.invoke('pos_shift_open', { openingFloat: 500, note: null });
  await host.seed.sale({ payment_method: 'nakit', items: [{ name: 'Adana Dürüm', unit_price: 180 }] });
  const lahmacun = await host.seed.sale({ payment_method: 'kart', items: [{ name: 'Lahmacun', unit_price: 60, qty: 2 }] });
  const ayran = await host.seed.sale({ payment_method: 'nakit', items: [{ name: 'Ayran', unit_price: 30 }] });
  const pide = await checkWith(bridge, host, 3, 'Pide', 140);
  await closeCheck(bridge, pide, 'nakit');
  await fullRefund(bridge, lahmacun, 'kart', 'soğuk');
  await fullRefund(bridge, ayran, 'nakit', 'yanlış ürün');

  // Ayşe takes the drawer over, settles table 3 again by card, and books the rest of the evening.
  await bridge.invoke('pos_shift_handover', {
    countedCash: await expectedDrawer(bridge),
    note: null,
    newStaffPin: '0420',
    varianceReason: null,
    approverPin: null,
  });
  await bridge.invoke('pos_reopen_session', { sessionId: pide, reason: 'Yanlış ödeme tipi', approverPin: '0420' });
  await closeCheck(bridge, pide, 'kart');
  await bridge.invoke('pos_cross_day_sale_refund', {
    refDayId: friday.id,
    itemName: 'Künefe',
    amount: 30,
    isCash: true,
    note: null,
    approverPin: '0420',
    isTip: false,
  });
  const iskender = await checkWith(bridge, host, 7, 'İskender', 120);
  await bridge.invoke('pos_write_off_session', { sessionId: iskender, reason: 'Kaçak', approverPin: '0420' });
  await host.seed.settings({ counter_pay_mode: 'pay_later' });
  await host.seed.sale({ payment_method: 'nakit', items: [{ name: 'Dürüm', unit_price: 55 }] });
  await host.seed.settings({ counter_pay_mode: 'immediate' });
  await bridge.invoke('pos_shift_close', {
    countedCash: await expectedDrawer(bridge),
    note: null,
    force: false,
    varianceReason: null,
    approverPin: null,
  });

  // The day page before the close: the net's lines add up, the earlier day's refund and what is owed among them.
  await installClock(page, '2026-03-14T18:00', host);
  const root = await openDayPage(page, bridge);
  const open = await bridge.invoke<Report>('pos_day_report', { daySessionId: null });
  expect(open.cross_day_refund_total).toBe(30);
  expect(open.unpaid_counter_count).toBe(1);
  expect(open.total_revenue - open.refund_total - open.cross_day_refund_total).toBeCloseTo(open.net_revenue, 2);
  const tiles = root.getByRole('region', { name: 'Gün özeti' });
  await expect(tileOf(tiles, page, 'Brüt Satış')).toContainText(tl(open.total_revenue));
  await expect(tileOf(tiles, page, 'İade')).toContainText(tl(open.refund_total));
  await expect(tileOf(tiles, page, 'Cross-gün İade')).toContainText(tl(30));
  await expect(tileOf(tiles, page, 'Net Ciro')).toContainText(tl(open.net_revenue));
  await expect(tileOf(tiles, page, 'Tahsil Edilmemis')).toContainText(`1 sipariş / ${tl(55)}`);
  await shot(page, 'evening-day-tiles');

  // Nothing counted yet: no difference to show; then the drawer counted as expected, closed from the page.
  await expect(root.getByTestId('close-difference')).toHaveText(/Fark \(Sayılan − Beklenen\)\s*—/);
  const expected = (await root.getByTestId('expected-cash').innerText()).replace(/[^\d,]/g, '');
  await typeOnPad(page, root, 'Sayılan Nakit (çekmece)', 'Sayılan Nakit', expected);
  await expect(root.getByTestId('close-difference')).toContainText('(tam)');
  const printedBefore = printer.jobs().length;
  await root.getByRole('button', { name: 'GÜNÜ KAPAT & Z BAS' }).click();
  await page.getByRole('dialog', { name: 'Günü Kapat & Z Bas — Onay' }).getByRole('button', { name: 'Evet, Günü Kapat' }).click();
  await expect(toast(page, 'Gün kapatıldı (Z-2). Fark: 0,00 ₺')).toBeVisible();
  await printer.waitForJobs(printedBefore + 1);
  const zText = () => printer.jobs().map((job) => job.toString('latin1')).find((text) => text.includes('Z RAPORU No: 2')) ?? '';
  await expect.poll(zText, 'the Z of the day is printed').toContain('NET CIRO');
  const z = zText();
  const net = zAmount(z, 'NET CIRO');
  expect(zAmount(z, 'ONCEKI GUN IADELERI')).toBe(30);
  expect(z).toContain(`Tahsil Edilmemis: 1 siparis / 55.00 TL`);
  expect(net).toBeCloseTo(open.net_revenue, 2);

  // The closed day: the same net with its lines, what is owed, and the earlier day's refund.
  const row = root.getByTestId('closed-day').filter({ hasText: 'Z-2' });
  await row.getByRole('button', { name: 'Görüntüle' }).click();
  const view = root.getByRole('region', { name: /^Z-2 · / });
  const netTile = tileOf(view, page, 'Net Ciro');
  await expect(netTile).toContainText(tl(net));
  await expect(netTile).toContainText(`Cross-gün İade−${tl(30)}`);
  await expect(tileOf(view, page, 'Tahsil Edilmemis')).toContainText(`1 sipariş / ${tl(55)}`);
  await expect(tileOf(view, page, 'Fark')).toContainText('0,00 ₺');
  await expect(view.getByTestId('cross-day-refunds')).toContainText(/Künefe \(nakit\)\s*−30,00 ₺/);
  await shot(page, 'evening-closed-day');

  // The reports page of the date: the Z's net, the earlier day's refund named beside it, what is owed.
  await gotoFramePage(page, `${bridge.url}/pos/rapor`);
  const summary = page.getByRole('region', { name: 'Özet' });
  await expect(summary.getByTestId('net-ciro')).toHaveText(
    `Net: ${tl(net)} (−${tl(open.refund_total)} iade, −${tl(30)} cross-gün iade)`,
  );
  await expect(page.getByTestId('tahsil-edilmemis')).toContainText(`1 sipariş / ${tl(55)}`);
  await shot(page, 'evening-reports');
});
