// The dialogs whose confirm waits on a field, walked from one table: each opened on its own page with that field
// empty, the confirm greyed out, and a press on it bringing the field into sight and to the keyboard (a group of
// chips: its first choice). Where no page's own test does, the command answering an error keeps the dialog open
// with everything typed and says why in Turkish. At a touch terminal's, the main window's and a laptop's size each
// one is whole: nothing floats over a control and the field is in sight (a screenshot of each is kept with the
// test's output).
import type { Locator, Page } from '@playwright/test';
import type { Bridge } from './bridge';
import { expect, test } from './fixtures';
import type { Host } from './host';
import { callsOf, openDayPage, seedSettlementDay, toast, typeOnPad } from './day-tools';
import { expectNothingCovered, wholeInSight, WINDOW_SIZES } from './layout-tools';
import { gotoFramePage } from './page-tools';
import { seedStaff } from './staff';
import { closeCheck, openCheck, openedCheck, seedFloor, sentOrder } from './table-tools';

interface Ctx {
  page: Page;
  bridge: Bridge;
  host: Host;
}

interface Case {
  name: string;
  /** Opens the dialog with the field its confirm waits on still empty. */
  open: (ctx: Ctx) => Promise<Locator>;
  /** The field the confirm waits on. */
  required: (dialog: Locator) => Locator;
  /** What takes the focus: the field, or a group's first choice. */
  focused?: (dialog: Locator) => Locator;
  /** The confirm, or null where it is never greyed out (what it waits on is asked for after a refusal). */
  confirm: string | null;
  /** Another test already presses this confirm greyed out. */
  pressedElsewhere?: boolean;
  /** Where no other test does: the field filled in, the command made to answer an error. */
  failure?: {
    fill: (dialog: Locator) => Promise<void>;
    command: string;
    /** The button pressed, where it is not the confirm above. */
    confirm?: string;
    kept: (dialog: Locator) => Promise<void>;
  };
}

const DB_LOCKED = 'database is locked';
const DB_SENTENCE = "Yerel veritabanı hatası oluştu. Uygulamayı yeniden başlatın; sorun sürerse Ayarlar → Yedekleme'den yedek alın.";

const today = (host: Host, openingFloat = 100) => host.seed.day({ opened_at: new Date().toISOString(), opening_float: openingFloat });

async function expenses(page: Page, bridge: Bridge): Promise<Locator> {
  await gotoFramePage(page, `${bridge.url}/pos/gider`);
  const root = page.locator('.gider-page');
  await expect(root.getByRole('heading', { name: 'Gider / Fatura', exact: true })).toBeVisible();
  return root;
}

/** A check on a table with one order sent to the kitchen, as its page shows it. */
async function checkWithOrder(ctx: Ctx, unitPrice = 220): Promise<{ check: number; root: Locator }> {
  const floor = await seedFloor(ctx.host);
  const check = await openedCheck(ctx.bridge, 1);
  await sentOrder(ctx.bridge, check, [{ menu_item_id: floor.items['Adana Kebap'], name: 'Adana Kebap', unit_price: unitPrice }]);
  return { check, root: await openCheck(ctx.page, ctx.bridge, check) };
}

/** The day page's close confirmation, the drawer counted at `counted`, once it shows `shown`. */
async function closeConfirm(page: Page, bridge: Bridge, counted: string, shown: string | RegExp): Promise<Locator> {
  const root = await openDayPage(page, bridge);
  await typeOnPad(page, root, 'Sayılan Nakit (çekmece)', 'Sayılan Nakit', counted);
  await root.getByRole('button', { name: 'GÜNÜ KAPAT & Z BAS' }).click();
  const dialog = page.getByRole('dialog', { name: 'Günü Kapat & Z Bas — Onay' });
  await expect(dialog.getByText(shown)).toBeVisible();
  return dialog;
}

/** Fields typed by their labels, and the check that each still holds what was typed. */
function typed(fields: [label: string, text: string][]): Pick<NonNullable<Case['failure']>, 'fill' | 'kept'> {
  return {
    fill: async (dialog) => {
      for (const [label, text] of fields) await dialog.getByLabel(label).fill(text);
    },
    kept: async (dialog) => {
      for (const [label, text] of fields) await expect(dialog.getByLabel(label)).toHaveValue(text);
    },
  };
}

const CASES: Case[] = [
  {
    name: 'void, the manager PIN asked for',
    open: async (ctx) => {
      const [, cashier] = await seedStaff(ctx.bridge, [
        { name: 'Ayşe Yılmaz', pin: '0420', role: 'yonetici' },
        { name: 'Mehmet Kaya', pin: '1379', role: 'kasiyer' },
      ]);
      await ctx.bridge.invoke('pos_staff_login', { staffId: cashier.id, pin: '1379' });
      await ctx.host.seed.settings({ void_alert_threshold: 50 });
      const { root } = await checkWithOrder(ctx, 320);
      await root.getByRole('article', { name: 'POS-0001' }).getByRole('button', { name: 'Siparişi iptal et' }).click();
      const dialog = ctx.page.getByRole('dialog', { name: 'Siparişi İptal Et' });
      await dialog.getByRole('button', { name: 'Evet, İptal Et' }).click();
      await expect(toast(ctx.page, 'İptal edilemedi: bu işlem için yönetici onayı gerekli')).toBeVisible();
      return dialog;
    },
    required: (dialog) => dialog.getByLabel("Yönetici PIN'i — bu tutar onay eşiğini aşıyor"),
    confirm: null,
    failure: {
      fill: (dialog) => dialog.getByLabel("Yönetici PIN'i — bu tutar onay eşiğini aşıyor").fill('0420'),
      command: 'pos_void_order',
      confirm: 'Evet, İptal Et',
      kept: async (dialog) => {
        await expect(dialog.getByLabel("Yönetici PIN'i — bu tutar onay eşiğini aşıyor")).toHaveValue('0420');
        await expect(dialog.getByRole('combobox', { name: 'Gerekçe' })).toHaveValue('musteri_vazgecti');
      },
    },
  },
  {
    name: 'write-off',
    open: async (ctx) => {
      const { root } = await checkWithOrder(ctx);
      await root.getByRole('button', { name: 'Kayba Yaz' }).click();
      return ctx.page.getByRole('dialog', { name: 'Adisyonu Kayba Yaz' });
    },
    required: (dialog) => dialog.getByRole('radiogroup', { name: 'Gerekçe (zorunlu)' }),
    focused: (dialog) => dialog.getByRole('radio', { name: 'Müşteri ödemeden gitti (kaçak)' }),
    confirm: 'Kayba Yaz',
    failure: {
      fill: (dialog) => dialog.getByRole('radio', { name: 'Adisyon yanlışlıkla açıldı' }).click(),
      command: 'pos_write_off_session',
      kept: (dialog) => expect(dialog.getByRole('radio', { name: 'Adisyon yanlışlıkla açıldı' })).toHaveAttribute('aria-checked', 'true'),
    },
  },
  {
    name: 'new customer account',
    open: async ({ page, bridge }) => {
      await gotoFramePage(page, `${bridge.url}/pos/cari`);
      const root = page.locator('.cari-page');
      await expect(root.getByText('Yükleniyor…')).toHaveCount(0);
      await root.getByRole('button', { name: 'Yeni Cari' }).first().click();
      return page.getByRole('dialog', { name: 'Yeni Cari Kart' });
    },
    required: (dialog) => dialog.getByLabel('Ad *'),
    confirm: 'OLUŞTUR',
    failure: {
      ...typed([
        ['Ad *', 'Manav Hüseyin'],
        ['Telefon', '0532 111 22 33'],
      ]),
      command: 'pos_ar_create_account',
    },
  },
  {
    name: 'add expense',
    open: async ({ page, bridge, host }) => {
      await today(host, 2000);
      await (await expenses(page, bridge)).getByRole('button', { name: 'Gider Ekle' }).click();
      return page.getByRole('dialog', { name: 'Gider / Fatura Ekle' });
    },
    required: (dialog) => dialog.getByLabel('Tedarikçi / Firma'),
    confirm: 'Kaydet',
    pressedElsewhere: true,
    failure: {
      ...typed([
        ['Tedarikçi / Firma', 'Pazarcı Ali'],
        ['Tutar (KDV dahil)', '150'],
        ['Parayı alan kişi *', 'Çırak Mehmet'],
      ]),
      command: 'pos_expense_create',
    },
  },
  {
    name: 'cancel expense',
    open: async ({ page, bridge, host }) => {
      await today(host, 2000);
      const root = await expenses(page, bridge);
      await root.getByRole('button', { name: 'Gider Ekle' }).click();
      const add = page.getByRole('dialog', { name: 'Gider / Fatura Ekle' });
      await add.getByLabel('Tedarikçi / Firma').fill('Pazarcı Ali');
      await add.getByLabel('Tutar (KDV dahil)').fill('150');
      await add.getByLabel('Parayı alan kişi *').fill('Çırak Mehmet');
      await add.getByRole('button', { name: 'Kaydet' }).click();
      await expect(add).toHaveCount(0);
      await root.getByRole('button', { name: 'Pazarcı Ali giderini iptal et' }).click();
      return page.getByRole('dialog', { name: 'Gideri İptal Et' });
    },
    required: (dialog) => dialog.getByLabel('İptal gerekçesi *'),
    confirm: 'İptal Et',
  },
  {
    name: 'close the day, a cash difference',
    open: async ({ page, bridge, host }) => {
      await today(host);
      return closeConfirm(page, bridge, '70', /^Kasa farkı var \(eksik: 30,00 ₺\)/);
    },
    required: (dialog) => dialog.getByLabel('Fark gerekçesi'),
    confirm: 'Evet, Günü Kapat',
  },
  {
    name: 'close the day, a share of the cash to settle',
    open: async ({ page, bridge, host }) => {
      // The verification's warning shown too: the tallest this dialog gets without a difference.
      await seedSettlementDay(host);
      return closeConfirm(page, bridge, '290', 'Gün yine kapatılabilir; bu uyarı denetim günlüğüne de yazılır.');
    },
    required: (dialog) => dialog.getByRole('checkbox', { name: 'Bu tutarı gördüm ve bölüşümü yapacağım.' }),
    confirm: 'Evet, Günü Kapat',
  },
  {
    name: 'reopen a closed check',
    open: async (ctx) => {
      await ctx.host.seed.settings({ pos_mode: 'masa' });
      await today(ctx.host);
      const [check] = await ctx.host.seed.checks([{ table_id: 6, table_no: '6' }]);
      await ctx.bridge.invoke('pos_send_order', {
        input: { session_id: check, items: [{ name: 'Pide', unit_price: 140, qty: 1 }] },
        clientRequestId: 'e2e-6',
      });
      await closeCheck(ctx.bridge, check);
      const root = await openDayPage(ctx.page, ctx.bridge);
      await root.getByRole('region', { name: 'Kapanmış Adisyonlar (bugün)' }).getByRole('button', { name: 'Geri Aç' }).click();
      return ctx.page.getByRole('dialog', { name: 'Adisyonu Geri Aç' });
    },
    required: (dialog) => dialog.getByRole('radiogroup', { name: 'Gerekçe (zorunlu)' }),
    focused: (dialog) => dialog.getByRole('radio', { name: 'Yanlış ödeme tipi' }),
    confirm: 'Geri Aç',
  },
  {
    name: 'no-sale drawer',
    open: async ({ page, bridge, host }) => {
      await today(host);
      await (await openDayPage(page, bridge)).getByRole('button', { name: 'Çekmece Aç' }).click();
      return page.getByRole('dialog', { name: 'Çekmece Aç — Gerekçe' });
    },
    required: (dialog) => dialog.getByRole('radiogroup', { name: 'Gerekçe' }),
    focused: (dialog) => dialog.getByRole('radio', { name: 'Bozuk para' }),
    confirm: 'Çekmece Aç',
  },
];

for (const c of CASES.filter((c) => c.confirm !== null && !c.pressedElsewhere)) {
  test(`${c.name}: a press on the greyed-out confirm brings the empty field into sight and to the keyboard`, async ({
    page,
    bridge,
    host,
  }) => {
    await page.setViewportSize({ width: 1100, height: 720 });
    const dialog = await c.open({ page, bridge, host });
    const confirm = dialog.getByRole('button', { name: c.confirm!, exact: true });
    const target = (c.focused ?? c.required)(dialog);
    await expect(confirm).toBeDisabled();
    // Elsewhere first: the focus on the dialog's close button, the body scrolled to its end.
    await dialog.getByRole('button', { name: 'Kapat', exact: true }).focus();
    await expect(target).not.toBeFocused();
    await dialog.locator('.zv-dialog-body').evaluate((el) => el.scrollTo(0, el.scrollHeight));
    await confirm.click({ force: true });
    await expect(target).toBeFocused();
    await expect.poll(() => wholeInSight(c.required(dialog)), 'the field in sight').toBe(true);
    await expect(dialog).toBeVisible();
    await expect(confirm).toBeDisabled();
  });
}

for (const c of CASES.filter((c) => c.failure)) {
  test(`${c.name}: an error answered keeps the dialog open with what was typed, and says why in Turkish`, async ({ page, bridge, host }) => {
    const f = c.failure!;
    const dialog = await c.open({ page, bridge, host });
    await f.fill(dialog);
    await host.failNext(f.command, DB_LOCKED);
    await dialog.getByRole('button', { name: (f.confirm ?? c.confirm)!, exact: true }).click();
    await expect(toast(page, DB_SENTENCE)).toBeVisible();
    await expect(page.getByText(DB_LOCKED)).toHaveCount(0);
    await expect(dialog).toBeVisible();
    await f.kept(dialog);
    expect((await callsOf(host, f.command)).at(-1)!.steered).toBe('fail');
  });
}

for (const c of CASES) {
  test(`${c.name}: whole at every window size, nothing over a control, the field in sight`, async ({ page, bridge, host, browserName }, testInfo) => {
    expect(browserName).toBe('chromium');
    await page.setViewportSize(WINDOW_SIZES[1]);
    const dialog = await c.open({ page, bridge, host });
    await expect(c.required(dialog)).toBeVisible();
    if (c.confirm) await expect(dialog.getByRole('button', { name: c.confirm, exact: true })).toBeDisabled();
    for (const size of WINDOW_SIZES) {
      const where = `${c.name} at ${size.width}×${size.height}`;
      await page.setViewportSize(size);
      await expect.poll(() => wholeInSight(c.required(dialog)), `${where}: the field in sight`).toBe(true);
      await expectNothingCovered(page, where);
      const file = testInfo.outputPath(`${c.name.replace(/[^a-z]+/gi, '-')}-${size.width}x${size.height}.png`);
      await page.screenshot({ path: file });
      await testInfo.attach(where, { path: file, contentType: 'image/png' });
    }
  });
}
