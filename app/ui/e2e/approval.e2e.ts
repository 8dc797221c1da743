// The interface's shared components on the harness page (the bundle has no page that asks for a manager PIN
// yet): the real dispatcher refuses a cashier's restore for want of approval, the number pad comes up over
// the dialog that asked, and the same call goes out again with the PIN; the locked screen keeps commands
// from reaching the system at all.
import type { Page, Request } from '@playwright/test';
import { expect, test } from './fixtures';
import { seedStaff } from './staff';

const APPROVAL_REQUIRED = 'POS_ERR:MANAGER_APPROVAL_REQUIRED:bu işlem için yönetici onayı gerekli';

/** Records the arguments and answers of every restore call the page makes. */
function recordRestores(page: Page): { args: Record<string, unknown>[]; answers: { ok: boolean; error?: string }[] } {
  const seen = { args: [] as Record<string, unknown>[], answers: [] as { ok: boolean; error?: string }[] };
  page.on('request', (r: Request) => {
    if (r.url().endsWith('/invoke/pos_restore_backup')) seen.args.push(r.postDataJSON() as Record<string, unknown>);
  });
  page.on('response', async (r) => {
    if (r.url().endsWith('/invoke/pos_restore_backup')) seen.answers.push((await r.json()) as { ok: boolean });
  });
  return seen;
}

test('a refusal for want of approval asks for a manager PIN on the number pad and repeats the call with it', async ({
  page,
  bridge,
  harness,
}) => {
  const [manager, cashier] = await seedStaff(bridge, [
    { name: 'Ayşe Yılmaz', pin: '0420', role: 'yonetici' },
    { name: 'Mehmet Kaya', pin: '1379', role: 'kasiyer' },
  ]);
  await bridge.invoke('pos_staff_login', { staffId: manager.id, pin: '0420' });
  const backup = await bridge.invoke<{ path: string }>('pos_backup_now');
  // The cashier at the till may not restore on their own.
  await bridge.invoke('pos_staff_login', { staffId: cashier.id, pin: '1379' });
  const restores = recordRestores(page);

  await harness.open(page);
  await expect(page.getByTestId('staff')).toHaveText('Mehmet Kaya');
  await page.getByRole('button', { name: 'Yedeği Geri Yükle…' }).click();

  const dialog = page.getByRole('dialog', { name: 'Yedeği Geri Yükle' });
  const path = dialog.getByRole('textbox', { name: 'Yedek dosyası' });
  await expect(path).toBeFocused();
  // Opened with scrimClose off: a click beside it leaves it open.
  await page.mouse.click(5, 5);
  await expect(dialog).toBeVisible();
  await path.fill(backup.path);
  const submit = dialog.getByRole('button', { name: 'Geri Yükle', exact: true });
  await submit.click();

  const pad = page.getByRole('dialog', { name: 'Yönetici PIN' });
  const display = pad.locator('output');
  await expect(display).toHaveText('0');
  await expect.poll(() => restores.answers).toEqual([{ ok: false, error: APPROVAL_REQUIRED }]);
  // Stacked: Escape closes the pad only, and the focus goes back to the button of the dialog under it.
  await page.keyboard.press('Escape');
  await expect(pad).toHaveCount(0);
  await expect(dialog).toBeVisible();
  await expect(submit).toBeFocused();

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

  await expect(page.getByTestId('outcome')).toHaveText('Geri yükleme hazır');
  await expect(pad).toHaveCount(0);
  await expect(dialog).toHaveCount(0);
  const first = { path: backup.path, expectedSha256: null, approverPin: null, force: false };
  expect(restores.args).toEqual([first, first, { ...first, approverPin: '0420' }]);
  await expect.poll(() => restores.answers.at(-1)?.ok).toBe(true);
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
