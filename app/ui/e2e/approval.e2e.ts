// The interface's shared components on the harness page (the bundle has no page that asks for a manager PIN
// yet): a refusal for want of approval brings up the number pad over the dialog that asked, and the same
// call goes out again with the PIN; the locked screen keeps commands from reaching the system at all.
import type { Page, Request } from '@playwright/test';
import { expect, test } from './fixtures';
import { seedStaff } from './staff';

const APPROVAL_REQUIRED = 'POS_ERR:MANAGER_APPROVAL_REQUIRED:bu işlem için yönetici onayı gerekli';

/**
 * No command of the dispatcher needs a manager's approval yet: this one command is answered here, as its
 * handler will answer, and records what the page sent. Everything else goes to the bridge.
 */
async function standInForDayReopen(page: Page, bridgeUrl: string): Promise<Record<string, unknown>[]> {
  const sent: Record<string, unknown>[] = [];
  await page.route(`${bridgeUrl}/invoke/pos_day_reopen`, async (route) => {
    const args = route.request().postDataJSON() as Record<string, unknown>;
    sent.push(args);
    const body =
      args.approverPin === null
        ? { ok: false, error: APPROVAL_REQUIRED }
        : { ok: true, value: { id: args.daySessionId, closed_at: null } };
    await route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(body) });
  });
  return sent;
}

test('a refusal for want of approval asks for a manager PIN on the number pad and repeats the call with it', async ({
  page,
  bridge,
  harness,
}) => {
  const sent = await standInForDayReopen(page, bridge.url);
  await harness.open(page);
  await page.getByRole('button', { name: 'Günü Geri Aç…' }).click();

  const reopen = page.getByRole('dialog', { name: 'Günü Geri Aç' });
  const reason = reopen.getByRole('textbox', { name: 'Gerekçe' });
  await expect(reason).toBeFocused();
  // Opened with scrimClose off: a click beside it leaves it open.
  await page.mouse.click(5, 5);
  await expect(reopen).toBeVisible();
  await reason.fill('Yanlış kapanış');
  const submit = reopen.getByRole('button', { name: 'Günü Geri Aç', exact: true });
  await submit.click();

  const pad = page.getByRole('dialog', { name: 'Yönetici PIN' });
  const display = pad.locator('output');
  await expect(display).toHaveText('0');
  // Stacked: Escape closes the pad only, and the focus goes back to the button of the dialog under it.
  await page.keyboard.press('Escape');
  await expect(pad).toHaveCount(0);
  await expect(reopen).toBeVisible();
  await expect(submit).toBeFocused();
  expect(sent).toHaveLength(1);

  await submit.click();
  await expect(pad).toBeVisible();
  // Tab goes round the pad's own buttons and never lands in the dialog under it.
  for (let i = 0; i < 16; i++) {
    await page.keyboard.press('Tab');
    expect(await pad.evaluate((el) => el.contains(document.activeElement))).toBe(true);
  }
  // Keyboard and keys mixed; the leading zero cannot show on the pad and comes back with the PIN's length.
  await page.keyboard.press('0');
  await pad.getByRole('button', { name: '4', exact: true }).click();
  await page.keyboard.type('29');
  await pad.getByRole('button', { name: 'Geri sil' }).click();
  await page.keyboard.press('0');
  await expect(display).toHaveText('420');
  await page.keyboard.press('Enter');

  await expect(page.getByTestId('outcome')).toHaveText('Gün geri açıldı');
  await expect(pad).toHaveCount(0);
  await expect(reopen).toHaveCount(0);
  const first = { daySessionId: 7, reason: 'Yanlış kapanış', approverPin: null };
  expect(sent).toEqual([first, first, { ...first, approverPin: '0420' }]);
});

test('a locked screen refuses commands in the page, while the lock screen commands still reach the system', async ({
  page,
  bridge,
  harness,
}) => {
  const [manager] = await seedStaff(bridge, [{ name: 'Ayşe Yılmaz', pin: '2580', role: 'yonetici' }]);
  const invoked: string[] = [];
  page.on('request', (r: Request) => {
    const m = /\/invoke\/([a-z_]+)$/.exec(new URL(r.url()).pathname);
    if (m) invoked.push(m[1]);
  });
  await harness.open(page);
  await expect(page.getByTestId('staff')).toHaveText('kilitli');

  await page.getByRole('button', { name: 'Masaları getir' }).click();
  await expect(page.getByTestId('outcome')).toHaveText('Ekran kilitli. Devam etmek için PIN ile giriş yapın.');
  expect(invoked).toContain('pos_pin_required');
  expect(invoked).toContain('pos_staff_active');
  expect(invoked).not.toContain('pos_list_tables');

  // Once a cashier is in, the same call goes out to the system.
  await bridge.invoke('pos_staff_login', { staffId: manager.id, pin: '2580' });
  await page.reload();
  await expect(page.getByTestId('staff')).toHaveText('Ayşe Yılmaz');
  await page.getByRole('button', { name: 'Masaları getir' }).click();
  await expect.poll(() => invoked).toContain('pos_list_tables');
});
