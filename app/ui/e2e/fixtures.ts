// Shared fixtures of the browser suite: a fresh bridge per test, Debian's Chromium on a fresh profile, and a
// page that fails its test on any content-security-policy violation or uncaught page error.
import { test as base, chromium, expect, type BrowserContext, type Page } from '@playwright/test';
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, normalize, sep } from 'node:path';
import { startBridge, type Bridge } from './bridge';
import { HARNESS_BASE, HARNESS_DIR } from './harness-paths';
import { hostOf, type Host } from './host';
import { startKeyStore, type KeyStore } from './key-store';
import { startLoopbackPrinter, type LoopbackPrinter } from './printer';
import { startStandin, type CloudStandin } from './standin';
import { startUpdateServer, type UpdateServer } from './update-server';

export const CHROMIUM_FLAGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

export function chromiumPath(): string {
  return process.env.MORVIKA_CHROMIUM || '/usr/bin/chromium';
}

const CSP_MARK = '[csp-violation]';

/** The version the application is built as (app/config/morvika.json): what the updater asks the feed about. */
const APP_VERSION = (
  JSON.parse(readFileSync(new URL('../../config/morvika.json', import.meta.url), 'utf8')) as { version: string }
).version;

interface Fixtures {
  /** Paired device (configuration and token present); a test can turn it off with test.use. */
  paired: boolean;
  /** Starts the bridge with the cloud stand-in as its cloud address (the `cloud` fixture). */
  pairWithStandin: boolean;
  bridge: Bridge;
  /** The bridge's test host: steering, request log, recording shell, seeds. */
  host: Host;
  /** A network printer on 127.0.0.1 that keeps every job's bytes. */
  printer: LoopbackPrinter;
  /** The cloud stand-in on 127.0.0.1, started for the test. */
  cloud: CloudStandin;
  /** Starts the stand-in on first use, for `cloud` and for a bridge pointed at it. */
  cloudSlot: { get(): Promise<CloudStandin> };
  /** Options of a key store on a private bus (key-store.ts) the bridge keeps its token in; null: none. */
  keyStoreOptions: string[] | null;
  /** The key store of `keyStoreOptions`, started before the bridge. */
  keyStore: KeyStore;
  keyStoreSlot: { get(): Promise<KeyStore> };
  /** Starts the bridge with the real updater against `updates`; a test turns it on with test.use. */
  withUpdateServer: boolean;
  /**
   * Where and when the test stands: the instant the bridge's clock and the browser's clock start at (RFC 3339;
   * null: now), the computer's zone of the bridge and of the browser (Europe/Istanbul unless a test says
   * otherwise) and the browser's locale (tr-TR unless a test says otherwise).
   */
  clockAt: string | null;
  machineTimezone: string;
  browserLocale: string;
  /** A release server on 127.0.0.1 with a test key (needs `withUpdateServer`). */
  updates: UpdateServer;
  updateSlot: { get(): Promise<UpdateServer> };
  context: BrowserContext;
  page: Page;
  /** CSP violations and page errors seen so far; the page fixture fails the test when any remain. */
  pageProblems: string[];
  /** Serves the test harness pages below /e2e-harness/ at the bridge's origin, under the bridge's own policy. */
  harness: { open(page: Page, file?: string): Promise<void> };
}

const MIME: Record<string, string> = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.woff2': 'font/woff2',
  '.svg': 'image/svg+xml',
};

export const test = base.extend<Fixtures>({
  paired: [true, { option: true }],
  pairWithStandin: [false, { option: true }],

  cloudSlot: async ({}, use) => {
    const slot: { started: Promise<CloudStandin> | null } = { started: null };
    await use({ get: () => (slot.started ??= startStandin()) });
    if (slot.started) {
      const exit = await (await slot.started).stop();
      expect(exit, 'morvika-cloud-standin exit after SIGTERM').toEqual({ code: 0, signal: null });
    }
  },

  withUpdateServer: [false, { option: true }],
  clockAt: [null, { option: true }],
  machineTimezone: ['Europe/Istanbul', { option: true }],
  browserLocale: ['tr-TR', { option: true }],

  keyStoreOptions: [null, { option: true }],

  keyStoreSlot: async ({ keyStoreOptions }, use) => {
    const slot: { started: Promise<KeyStore> | null } = { started: null };
    await use({ get: () => (slot.started ??= startKeyStore(keyStoreOptions ?? [])) });
    if (slot.started) await (await slot.started).stop();
  },

  keyStore: async ({ keyStoreOptions, keyStoreSlot }, use) => {
    expect(keyStoreOptions, 'the bridge keeps its token in a key store only with keyStoreOptions').not.toBeNull();
    await use(await keyStoreSlot.get());
  },

  updateSlot: async ({}, use) => {
    const slot: { started: Promise<UpdateServer> | null } = { started: null };
    await use({ get: () => (slot.started ??= startUpdateServer(APP_VERSION)) });
    if (slot.started) await (await slot.started).close();
  },

  updates: async ({ updateSlot, withUpdateServer }, use) => {
    expect(withUpdateServer, 'the bridge uses the release server only with withUpdateServer').toBe(true);
    await use(await updateSlot.get());
  },

  cloud: async ({ cloudSlot }, use) => {
    await use(await cloudSlot.get());
  },

  printer: async ({}, use) => {
    const printer = await startLoopbackPrinter();
    try {
      await use(printer);
    } finally {
      await printer.close();
    }
  },

  host: async ({ bridge }, use) => {
    await use(hostOf(bridge.url));
  },

  bridge: async (
    {
      paired,
      pairWithStandin,
      cloudSlot,
      withUpdateServer,
      updateSlot,
      keyStoreOptions,
      keyStoreSlot,
      clockAt,
      machineTimezone,
    },
    use,
    testInfo,
  ) => {
    const cloudUrl = pairWithStandin ? (await cloudSlot.get()).url : undefined;
    const updater = withUpdateServer ? await updateSlot.get() : undefined;
    const keyStoreBus = keyStoreOptions ? (await keyStoreSlot.get()).address : undefined;
    const bridge = await startBridge({
      paired,
      cloudUrl,
      updater,
      keyStoreBus,
      clock: clockAt ?? undefined,
      machineTimezone,
    });
    try {
      await use(bridge);
    } finally {
      const log = bridge.log();
      const exit = await bridge.stop();
      if (testInfo.status !== testInfo.expectedStatus) {
        await testInfo.attach('bridge-log', { body: log, contentType: 'text/plain' });
      }
      // SIGTERM is the bridge's normal way out: anything but a clean exit is a fault of its own.
      expect(exit, `morvika-bridge exit after SIGTERM; log:\n${log.slice(-4000)}`).toEqual({ code: 0, signal: null });
    }
  },

  // Depends on the bridge so that the browser closes before the bridge stops: a page still fetching a lazy
  // chunk when the test ends would otherwise meet a closed port and report it as a page error.
  context: async ({ bridge, clockAt, machineTimezone, browserLocale }, use) => {
    void bridge;
    const profile = mkdtempSync(join(tmpdir(), 'morvika-chromium-'));
    const context = await chromium.launchPersistentContext(profile, {
      executablePath: chromiumPath(),
      headless: true,
      args: CHROMIUM_FLAGS,
      locale: browserLocale,
      timezoneId: machineTimezone,
      viewport: { width: 1280, height: 800 },
    });
    // Reported through the console, where the page fixture collects it with Chromium's own CSP messages.
    await context.addInitScript((mark) => {
      document.addEventListener('securitypolicyviolation', (e) => {
        console.error(`${mark} ${e.violatedDirective} blocked=${e.blockedURI} sample=${e.sample}`);
      });
    }, CSP_MARK);
    // The browser's clock runs on from the same instant as the bridge's, as on one machine.
    if (clockAt) await context.clock.install({ time: new Date(clockAt) });
    try {
      await use(context);
    } finally {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    }
  },

  pageProblems: async ({}, use) => {
    await use([]);
  },

  page: async ({ context, pageProblems }, use) => {
    const page = context.pages()[0] ?? (await context.newPage());
    page.on('console', (msg) => {
      const text = msg.text();
      if (text.startsWith(CSP_MARK) || /Content[- ]Security[- ]Policy/i.test(text)) pageProblems.push(text);
    });
    // A value thrown or rejected that is not an Error (the commands' error texts are strings) and an error
    // without frames come with an empty stack: then the text itself is what tells.
    page.on('pageerror', (err) =>
      pageProblems.push(`page error: ${err.stack || `${err.name ? `${err.name}: ` : ''}${err.message || '(no message)'}`}`),
    );
    await use(page);
    expect(pageProblems, 'content-security-policy violations and page errors').toEqual([]);
  },

  harness: async ({ bridge }, use) => {
    // The bridge's policy travels with every harness page, exactly as the bridge sends it with index.html.
    const policy = (await fetch(`${bridge.url}/`)).headers.get('content-security-policy');
    expect(policy, 'the bridge sends its content security policy').toBeTruthy();
    const root = normalize(HARNESS_DIR + sep);
    await use({
      async open(page: Page, file = '') {
        await page.route(`${bridge.url}${HARNESS_BASE}**`, async (route) => {
          const path = new URL(route.request().url()).pathname.slice(HARNESS_BASE.length) || 'index.html';
          const file = normalize(join(HARNESS_DIR, decodeURIComponent(path)));
          if (!file.startsWith(root) || !statSync(file, { throwIfNoEntry: false })?.isFile()) {
            await route.fulfill({ status: 404, body: 'not found' });
            return;
          }
          const type = MIME[extname(file)] ?? 'application/octet-stream';
          const headers: Record<string, string> = { 'content-type': type };
          if (type === 'text/html') headers['content-security-policy'] = policy!;
          await route.fulfill({ status: 200, headers, body: readFileSync(file) });
        });
        await page.goto(`${bridge.url}${HARNESS_BASE}${file}`);
      },
    });
  },
});

export { expect };
