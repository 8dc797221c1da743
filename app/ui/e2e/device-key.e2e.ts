// The frame on a paired till whose keyring is locked (the stand-in Secret Service on a private bus): the
// device stays paired, the frame says the device key could not be read, and "Tekrar Dene" asks the keyring
// again — its prompt only then — and picks the key up once the keyring is open. A key store that answers
// oddly is explained in Turkish; a pairing says where the key went, keyring or file.
import { expect, test } from './fixtures';
import { readGrantedPairing } from './page-tools';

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

test.describe('a key store that answers in a form of its own', () => {
  test.use({ keyStoreOptions: ['--odd-replies', '--token', 'e2e-cihaz-anahtari'] });

  test('the notice gives the reason in Turkish, never the desktop library\'s words', async ({ page, bridge }) => {
    await page.goto(`${bridge.url}/`);
    const notice = page.getByRole('region', { name: 'Cihaz anahtarı okunamadı' });
    await expect(notice).toContainText('Sebep: anahtar deposu beklenmeyen bir yanıt verdi');
    await expect(notice).not.toContainText('SearchItems');
    // What the store said is kept for whoever reads the log.
    const logs = await bridge.invoke<{ message: string }[]>('get_recent_logs', { limit: 500 });
    expect(logs.some((l) => l.message.includes('SearchItems'))).toBe(true);
  });
});

for (const [options, place] of [
  [[], 'Bağlandı: kitchen. Cihaz anahtarı işletim sisteminin anahtarlığına (keyring) kaydedildi.'],
  [['--locked'], 'Bağlandı: kitchen. Anahtarlık kullanılamadığı için cihaz anahtarı bu makineye bağlı, şifreli bir dosyada saklandı.'],
] as const) {
  test.describe(`pairing with the keyring ${options.length ? 'locked' : 'open'}`, () => {
    test.use({ pairWithStandin: true, paired: false, keyStoreOptions: [...options] });

    test('the wizard says where the device key went, and so does the summary', async ({ page, bridge }) => {
      await page.clock.install();
      await page.goto(`${bridge.url}/onboarding`);
      await expect(page.getByText('anahtarlık kullanılamıyorsa bu makineye bağlı', { exact: false })).toBeVisible();
      await page.getByRole('button', { name: 'Zelvano Bağlan ile Bağlan' }).click();
      await expect(page.getByRole('img', { name: 'QR kodu' })).toBeVisible();
      await readGrantedPairing(page, [page.getByText(place)]);
      for (const skip of ['Atla', 'Atla', 'Atla']) await page.getByRole('button', { name: skip }).click();
      await expect(page.locator('main ul li').filter({ hasText: 'Cihaz bağlantısı' })).toContainText(
        options.length ? 'cihaz anahtarı bu makineye bağlı şifreli dosyada' : 'cihaz anahtarı anahtarlıkta (keyring)',
      );
      // Paired at run time, the print agent runs at once.
      expect(await bridge.invoke('get_status')).toMatchObject({ state: { state: 'running' }, has_config: true });
    });
  });
}

test.describe('config.json edited to name another server', () => {
  test.use({ keyStoreOptions: null });

  test('the frame says the device must be paired again, and why; the way there is one press', async ({ page, bridge, host }) => {
    await host.seed.config({ tokenFor: 'https://bulut.zelvano.example' });
    await page.goto(`${bridge.url}/`);
    await expect(page).toHaveURL(`${bridge.url}/pos`);
    const notice = page.getByRole('region', { name: 'Cihaz yeniden eşleştirilmeli' });
    await expect(notice).toContainText(
      'Sebep: config.json başka bir sunucu adresi gösteriyor (http://127.0.0.1:9); cihaz anahtarı yalnız eşleştirildiği adrese (https://bulut.zelvano.example) gönderilir',
    );
    await page.screenshot({ path: test.info().outputPath('pairing-needed-notice.png') });
    expect(await bridge.invoke('has_config')).toBe(true);
    await notice.getByRole('button', { name: 'Yeniden Eşleştir' }).click();
    await expect(page).toHaveURL(`${bridge.url}/onboarding`);
    await expect(page.getByText('Yeniden eşleştirme · Adım 1/5 — Bağlan')).toBeVisible();
  });
});
