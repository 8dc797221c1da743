// The self-update against a release server on 127.0.0.1 with a key made for the test: the real updater of the
// bridge finds the release, downloads it and puts it in place of the installed program, then the page asks
// for the restart. A release whose signature does not match is refused and nothing changes.
import { expect, test } from './fixtures';
import { header } from './frame-tools';
import { INSTALLED } from './update-server';

const NEW_PROGRAM = '#!/bin/sh\necho yeni\n';
const MARKUP = '<img src=x onerror="document.title=1"><b>Yeni</b>';

test.use({ withUpdateServer: true });

test('a signed release: badge, notes as text, 0 % while its size is unknown, installed, then the restart', async ({
  page,
  bridge,
  host,
  updates,
}) => {
  updates.publish({ version: '0.9.3', notes: `${MARKUP}\nyeni rapor`, bytes: NEW_PROGRAM });
  await page.goto(`${bridge.url}/pos/cari`);
  const badge = header(page).getByRole('button', { name: 'Güncelleme mevcut' });
  await expect(badge).toHaveAttribute('title', 'Yeni sürüm mevcut: 0.9.3');
  await badge.click();
  const panel = page.getByRole('dialog', { name: 'Yeni sürüm 0.9.3' });
  await expect(panel.getByRole('region', { name: 'Sürüm notları' })).toHaveText(`${MARKUP}\nyeni rapor`);
  await expect(panel.locator('img')).toHaveCount(0);

  await panel.getByRole('button', { name: 'İndir ve Yeniden Başlat' }).click();
  await expect(panel.getByText('İndiriliyor…')).toContainText('0%');
  await expect(badge).toContainText('0%');
  expect(updates.installed()).toBe(INSTALLED);
  expect((await host.shell()).process).toEqual([]);

  updates.releaseDownload();
  await expect.poll(async () => (await host.shell()).process).toEqual(['restart']);
  expect(updates.installed()).toBe(NEW_PROGRAM);
});

test('a release whose signature does not match: its error in the panel, nothing installed, no restart', async ({
  page,
  bridge,
  host,
  updates,
}) => {
  updates.publish({ version: '0.9.3', notes: 'yeni rapor', bytes: NEW_PROGRAM, badSignature: true });
  await page.goto(`${bridge.url}/pos/cari`);
  await header(page).getByRole('button', { name: 'Güncelleme mevcut' }).click();
  const panel = page.getByRole('dialog', { name: 'Yeni sürüm 0.9.3' });
  await panel.getByRole('button', { name: 'İndir ve Yeniden Başlat' }).click();
  updates.releaseDownload();
  await expect(panel.getByRole('alert')).toContainText('imza');
  await expect(panel.getByRole('button', { name: 'İndir ve Yeniden Başlat' })).toBeVisible();
  expect(updates.installed()).toBe(INSTALLED);
  expect((await host.shell()).process).toEqual([]);
});
