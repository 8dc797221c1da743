// The suite's own tools, each proven once: the test host's controls and seeds, the loopback printer, the cloud
// stand-in, the clock, the visibility switch, the recorders and the touch-target check.
import { expect, test } from './fixtures';
import {
  expectTouchTargets,
  installClock,
  installRecorders,
  istanbulTime,
  pageRecords,
  pauseClock,
  setVisibility,
} from './page-tools';

test('steered calls reach the page as the host set them, and the log keeps every call in order', async ({
  page,
  host,
  harness,
}) => {
  await host.failNext('pos_list_tables', 'POS_ERR:DAY_CLOSED:gün kapalı', 2);
  await harness.open(page);
  const outcome = page.getByTestId('outcome');
  const tableCalls = async () => (await host.log()).filter((c) => c.command === 'pos_list_tables').length;
  for (const n of [1, 2]) {
    await page.getByRole('button', { name: 'Masaları getir' }).click();
    await expect.poll(tableCalls).toBe(n);
    await expect(outcome).not.toHaveText('');
    await expect(outcome).not.toHaveText('Masalar alındı');
  }
  await host.answerNext('pos_list_tables', []);
  await page.getByRole('button', { name: 'Masaları getir' }).click();
  await expect(outcome).toHaveText('Masalar alındı');

  const calls = (await host.log()).filter((c) => c.command === 'pos_list_tables');
  expect(calls.map((c) => c.steered)).toEqual(['fail', 'fail', 'answer']);
  expect(calls[0].answer).toEqual({ ok: false, error: 'POS_ERR:DAY_CLOSED:gün kapalı' });
  expect(calls[2].answer).toEqual({ ok: true, value: [] });
  const seqs = (await host.log()).map((c) => c.seq);
  expect(seqs).toEqual([...seqs].sort((a, b) => a - b));
  await host.clearLog();
  expect(await host.log()).toEqual([]);
});

test('a lost answer runs the command and hands the page an error', async ({ bridge, host }) => {
  const [manager] = await host.seed.cashiers([{ name: 'Ayşe Yılmaz', pin: '4821', role: 'yonetici' }]);
  await host.loseAnswer('pos_staff_login', 'bağlantı koptu');
  expect(await bridge.call('pos_staff_login', { staffId: manager.id, pin: '4821' })).toEqual({
    ok: false,
    error: 'bağlantı koptu',
  });
  expect(await bridge.invoke<{ name: string }>('pos_staff_active')).toMatchObject({ name: 'Ayşe Yılmaz' });
});

test('dialogs, start at login, process and window calls are recorded; the splash window may call none', async ({
  bridge,
  host,
}) => {
  await host.nextDialog('/ev/kasa/stok.csv');
  const options = { options: { title: 'Stok dosyası', filters: [{ name: 'CSV', extensions: ['csv'] }] } };
  expect(await bridge.invoke('plugin:dialog|open', options)).toBe('/ev/kasa/stok.csv');
  expect(await bridge.invoke('plugin:dialog|open', options)).toBeNull();

  await host.setAutostartProgram(`${bridge.home}/Program Dosyaları/%100 morvika`);
  await bridge.invoke('plugin:autostart|enable');
  expect(await bridge.invoke('plugin:autostart|is_enabled')).toBe(true);
  await bridge.invoke('plugin:autostart|disable');
  expect(await bridge.invoke('plugin:autostart|is_enabled')).toBe(false);

  await bridge.invoke('plugin:process|restart');
  await bridge.invoke('plugin:process|exit', { code: 0 });
  await bridge.invoke('plugin:window|set_fullscreen', { value: false });
  await bridge.invoke('close_splashscreen');
  expect(await bridge.invoke('plugin:updater|check')).toBeNull();

  for (const cmd of ['plugin:dialog|open', 'plugin:autostart|enable', 'plugin:process|exit', 'plugin:window|show']) {
    expect(await host.invokeAs('splashscreen', cmd)).toEqual({ ok: false, error: `Command ${cmd} not allowed by ACL` });
  }
  const shell = await host.shell();
  expect(shell.process).toEqual(['restart', 'exit 0']);
  expect(shell.autostart).toEqual(['enable', 'is_enabled', 'disable', 'is_enabled']);
  expect(shell.windows).toEqual({ splashscreen: null, main: { visible: true, fullscreen: false, minimized: false } });
  expect(shell.dialogs).toHaveLength(2);
  await host.clearShell();
  expect((await host.shell()).process).toEqual([]);
});

test('the loopback printer keeps the bytes the program sends it', async ({ bridge, host, printer }) => {
  await host.seed.config({ printerPort: printer.port });
  expect(await bridge.invoke('has_config')).toBe(true);
  await bridge.invoke('pos_open_drawer');
  const [job] = await printer.waitForJobs(1);
  // ESC p: the drawer kick.
  expect([...job.subarray(0, 2)]).toEqual([0x1b, 0x70]);
});

test.describe('with the cloud stand-in as the cloud address', () => {
  test.use({ pairWithStandin: true, paired: false });

  test('the page learns the stand-in address, and the stand-in pairs, refuses and fails on request', async ({
    page,
    bridge,
    cloud,
  }) => {
    await page.goto(`${bridge.url}/`);
    expect(await page.evaluate(async () => (await (await fetch('/cloud-server')).json()).url)).toBe(cloud.url);

    const authorize = async () => {
      const res = await fetch(`${cloud.url}/api/v1/device/authorize`, { method: 'POST', body: '{}' });
      return { status: res.status, body: (await res.json()) as Record<string, unknown> };
    };
    const token = async (deviceCode: unknown) => {
      const res = await fetch(`${cloud.url}/api/v1/device/token`, {
        method: 'POST',
        body: JSON.stringify({ deviceCode }),
      });
      return { status: res.status, body: (await res.json()) as Record<string, unknown> };
    };

    await cloud.approval('manual');
    await cloud.verificationUri('https://ornek.test/eslestir');
    const first = await authorize();
    expect(first.body.verificationUri).toBe('https://ornek.test/eslestir');
    expect((await token(first.body.deviceCode)).body).toEqual({ error: 'authorization_pending' });
    expect(await cloud.decide('approve')).toBe(1);
    expect((await token(first.body.deviceCode)).body).toMatchObject({ apiBase: cloud.url, target: 'kitchen' });

    await authorize();
    expect(await cloud.decide('deny')).toBe(1);
    await cloud.failNext('authorize', 429);
    expect((await authorize()).status).toBe(429);

    const log = await cloud.requests();
    expect(log.map((r) => r.path)).toEqual([
      '/api/v1/device/authorize',
      '/api/v1/device/token',
      '/api/v1/device/token',
      '/api/v1/device/authorize',
      '/api/v1/device/authorize',
    ]);
    await cloud.clearRequests();
    expect(await cloud.requests()).toEqual([]);
  });
});

test('the clock and the visibility switch drive a page timer', async ({ page, host, harness }) => {
  await installClock(page, '2026-03-14T12:30');
  await harness.open(page, 'timer.html');
  await expect(page.getByTestId('clock')).toHaveText(/^14\.03\.2026 12:30:0\d$/);
  const refreshes = async () => (await host.log()).filter((c) => c.command === 'pos_sync_state').length;
  const shown = async () => (await page.getByTestId('clock').textContent()) ?? '';

  await expect.poll(refreshes).toBe(1);
  await page.clock.runFor(5_000);
  await expect.poll(refreshes).toBeGreaterThanOrEqual(2);
  // The installed clock also runs on its own, so the page shows at least the five seconds moved.
  await expect(page.getByTestId('clock')).toHaveText(/^14\.03\.2026 12:3\d:\d\d$/);
  await expect.poll(async () => (await shown()) >= '14.03.2026 12:30:05').toBe(true);

  await setVisibility(page, 'hidden');
  // A call the page makes now arrives after a refresh that went out before the document hid.
  await page.evaluate(() => fetch('/invoke/has_config', { method: 'POST', body: '{}' }));
  const hidden = await refreshes();
  await page.clock.runFor(20_000);
  expect(await refreshes()).toBe(hidden);
  // Shown again: one refresh at once, then the interval again.
  await setVisibility(page, 'visible');
  await expect.poll(refreshes).toBe(hidden + 1);
  await page.clock.runFor(5_000);
  await expect.poll(refreshes).toBeGreaterThanOrEqual(hidden + 2);
});

test('a pause lands on its time though the running clock has passed it, and the clock then moves with the test only', async ({
  page,
  harness,
}) => {
  await installClock(page, '2026-03-14T12:30');
  await harness.open(page, 'timer.html');
  const now = () => page.evaluate(() => Date.now());
  // Carried a minute on, as a busy machine carries a running clock between two calls: a pause at 12:30:30 is
  // now in the clock's past.
  await page.clock.runFor(60_000);
  const at = istanbulTime('2026-03-14T12:30:30');
  expect(await now()).toBeGreaterThan(at.getTime());
  await pauseClock(page, at);
  expect(await now()).toBe(at.getTime());
  await page.clock.runFor(1_000);
  expect(await now()).toBe(at.getTime() + 1_000);

  // Without a time, the clock stops where it stands.
  await page.clock.resume();
  const before = await now();
  await pauseClock(page);
  const stopped = await now();
  expect(stopped).toBeGreaterThanOrEqual(before);
  await page.clock.runFor(500);
  expect(await now()).toBe(stopped + 500);
});

test('the recorders keep sounds, speech and print calls', async ({ context, page, harness }) => {
  await installRecorders(context);
  await harness.open(page);
  await page.evaluate(() => {
    const audio = new AudioContext();
    const o = audio.createOscillator();
    o.type = 'triangle';
    o.frequency.value = 880;
    o.connect(audio.destination);
    o.start();
    o.stop();
    const u = new SpeechSynthesisUtterance('Sipariş 42 hazır');
    u.lang = 'tr-TR';
    speechSynthesis.speak(u);
    window.print();
  });
  expect(await pageRecords(page)).toEqual({
    oscillators: [{ type: 'triangle', frequency: 880 }],
    utterances: [{ text: 'Sipariş 42 hazır', lang: 'tr-TR', rate: 1 }],
    prints: 1,
  });
});

test('the touch-target check names every control under 44 × 44 px', async ({ page, harness }) => {
  await harness.open(page);
  // Sized through the style object, which the page policy allows (style attributes it refuses).
  await page.evaluate(() => {
    const region = (id: string, sizes: [string, number, number][]) => {
      const div = document.createElement('div');
      div.id = id;
      for (const [name, w, h] of sizes) {
        const b = document.createElement('button');
        b.textContent = name;
        Object.assign(b.style, { width: `${w}px`, height: `${h}px`, padding: '0', minHeight: '0' });
        div.append(b);
      }
      document.body.append(div);
    };
    region('genis', [['Öde', 72, 64], ['İptal', 44, 44]]);
    region('dar', [['Öde', 72, 64], ['x', 20, 20], ['Sil', 60, 40]]);
  });
  await expectTouchTargets(page.locator('#genis'));
  const failure = await expectTouchTargets(page.locator('#dar')).then(
    () => '',
    (err: Error) => err.message,
  );
  expect(failure).toMatch(/x \(20×20\)[\s\S]*Sil \(60×40\)/);
  expect(failure).not.toContain('Öde');
});
