// One time zone, the tenant's, for every business date and every time shown or printed. The till stands late in
// the UTC evening (21:30 UTC on 14 December 2026: 00:30 on the 15th in Istanbul) with its clock on UTC, or on
// Istanbul, and shows and prints the same; and the reverse: a till set to Istanbul for a tenant in New York.
// The bridge's clock and the browser's start at the same instant; the browser runs in the machine's zone. The
// date fields' calendar is Turkish and starts on Monday under an English session too.
import type { Page } from '@playwright/test';
import type { Bridge } from './bridge';
import { sell } from './counter-tools';
import { openDayPage, shot, toast } from './day-tools';
import { expect, test } from './fixtures';
import { header } from './frame-tools';
import type { Host, LoggedCall } from './host';
import { gotoFramePage } from './page-tools';

/** 00:30 on 15 December in Istanbul. */
const EVENING = '2026-12-14T21:30:00Z';

const calls = async (host: Host, command: string): Promise<LoggedCall[]> =>
  (await host.log()).filter((c) => c.command === command);

const daysAsked = async (host: Host, command: string) =>
  (await calls(host, command)).map((c) => (c.args as { day: string }).day);

/** The day opened just after midnight in Istanbul, two sales and a refund on it, one sale the day before. */
async function seedIstanbulEvening(host: Host): Promise<void> {
  await host.seed.day({ opened_at: '2026-12-14T21:05:00Z', opening_float: 100 });
  await host.seed.salesDay({
    day: '2026-12-15',
    orders: [
      { time: '00:10', queue_no: 1, method: 'nakit', lines: [{ name: 'Çay', price: 15, qty: 2 }], refunds: [{ time: '00:20', amount: 15, reason: 'soğuk' }] },
      { time: '00:15', queue_no: 2, method: 'kart', lines: [{ name: 'Adana Dürüm', price: 180 }] },
    ],
  });
  await host.seed.salesDay({ day: '2026-12-14', orders: [{ time: '20:00', queue_no: 1, lines: [{ name: 'Ayran', price: 30 }] }] });
}

async function openReports(page: Page, bridge: Bridge): Promise<void> {
  await gotoFramePage(page, `${bridge.url}/pos/rapor`);
  await expect(page.getByRole('heading', { name: 'Gün Sonu Raporu' })).toBeVisible();
}

const printed = (job: Buffer) => job.toString('latin1');

// A till left on UTC and one set to Istanbul show and print the same.
for (const machine of ['UTC', 'Europe/Istanbul']) {
  test.describe(`a till whose clock is ${machine}, the tenant in Istanbul, at 21:30 UTC`, () => {
    test.use({ machineTimezone: machine, clockAt: EVENING });

    test('the reports stand on the 15th: "Bugün", "Dün", the picker\'s limit, "Son 7 gün" and the times', async ({
      page,
      bridge,
      host,
    }) => {
      await seedIstanbulEvening(host);
      await openReports(page, bridge);
      await expect(header(page).getByRole('link', { name: 'Açık · 00:05' })).toBeVisible();

      const summary = page.getByRole('region', { name: 'Özet' });
      await expect(summary).toContainText('210,00 ₺');
      const dayPick = page.getByRole('group', { name: 'Gün seçimi' });
      await expect(dayPick.getByRole('button', { name: 'Bugün', exact: true })).toHaveAttribute('aria-pressed', 'true');
      await expect(page.getByLabel('Rapor günü')).toHaveValue('15.12.2026');
      await expect(page.getByTestId('iadeler')).toContainText('00:20 · Nakit · Tam · soğuk');
      expect(await daysAsked(host, 'pos_end_of_day')).toEqual(['2026-12-15']);

      await dayPick.getByRole('button', { name: 'Dün', exact: true }).click();
      await expect(summary).toContainText('30,00 ₺');
      expect(await daysAsked(host, 'pos_end_of_day')).toEqual(['2026-12-15', '2026-12-14']);

      // The picker takes the 15th (the date the sales are filed under) and offers nothing after it.
      await page.getByLabel('Rapor günü').click();
      const calendar = page.getByRole('dialog', { name: 'Takvim' });
      await expect(calendar.getByRole('button', { name: '15 Aralık 2026 Salı' })).toBeEnabled();
      await expect(calendar.getByRole('button', { name: '16 Aralık 2026 Çarşamba' })).toBeDisabled();
      await calendar.getByRole('button', { name: '15 Aralık 2026 Salı' }).click();
      await expect(summary).toContainText('210,00 ₺');
      expect((await daysAsked(host, 'pos_end_of_day')).at(-1)).toBe('2026-12-15');

      const filtered = page.getByTestId('filtreli-rapor');
      await filtered.getByRole('button', { name: 'Son 7 gün' }).click();
      await expect(filtered.getByRole('button', { name: 'Son 7 gün' })).toHaveAttribute('aria-pressed', 'true');
      await expect
        .poll(async () => (await calls(host, 'pos_filtered_report')).at(-1)?.args)
        .toMatchObject({ args: { fromDay: '2026-12-09', toDay: '2026-12-15' } });
    });

    test('the Z and a bill print the business day and the times of the tenant\'s clock', async ({ bridge, host, printer }) => {
      await host.seed.config({ printerPort: printer.port });
      await seedIstanbulEvening(host);
      await bridge.invoke('pos_print_z_report', {});
      const [z] = await printer.waitForJobs(1);
      expect(printed(z)).toContain('Is Gunu: 15.12.2026');
      expect(printed(z)).toContain('Acilis : 15.12.2026 00:05');
      expect(printed(z)).toMatch(/Tarih +15\.12\.2026 00:05/);

      await host.seed.tables([{ id: 1, table_no: '1' }]);
      const check = await bridge.invoke<{ local_id: number }>('pos_open_session', { tableId: 1, guestCount: 2 });
      await bridge.invoke('pos_send_order', {
        input: {
          session_id: check.local_id,
          items: [{ menu_item_id: null, name: 'Künefe', unit_price: 140, qty: 1, modifiers: [], station: 'kitchen' }],
          customer_note: null,
          coupon: null,
        },
        clientRequestId: 'saat-dilimi-adisyon',
      });
      await bridge.invoke('pos_print_bill_preview', { sessionId: check.local_id });
      const bill = () => printer.jobs().map(printed).find((text) => text.includes('HESAP FISI (ONIZLEME)')) ?? '';
      await expect.poll(bill).toMatch(/Tarih {3}: 15\.12\.2026 00:3\d/);
    });

    test('a pay-later order rung up that evening stays in the unpaid list', async ({ page, bridge, host }) => {
      await host.seed.day({ opened_at: '2026-12-14T21:05:00Z' });
      await host.seed.settings({ counter_pay_mode: 'pay_later' });
      await sell(bridge, [{ name: 'Lahmacun', unit_price: 90 }], { customer_name: 'Ayşe' });
      await page.goto(`${bridge.url}/pos/sira`);
      const box = page.getByRole('region', { name: 'Ödenmemiş tezgah siparişleri' });
      await expect(box.getByRole('button', { name: /1 ödenmemiş tezgah siparişi · toplam 90,00 ₺/ })).toBeVisible();
      expect(new Set(await daysAsked(host, 'pos_unpaid_counter_orders'))).toEqual(new Set(['2026-12-15']));
    });

    test('with yesterday\'s day still open, an order rung up after midnight is listed too, and "Dün Açık" shows', async ({
      page,
      bridge,
      host,
    }) => {
      await host.seed.day({ opened_at: '2026-12-14T06:00:00Z' });
      await host.seed.settings({ counter_pay_mode: 'pay_later' });
      await sell(bridge, [{ name: 'Çay', unit_price: 15 }]);
      await page.goto(`${bridge.url}/pos/sira`);
      await expect(header(page).getByRole('link', { name: 'Dün Açık' })).toBeVisible();
      const box = page.getByRole('region', { name: 'Ödenmemiş tezgah siparişleri' });
      await expect(box.getByRole('button', { name: /1 ödenmemiş tezgah siparişi · toplam 15,00 ₺/ })).toBeVisible();
      // Asked for the open day's date, under which the order is filed.
      expect(new Set(await daysAsked(host, 'pos_unpaid_counter_orders'))).toEqual(new Set(['2026-12-14']));
    });

    test('"Günü Geri Aç" only for the day closed on the tenant\'s today', async ({ page, bridge, host }) => {
      // Closed at 23:50 on the 14th in Istanbul (the same UTC date as now), and at 00:10 on the 15th.
      const late = await host.seed.closedDay({ opened_at: '2026-12-14T06:00:00Z', closed_at: '2026-12-14T20:50:00Z', opening_float: 0, counted_cash: 0 });
      await host.seed.closedDay({ opened_at: '2026-12-14T20:55:00Z', closed_at: '2026-12-14T21:10:00Z', opening_float: 0, counted_cash: 0 });
      await page.goto(`${bridge.url}/pos/gun`);
      const rows = page.getByTestId('closed-day');
      await expect(rows).toHaveCount(2);
      await expect(rows.nth(0)).toContainText('14.12.2026 23:55 → 15.12.2026 00:10');

      await rows.nth(0).getByRole('button', { name: 'Görüntüle' }).click();
      await expect(page.getByRole('button', { name: 'Günü Geri Aç' })).toBeVisible();
      await page.getByRole('button', { name: 'Geri', exact: true }).click();
      await rows.nth(1).getByRole('button', { name: 'Görüntüle' }).click();
      await expect(page.getByRole('heading', { name: `Z-${late.z_no} · 14.12.2026 09:00 → 14.12.2026 23:50` })).toBeVisible();
      await expect(page.getByRole('button', { name: 'Günü Geri Aç' })).toHaveCount(0);
    });
  });
}

// A service opened at 23:30 on the 14th in Istanbul and still running at 00:30 on the 15th (21:30 UTC), on a
// till whose clock is UTC: everything of the evening, those after midnight included, is filed under the 14th,
// and "Bugün" is that day.
test.describe('a service opened at 23:30 the evening before, looked at at 00:30', () => {
  test.use({ machineTimezone: 'UTC', clockAt: EVENING });

  /** 23:30 on the 14th in Istanbul. */
  const OPENED = '2026-12-14T20:30:00Z';
  const CLOSE_ARGS = { countedCash: 0, note: null, denominations: null, varianceReason: null, approverPin: null, countedCard: null, countedMealCard: null };

  /** The day opened at 23:30, as the bridge's clock stood then; `during` runs at `at`, and the clock comes back. */
  async function evening(host: Host, at: string, during: () => Promise<unknown>): Promise<void> {
    await host.setClock(at);
    await during();
    await host.setClock(EVENING);
  }

  test('the reports\' "Bugün" is the open day: its sales before and after midnight, "Dün", the limits and the presets', async ({
    page,
    bridge,
    host,
  }) => {
    await host.seed.day({ opened_at: OPENED, opening_float: 100 });
    await host.seed.salesDay({ day: '2026-12-14', orders: [{ time: '23:40', queue_no: 1, lines: [{ name: 'Çay', price: 15, qty: 2 }] }] });
    await host.seed.salesDay({ day: '2026-12-13', orders: [{ time: '20:00', queue_no: 1, lines: [{ name: 'Ayran', price: 25 }] }] });
    // Rung up now, after midnight: filed under the open day.
    await sell(bridge, [{ name: 'Adana Dürüm', unit_price: 180 }]);
    await openReports(page, bridge);

    const summary = page.getByRole('region', { name: 'Özet' });
    await expect(summary).toContainText('210,00 ₺');
    const dayPick = page.getByRole('group', { name: 'Gün seçimi' });
    await expect(dayPick.getByRole('button', { name: 'Bugün', exact: true })).toHaveAttribute('aria-pressed', 'true');
    await expect(page.getByLabel('Rapor günü')).toHaveValue('14.12.2026');
    await expect(page.getByText('Bu gün satış yok')).toHaveCount(0);
    await shot(page, 'tz-01-reports-past-midnight');

    await dayPick.getByRole('button', { name: 'Dün', exact: true }).click();
    await expect(summary).toContainText('25,00 ₺');
    await dayPick.getByRole('button', { name: 'Bugün', exact: true }).click();
    await expect(summary).toContainText('210,00 ₺');
    expect(await daysAsked(host, 'pos_end_of_day')).toEqual(['2026-12-14', '2026-12-13', '2026-12-14']);

    // Nothing is filed under the calendar's 15th while the 14th runs: the picker stops at the open day.
    await page.getByLabel('Rapor günü').click();
    const calendar = page.getByRole('dialog', { name: 'Takvim' });
    await expect(calendar.getByRole('button', { name: '14 Aralık 2026 Pazartesi' })).toHaveAttribute('aria-current', 'date');
    await expect(calendar.getByRole('button', { name: '15 Aralık 2026 Salı' })).toBeDisabled();
    await page.keyboard.press('Escape');

    // The tip and audit range and the filtered report start on the open day, and so do their presets.
    expect((await calls(host, 'pos_tip_report'))[0].args).toEqual({ fromDay: '2026-12-14', toDay: '2026-12-14' });
    await expect.poll(async () => (await calls(host, 'pos_filtered_report'))[0]?.args).toMatchObject({
      args: { fromDay: '2026-12-14', toDay: '2026-12-14' },
    });
    const filtered = page.getByTestId('filtreli-rapor');
    await expect(filtered.getByRole('button', { name: 'Bugün' })).toHaveAttribute('aria-pressed', 'true');
    await filtered.getByRole('button', { name: 'Son 7 gün' }).click();
    await expect
      .poll(async () => (await calls(host, 'pos_filtered_report')).at(-1)?.args)
      .toMatchObject({ args: { fromDay: '2026-12-08', toDay: '2026-12-14' } });
  });

  test('the staff meals count and report the open day', async ({ page, bridge, host }) => {
    const { items } = await host.seed.menu([{ name: 'Çorbalar', station: 'kitchen', items: [{ name: 'Mercimek', price: 60 }] }]);
    await host.seed.day({ opened_at: OPENED });
    await gotoFramePage(page, `${bridge.url}/pos/personel`);
    // Today's counts against the quota, then the report of the range.
    await expect.poll(async () => (await calls(host, 'pos_personnel_report_by_staff')).length).toBeGreaterThanOrEqual(2);
    for (const call of await calls(host, 'pos_personnel_report_by_staff')) {
      expect(call.args).toEqual({ fromDay: '2026-12-14', toDay: '2026-12-14' });
    }
    await page.locator(`.zv-picker-body [data-product-id="${items[0].id}"]`).click();
    await page.getByRole('region', { name: 'Adisyon' }).getByRole('button', { name: 'TÜKETİMİ KAYDET' }).click();
    const sheet = page.getByRole('dialog', { name: 'Personel Tüketimi' });
    await expect(sheet.getByLabel('Başlangıç')).toHaveValue('14.12.2026');
    await expect(sheet.getByLabel('Bitiş')).toHaveValue('14.12.2026');
  });

  test('the queue lists the order rung up at 23:40 and those left unpaid at the close before, dated, until collected or cancelled', async ({
    page,
    bridge,
    host,
  }) => {
    await host.seed.settings({ counter_pay_mode: 'pay_later' });
    // The day before: a service closed with an order still unpaid.
    await evening(host, '2026-12-13T17:00:00Z', async () => {
      await host.seed.day({ opened_at: '2026-12-13T06:00:00Z' });
      await sell(bridge, [{ name: 'Pide', unit_price: 60 }], { customer_name: 'Mehmet' });
      await sell(bridge, [{ name: 'Ayran', unit_price: 40 }], { customer_name: 'Zeynep' });
      await bridge.invoke('pos_day_close', CLOSE_ARGS);
    });
    await host.seed.day({ opened_at: OPENED });
    await evening(host, '2026-12-14T20:40:00Z', () => sell(bridge, [{ name: 'Künefe', unit_price: 105 }], { customer_name: 'Ayşe' }));

    await gotoFramePage(page, `${bridge.url}/pos/sira`);
    const box = page.getByRole('region', { name: 'Ödenmemiş tezgah siparişleri' });
    await box.getByRole('button', { name: /3 ödenmemiş tezgah siparişi · toplam 205,00 ₺/ }).click();
    const rows = box.getByRole('listitem');
    await expect(rows).toHaveCount(3);
    // The oldest day first; only the earlier day's orders carry their date, and only they, having no card on the
    // queue, are cancelled from here.
    for (const [n, name] of ['Mehmet', 'Zeynep'].entries()) {
      await expect(rows.nth(n)).toContainText(name);
      await expect(rows.nth(n)).toContainText('13.12.2026');
      await expect(rows.nth(n).getByRole('button', { name: 'İptal Et' })).toBeVisible();
    }
    await expect(rows.nth(2)).toContainText('Ayşe');
    await expect(rows.nth(2)).not.toContainText('.12.2026');
    await expect(rows.nth(2).getByRole('button', { name: 'İptal Et' })).toHaveCount(0);
    expect(new Set(await daysAsked(host, 'pos_unpaid_counter_orders'))).toEqual(new Set(['2026-12-14']));
    await shot(page, 'tz-02-queue-unpaid-earlier-day');

    await rows.nth(0).getByRole('button', { name: 'Ödendi' }).click();
    const paid = page.getByRole('dialog', { name: 'Ödendi Olarak İşaretle' });
    await paid.getByRole('button', { name: 'Evet, Ödendi' }).click();
    await expect(toast(page, /ödendi olarak işaretlendi\./)).toBeVisible();
    await expect(box.getByRole('button', { name: /2 ödenmemiş tezgah siparişi · toplam 145,00 ₺/ })).toBeVisible();

    await rows.filter({ hasText: 'Zeynep' }).getByRole('button', { name: 'İptal Et' }).click();
    const cancel = page.getByRole('dialog', { name: 'Siparişi İptal Et' });
    await expect(cancel.getByText(/^\S+ \(Zeynep\) siparişi iptal edilecek\.$/)).toBeVisible();
    await expect(cancel.getByRole('alert')).toHaveCount(0);
    await cancel.getByRole('radio', { name: 'Müşteri vazgeçti' }).click();
    await cancel.getByRole('button', { name: 'Evet, İptal Et' }).click();
    await expect(toast(page, / iptal edildi/)).toBeVisible();
    await expect(cancel).toHaveCount(0);
    await expect(box.getByRole('button', { name: /1 ödenmemiş tezgah siparişi · toplam 105,00 ₺/ })).toBeVisible();
  });

  test('the close and the carry-over name the pay-later order still to collect', async ({ page, bridge, host }) => {
    await host.seed.settings({ counter_pay_mode: 'pay_later' });
    await host.seed.day({ opened_at: OPENED });
    await evening(host, '2026-12-14T20:40:00Z', () => sell(bridge, [{ name: 'Künefe', unit_price: 105 }], { customer_name: 'Ayşe' }));
    const [check] = await host.seed.checks([{ table_id: 4, table_no: '4' }]);
    await bridge.invoke('pos_send_order', {
      input: { session_id: check, items: [{ name: 'Çay', unit_price: 15, qty: 1 }] },
      clientRequestId: 'gece-yarisi-masa',
    });
    const line = "Tahsil edilmemiş 1 tezgah siparişi (105,00 ₺) — Sıra ekranındaki ödenmemiş listesinde kalır, Z'de gösterilir.";

    const root = await openDayPage(page, bridge);
    await root.getByRole('button', { name: 'GÜNÜ KAPAT & Z BAS' }).click();
    const confirm = page.getByRole('dialog', { name: 'Günü Kapat & Z Bas — Onay' });
    await expect(confirm.getByTestId('confirm-unpaid')).toHaveText(line);
    await shot(page, 'tz-03-close-confirm-unpaid');
    await confirm.getByRole('button', { name: 'Vazgeç' }).click();

    await root.getByRole('button', { name: '…ya da açık adisyonları sonraki güne devret (Z bas)' }).click();
    const carry = page.getByRole('dialog', { name: 'Sonraki Güne Devret' });
    await expect(carry.getByTestId('carry-unpaid')).toHaveText(line);
    await shot(page, 'tz-04-carry-unpaid');
  });
});

test.describe('a till whose clock is UTC, at 20:59:30 UTC', () => {
  test.use({ machineTimezone: 'UTC', clockAt: '2026-12-14T20:59:30Z' });

  test('"Dün Açık" turns at midnight in Istanbul, not at midnight on the till\'s clock', async ({ page, bridge, host }) => {
    await host.seed.day({ opened_at: '2026-12-14T06:00:00Z' });
    await page.goto(`${bridge.url}/pos/cari`);
    await expect(header(page).getByRole('link', { name: 'Açık · 09:00' })).toBeVisible();
    // A minute later the tenant is on the 15th; the till's own clock still says the 14th.
    await host.setClock('2026-12-14T21:00:30Z');
    await page.clock.fastForward('01:00');
    await expect(header(page).getByRole('link', { name: 'Dün Açık' })).toBeVisible();
  });
});

// The reverse: the till set to Istanbul, the tenant in New York, at 22:30 on the 14th there (06:30 on the 15th
// in Istanbul).
test.describe('a till whose clock is Istanbul, the tenant in New York', () => {
  test.use({ machineTimezone: 'Europe/Istanbul', clockAt: '2026-12-15T03:30:00Z' });

  test("today, the times shown and the Z are New York's", async ({ page, bridge, host, printer }) => {
    await host.seed.config({ printerPort: printer.port });
    expect(await host.seed.tenantTimezone('America/New_York')).toBe('America/New_York');
    await host.seed.day({ opened_at: '2026-12-14T14:00:00Z', opening_float: 100 });
    await host.seed.salesDay({
      day: '2026-12-14',
      orders: [{ time: '21:00', queue_no: 1, method: 'kart', lines: [{ name: 'Burger', price: 250 }], refunds: [{ time: '21:45', amount: 50, scope: 'lines', reason: 'eksik' }] }],
    });
    await openReports(page, bridge);
    await expect(header(page).getByRole('link', { name: 'Açık · 09:00' })).toBeVisible();
    await expect(page.getByRole('region', { name: 'Özet' })).toContainText('250,00 ₺');
    await expect(page.getByLabel('Rapor günü')).toHaveValue('14.12.2026');
    await expect(page.getByTestId('iadeler')).toContainText('21:45 · Kart · Kalem · eksik');
    expect(await daysAsked(host, 'pos_end_of_day')).toEqual(['2026-12-14']);

    await bridge.invoke('pos_print_z_report', {});
    const [z] = await printer.waitForJobs(1);
    expect(printed(z)).toContain('Is Gunu: 14.12.2026');
    expect(printed(z)).toContain('Acilis : 14.12.2026 09:00');
  });
});

test.describe('an English session on a till whose clock is UTC', () => {
  test.use({ machineTimezone: 'UTC', browserLocale: 'en-US', clockAt: EVENING });

  test('the date field\'s calendar is Turkish and starts on Monday; keys, typing and the limits', async ({ page, bridge, host }) => {
    await seedIstanbulEvening(host);
    await openReports(page, bridge);
    await expect(page.locator('input[type="date"], input[type="datetime-local"]')).toHaveCount(0);
    const field = page.getByLabel('Rapor günü');
    await expect(field).toHaveValue('15.12.2026');

    await field.focus();
    await page.keyboard.press('ArrowDown');
    const calendar = page.getByRole('dialog', { name: 'Takvim' });
    await expect(calendar).toBeVisible();
    await expect(calendar.getByRole('grid', { name: 'Aralık 2026' })).toBeVisible();
    await expect(calendar.getByRole('columnheader')).toHaveText(['Pzt', 'Sal', 'Çar', 'Per', 'Cum', 'Cmt', 'Paz']);
    // 1 December 2026 is a Tuesday: the first week's Monday is empty.
    const firstWeek = calendar.getByRole('row').nth(1).getByRole('gridcell');
    await expect(firstWeek.nth(0)).toHaveText('');
    await expect(firstWeek.nth(1)).toHaveText('1');
    await expect(calendar.getByRole('button', { name: 'Sonraki ay' })).toBeDisabled();
    await expect(calendar.getByRole('button', { name: '15 Aralık 2026 Salı' })).toBeFocused();
    await expect(calendar.getByRole('button', { name: '15 Aralık 2026 Salı' })).toHaveAttribute('aria-pressed', 'true');

    await page.keyboard.press('ArrowLeft');
    await expect(calendar.getByRole('button', { name: '14 Aralık 2026 Pazartesi' })).toBeFocused();
    // Past today the focus stays on today.
    await page.keyboard.press('ArrowDown');
    await expect(calendar.getByRole('button', { name: '15 Aralık 2026 Salı' })).toBeFocused();
    await page.keyboard.press('PageUp');
    await expect(calendar.getByRole('grid', { name: 'Kasım 2026' })).toBeVisible();
    await expect(calendar.getByRole('button', { name: '15 Kasım 2026 Pazar' })).toBeFocused();
    await page.keyboard.press('Enter');
    await expect(calendar).toHaveCount(0);
    await expect(field).toHaveValue('15.11.2026');
    await expect(field).toBeFocused();
    await expect.poll(async () => (await daysAsked(host, 'pos_end_of_day')).at(-1)).toBe('2026-11-15');

    await field.click();
    await expect(calendar).toBeVisible();
    await page.keyboard.press('Escape');
    await expect(calendar).toHaveCount(0);

    // Typed as the field shows a day; a day after today is not taken.
    await field.fill('14.12.2026');
    await expect(page.getByRole('region', { name: 'Özet' })).toContainText('30,00 ₺');
    await field.fill('16.12.2026');
    await field.press('Enter');
    await expect(field).toHaveValue('14.12.2026');
    expect(await daysAsked(host, 'pos_end_of_day')).toEqual(['2026-12-15', '2026-11-15', '2026-12-14']);
  });
});
