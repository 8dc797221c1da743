// The frame on a paired till whose keyring is locked (the stand-in Secret Service on a private bus): the
// device stays paired, the frame says the device key could not be read, and "Tekrar Dene" asks the keyring
// again — its prompt only then — and picks the key up once the keyring is open.
import { expect, test } from './fixtures';

test.use({ keyStoreOptions: ['--locked', '--token', 'e2e-cihaz-anahtari', '--prompt', 'dismiss'] });

test('a locked keyring keeps the till paired; trying again once it opens picks the key up', async ({
  page,
  bridge,
  keyStore,
}) => {
  await page.goto(`${bridge.url}/`);
  await expect(page).toHaveURL(`${bridge.url}/pos`);
  const notice = page.getByRole('region', { name: 'Cihaz anahtarı okunamadı' });
  await expect(notice).toBeVisible();
  await expect(notice).toContainText('Sebep: anahtarlık kilitli');
  expect(await keyStore.calls()).not.toContain('Prompt');
  await page.screenshot({ path: test.info().outputPath('device-key-notice.png') });

  // Still locked: the keyring's own prompt comes up because the user asked, and is dismissed.
  const tryAgain = notice.getByRole('button', { name: 'Tekrar Dene' });
  await tryAgain.click();
  const still = page.locator('.zv-toast').filter({ hasText: 'Cihaz anahtarı hâlâ okunamıyor: anahtarlığın kilidi açılmadı' });
  await expect(still).toBeVisible();
  expect(await keyStore.calls()).toContain('Prompt');
  // The notice stays, under the toast that has the header's band; closed, the toast leaves it in sight.
  await still.getByRole('button', { name: 'Bildirimi kapat' }).click();
  await expect(notice).toBeVisible();

  await keyStore.unlock();
  await tryAgain.click();
  await expect(page.getByText('Cihaz anahtarı okundu — senkron sürüyor.')).toBeVisible();
  await expect(notice).toBeHidden();
  expect(await bridge.invoke('has_config')).toBe(true);
});
