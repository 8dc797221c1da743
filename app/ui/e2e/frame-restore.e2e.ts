// What staff are told after a restore, on the real frame: the whole notice (what was dropped, where the copy of
// the replaced data lies) is read in a window of its own, under the login's toast and never covered by it, at
// every window size, and it stays until staff close it; closed, it is forgotten by the program.
import type { Page } from '@playwright/test';
import { shot } from './counter-tools';
import { expect, test } from './fixtures';
import type { Host } from './host';
import { WINDOW_SIZES, wholeInSight } from './layout-tools';
import { seedStaff } from './staff';

const SAFETY_COPY = '/home/kasa/.config/morvika/backups/pre-restore-2026-12-15-001412.db';
const TOLD = `Yedekten geri yüklendi: gönderilmemiş 3 kayıt geri yüklemeyle silindi. Önceki verinin güvenlik kopyası: ${SAFETY_COPY}`;

interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

async function boxOf(page: Page, selector: string): Promise<Box | null> {
  return page.evaluate((s) => {
    const el = document.querySelector(s);
    if (!el) return null;
    const r = el.getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
  }, selector);
}

const apart = (a: Box, b: Box) => a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top;

async function calls(host: Host, command: string): Promise<number> {
  return (await host.log()).filter((c) => c.command === command).length;
}

for (const size of WINDOW_SIZES) {
  test(`after a restore at ${size.width}×${size.height}: the whole notice, under the login's toast, until it is closed`, async ({
    page,
    bridge,
    host,
  }) => {
    await page.setViewportSize(size);
    await page.clock.install();
    await seedStaff(bridge, [{ name: 'Ayşe Yılmaz', pin: '2580', role: 'yonetici' }]);
    await host.answerNext('pos_restore_notice', {
      restored_at: '2026-12-14T21:14:12+00:00',
      backup_path: '/home/kasa/.config/morvika/backups/pos-2026-12-14-2113.db',
      safety_copy: SAFETY_COPY,
      dropped: 3,
      message: TOLD,
    });
    await page.goto(`${bridge.url}/`);
    const lock = page.getByRole('dialog', { name: 'Kasiyer PIN kilidi' });
    await expect(lock.getByText("Ayşe Yılmaz — PIN'inizi girin")).toBeVisible();
    for (const digit of '2580') await lock.getByRole('button', { name: digit, exact: true }).click();
    await expect(lock).toHaveCount(0);

    const toast = page.getByRole('status').filter({ hasText: 'Giriş yapıldı' });
    const notice = page.getByRole('dialog', { name: 'Yedekten geri yükleme' });
    await expect(toast).toBeVisible();
    await expect(notice).toBeVisible();
    // Every word of it, the path of the safety copy whole, inside the window.
    const text = notice.getByText(TOLD, { exact: true });
    await expect(text).toBeVisible();
    expect(await wholeInSight(text)).toBe(true);
    expect(await text.evaluate((el) => el.scrollWidth <= el.clientWidth && el.scrollHeight <= el.clientHeight)).toBe(true);
    // The toast of the login stands beside it, not over it.
    const toastBox = await boxOf(page, '.zv-toast');
    const noticeBox = await boxOf(page, '[role="dialog"][aria-modal="true"]');
    expect(toastBox).not.toBeNull();
    expect(noticeBox).not.toBeNull();
    expect(apart(toastBox!, noticeBox!)).toBe(true);
    await shot(page, `restore-notice-${size.width}x${size.height}`);

    // The toast goes; the notice stays, a tap beside it included, and nothing is dismissed for staff.
    await page.clock.runFor(10_000);
    await expect(page.locator('.zv-toast')).toHaveCount(0);
    await page.mouse.click(5, size.height - 5);
    await expect(notice).toBeVisible();
    expect(await calls(host, 'pos_restore_notice_dismiss')).toBe(0);

    await notice.getByRole('button', { name: 'Okudum, kapat' }).click();
    await expect(notice).toHaveCount(0);
    expect(await calls(host, 'pos_restore_notice_dismiss')).toBe(1);
    // The program forgot it: the next start tells nothing.
    expect(await bridge.invoke('pos_restore_notice')).toBeNull();
  });
}
