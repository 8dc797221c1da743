// The desktop's key store for the browser suite: a private dbus-daemon and the stand-in Secret Service
// (morvika-secret-standin, built beside the bridge) on it, so that a test can start the bridge with its
// keyring locked and open it later. Test tooling only.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { bridgeBinary } from './bridge';

export interface KeyStore {
  /** The private bus the bridge is given as its session bus. */
  address: string;
  /** Unlocks the keyring, as the user would at the desktop. */
  unlock(): Promise<void>;
  /** The Secret Service methods called so far, in order: every call answered before this one asks. */
  calls(): Promise<string[]>;
  stop(): Promise<void>;
}

function standinBinary(): string {
  return process.env.MORVIKA_SECRET_STANDIN || join(dirname(bridgeBinary()), 'morvika-secret-standin');
}

/** A child whose standard output is kept line by line; `waitFor` resolves once `line` comes after `after`. */
function watched(child: ChildProcess) {
  const lines: string[] = [];
  const waiters: (() => void)[] = [];
  createInterface({ input: child.stdout! }).on('line', (line) => {
    lines.push(line);
    for (const wake of waiters.splice(0)) wake();
  });
  const ended = new Promise<void>((resolve) => child.once('exit', () => resolve()));
  async function waitFor(test: (line: string) => boolean, after = 0): Promise<string> {
    for (;;) {
      const found = lines.slice(after).find(test);
      if (found !== undefined) return found;
      const next = new Promise<void>((resolve) => waiters.push(resolve));
      const done = await Promise.race([next.then(() => false), ended.then(() => true)]);
      if (done && !lines.slice(after).some(test)) throw new Error(`${child.spawnfile} ended: ${lines.join('\n')}`);
    }
  }
  return { lines, waitFor, ended };
}

/** Starts the bus and the stand-in with its options (`--locked`, `--token TEXT`, `--prompt dismiss`, …). */
export async function startKeyStore(options: string[]): Promise<KeyStore> {
  const dir = mkdtempSync(join(tmpdir(), 'morvika-keystore-'));
  const config = join(dir, 'bus.conf');
  writeFileSync(
    config,
    `<busconfig><type>session</type><listen>unix:path=${join(dir, 'bus')}</listen><auth>EXTERNAL</auth>` +
      '<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>' +
      '<allow own="*"/></policy></busconfig>',
  );
  const daemon = spawn('dbus-daemon', [`--config-file=${config}`, '--nofork', '--print-address'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const bus = watched(daemon);
  const address = await bus.waitFor((line) => line.length > 0);
  const standin = spawn(standinBinary(), options, {
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: address },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const out = watched(standin);
  await out.waitFor((line) => line === 'ready');

  return {
    address,
    async unlock() {
      const seen = out.lines.length;
      standin.kill('SIGUSR1');
      await out.waitFor((line) => line === 'unlocked', seen);
    },
    async calls() {
      // The stand-in writes a mark after every line of the calls it answered before it was asked.
      const seen = out.lines.length;
      standin.kill('SIGHUP');
      await out.waitFor((line) => line === 'mark', seen);
      return out.lines.filter((l) => l.startsWith('call ')).map((l) => l.slice('call '.length));
    },
    async stop() {
      standin.kill('SIGTERM');
      daemon.kill('SIGTERM');
      await Promise.all([out.ended, bus.ended]);
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
