// The test bridge as a child process: the real application (setup step, dispatcher, embedded bundle) on a
// loopback port, in a home directory of its own that the test throws away.
import { chmodSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startListening, type Exit } from './listening';

export type Envelope<T = unknown> = { ok: true; value: T } | { ok: false; error: string };

export interface Bridge {
  /** Origin of the bridge, e.g. http://127.0.0.1:40123 */
  url: string;
  home: string;
  /** Calls a command as the page does; rejects with the command's error text. */
  invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T>;
  /** Calls a command and hands back the envelope, for tests that expect a refusal. */
  call<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<Envelope<T>>;
  /** What the bridge wrote to standard error so far (its log). */
  log(): string;
}

export interface BridgeOptions {
  /** Writes a configuration and a device token, so that the interface takes the device as paired. */
  paired: boolean;
  /** The cloud the page pairs with in place of the built-in one (MORVIKA_CLOUD_URL): a loopback address. */
  cloudUrl?: string;
  /** A loopback release server, its key and the file it replaces: the bridge then has the real updater. */
  updater?: { endpoint: string; pubkey: string; program: string };
  /** A private session bus with a key store on it (key-store.ts): a paired device's token is kept there. */
  keyStoreBus?: string;
  /** An RFC 3339 instant the bridge's clock starts at (and runs on from); the real time when absent. */
  clock?: string;
  /** The computer's own time zone (TZ) the bridge runs in; the test runner's when absent. */
  machineTimezone?: string;
}

export function bridgeBinary(): string {
  const path = process.env.MORVIKA_BRIDGE;
  if (!path) throw new Error('MORVIKA_BRIDGE is not set: give the path of the built morvika-bridge');
  return path;
}

/**
 * A paired device: the agent stays paused and its server is a closed loopback port, so nothing leaves the host.
 * The token goes to the fallback file unless the device keeps it in a key store of the test's.
 */
function writePairing(configDir: string, tokenFile: boolean): void {
  mkdirSync(configDir, { recursive: true, mode: 0o700 });
  const config = {
    api_base: 'http://127.0.0.1:9',
    printer: { type: 'dry_run' },
    dry_run: true,
    paused: true,
  };
  const configPath = join(configDir, 'config.json');
  writeFileSync(configPath, JSON.stringify(config), { mode: 0o600 });
  if (!tokenFile) return;
  // An older, plain fallback file: read once and sealed by the application itself on its first load.
  const tokenPath = join(configDir, 'device_token.secret');
  writeFileSync(tokenPath, 'e2e-cihaz-anahtari', { mode: 0o600 });
  chmodSync(tokenPath, 0o600);
}

function bridgeEnv(home: string): NodeJS.ProcessEnv {
  const env: NodeJS.ProcessEnv = { ...process.env };
  // No session bus: the device token is read from the fallback file, never from the user's own keyring.
  delete env.DBUS_SESSION_BUS_ADDRESS;
  delete env.XDG_RUNTIME_DIR;
  return {
    ...env,
    HOME: home,
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_DATA_HOME: join(home, '.local', 'share'),
    XDG_CACHE_HOME: join(home, '.cache'),
    XDG_STATE_HOME: join(home, '.local', 'state'),
  };
}

export interface RunningBridge extends Bridge {
  /** SIGTERM, then the exit: the code, or the signal's name when it died of one. */
  stop(): Promise<Exit>;
}

export async function startBridge(options: BridgeOptions): Promise<RunningBridge> {
  const home = mkdtempSync(join(tmpdir(), 'morvika-e2e-'));
  if (options.paired) writePairing(join(home, '.config', 'morvika'), !options.keyStoreBus);

  const env = bridgeEnv(home);
  if (options.keyStoreBus) env.DBUS_SESSION_BUS_ADDRESS = options.keyStoreBus;
  delete env.MORVIKA_CLOUD_URL;
  if (options.cloudUrl) env.MORVIKA_CLOUD_URL = options.cloudUrl;
  // No update server left over from the environment: the host's updater then finds no update unless the test
  // names one.
  for (const name of Object.keys(env)) {
    if (name.startsWith('MORVIKA_TEST_UPDATER_')) delete env[name];
  }
  if (options.updater) {
    env.MORVIKA_TEST_UPDATER_ENDPOINT = options.updater.endpoint;
    env.MORVIKA_TEST_UPDATER_PUBKEY = options.updater.pubkey;
    env.MORVIKA_TEST_UPDATER_PROGRAM = options.updater.program;
  }
  if (options.machineTimezone) env.TZ = options.machineTimezone;
  const child = await startListening(bridgeBinary(), env, options.clock ? ['--clock', options.clock] : []);
  const port = child.port;
  const url = `http://127.0.0.1:${port}`;

  async function call<T>(cmd: string, args: Record<string, unknown> = {}): Promise<Envelope<T>> {
    const res = await fetch(`${url}/invoke/${cmd}`, { method: 'POST', body: JSON.stringify(args) });
    return (await res.json()) as Envelope<T>;
  }

  return {
    url,
    home,
    call,
    async invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
      const answer = await call<T>(cmd, args);
      if (!answer.ok) throw new Error(`${cmd}: ${answer.error}`);
      return answer.value;
    },
    log: () => child.stderr(),
    async stop() {
      const result = await child.stop();
      rmSync(home, { recursive: true, force: true });
      return result;
    },
  };
}
