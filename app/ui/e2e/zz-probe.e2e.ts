import { expect, test } from './fixtures';
import { openDayPage } from './day-tools';
import { closeCheck } from './table-tools';

test('probe', async ({ page, bridge, host }) => {
  await host.seed.day({ opened_at: new Date().toISOString(), opening_float: 100 });
  const [sessionId] = await host.seed.checks([{ table_id: 6, table_no: '6' }]);
  await bridge.invoke('pos_send_order', { input: { session_id: sessionId, items: [{ name: 'Pide', unit_price: 140, qty: 1 }] }, clientRequestId: 'x' });
  await closeCheck(bridge, sessionId, 'nakit');
  const root = await openDayPage(page, bridge);
  const urls: string[] = [];
  page.on('framenavigated', (f) => urls.push(f.url()));
  await root.getByRole('region', { name: 'Kapanmış Adisyonlar (bugün)' }).getByRole('button', { name: 'Geri Aç' }).click();
  const dialog = page.getByRole('dialog', { name: 'Adisyonu Geri Aç' });
  await dialog.getByRole('radio', { name: 'Yanlış ödeme tipi' }).click();
  await dialog.getByRole('button', { name: 'Geri Aç' }).click();
  await page.waitForTimeout(2000);
  console.log('URLS', urls, page.url());
  expect(1).toBe(1);
});
