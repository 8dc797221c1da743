// The table map's silent refresh on a busy floor, in Chromium against the test bridge (the real dispatcher
// and store): 120 tables in 6 zones, 60 of them with an open check. Per round, the map's refresh from its
// timer's call to the painted grid, against the same three calls (sync, tables, reservations) made bare from
// the page and followed by the next painted frame; and the time an unchanged answer takes to render (DOM
// update and layout). Prints "ratio table_map_refresh/bare_calls <x>".
//
//   MORVIKA_BRIDGE=<built morvika-bridge> node bench/table-map.mjs   (from app/ui; MORVIKA_CHROMIUM names the
//   browser, default /usr/bin/chromium)
import { spawn } from 'node:child_process';
import { accessSync, constants, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { benchResult, buildBenchPage, launchChromium, serveBuild } from './page.mjs';

const TABLES = 120;
const ZONES = ['Salon', 'Bahçe', 'Teras', 'Çatı', 'İç Avlu', 'Loca'];
const OPEN = 60;

const browserPath = process.env.MORVIKA_CHROMIUM || '/usr/bin/chromium';
const bridgePath = process.env.MORVIKA_BRIDGE;
for (const [what, path] of [
  ['Chromium', browserPath],
  ['the test bridge (MORVIKA_BRIDGE)', bridgePath],
]) {
  try {
    accessSync(path ?? '', constants.X_OK);
  } catch {
    console.log(`table map benchmark skipped: no ${what} at ${path ?? '(unset)'}`);
    process.exit(0);
  }
}

const out = mkdtempSync(join(tmpdir(), 'morvika-map-bench-'));
const home = mkdtempSync(join(tmpdir(), 'morvika-map-bench-home-'));
const BASE = '/bench-map/';

/** The bridge on a loopback port in its own home: paired, its agent paused, its cloud a closed port. */
async function startBridge() {
  const config = join(home, '.config', 'morvika');
  mkdirSync(config, { recursive: true, mode: 0o700 });
  writeFileSync(join(config, 'config.json'), JSON.stringify({ api_base: 'http://127.0.0.1:9', printer: { type: 'dry_run' }, dry_run: true, paused: true }), { mode: 0o600 });
  writeFileSync(join(config, 'device_token.secret'), 'bench-cihaz-anahtari', { mode: 0o600 });
  const env = { ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, '.config'), XDG_DATA_HOME: join(home, '.local', 'share'), XDG_CACHE_HOME: join(home, '.cache') };
  delete env.DBUS_SESSION_BUS_ADDRESS;
  delete env.XDG_RUNTIME_DIR;
  const child = spawn(bridgePath, ['--port', '0'], { env, stdio: ['ignore', 'pipe', 'ignore'] });
  const port = await new Promise((resolve, reject) => {
    createInterface({ input: child.stdout }).on('line', (line) => {
      const m = /^listening on 127\.0\.0\.1:(\d+)$/.exec(line.trim());
      if (m) resolve(Number(m[1]));
    });
    child.once('exit', (code) => reject(new Error(`morvika-bridge ended before listening (code ${code})`)));
  });
  return { url: `http://127.0.0.1:${port}`, stop: () => new Promise((resolve) => (child.once('exit', resolve), child.kill('SIGTERM'))) };
}

async function seed(url, what, body) {
  const res = await fetch(`${url}/test-host/seed/${what}`, { method: 'POST', body: JSON.stringify(body) });
  const envelope = await res.json();
  if (!envelope.ok) throw new Error(`seed ${what}: ${envelope.error}`);
}

let bridge = null;
try {
  await buildBenchPage('table-map', out, BASE);

  bridge = await startBridge();
  await seed(bridge.url, 'settings', { pos_mode: 'masa' });
  await seed(bridge.url, 'day', { opened_at: new Date(Date.now() - 3 * 3_600_000).toISOString() });
  await seed(
    bridge.url,
    'tables',
    Array.from({ length: TABLES }, (_, i) => ({
      id: i + 1,
      table_no: String(i + 1),
      label: i % 3 === 0 ? `Pencere ${i + 1}` : null,
      capacity: 2 + (i % 4) * 2,
      zone: ZONES[i % ZONES.length],
      sort_order: i + 1,
    })),
  );
  await seed(
    bridge.url,
    'checks',
    Array.from({ length: OPEN }, (_, i) => ({ table_id: i * 2 + 1, guests: 2, opened_at: new Date(Date.now() - (10 + i * 3) * 60_000).toISOString() })),
  );

  const { browser, page } = await launchChromium(browserPath);
  // The bench page comes from its build; its calls go to the bridge on the same origin.
  await serveBuild(page, `${bridge.url}${BASE}**`, out, BASE);
  await page.goto(`${bridge.url}${BASE}`);
  const r = await benchResult(page);
  await browser.close();

  const ms = (x) => `${x.toFixed(3)} ms`;
  console.log(`table map refresh: ${r.cards} tables in ${r.zones} zones, ${r.open} with an open check, ${r.rounds} rounds`);
  console.log(`  table_map_refresh (timer to painted grid): median ${ms(r.refreshMedian)}, slowest ${ms(r.refreshMax)}`);
  console.log(`  bare_calls (three calls, then a painted frame): median ${ms(r.bareMedian)}, slowest ${ms(r.bareMax)}`);
  console.log(`  unchanged answer to laid-out grid: median ${ms(r.renderMedian)}, slowest ${ms(r.renderMax)}`);
  console.log(`  unchanged answer rendered ${r.renderMedian < 16 ? 'within' : 'ABOVE'} 16 ms (median)`);
  console.log(`ratio table_map_refresh/bare_calls ${r.ratio.toFixed(3)}`);
} finally {
  await bridge?.stop();
  rmSync(out, { recursive: true, force: true });
  rmSync(home, { recursive: true, force: true });
}
