// A local update feed on 127.0.0.1 for the test bridge's real updater: a signing key made for the run (its
// public half in the form the updater is configured with), a program file for the updater to replace, and a
// feed that offers nothing (204) or the release a test names. Test tooling only.
import { generateKeyPairSync, randomBytes } from 'node:crypto';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export interface OfferedRelease {
  version: string;
  notes?: string | null;
}

export interface UpdateServer {
  url: string;
  /** The bridge's environment that points its updater here. */
  env: Record<string, string>;
  /** What the feed answers from now on: a release, or null for "no update". */
  offer(release: OfferedRelease | null): void;
  /** The paths the updater asked for, in order. */
  requests(): string[];
  close(): Promise<void>;
}

/** The minisign public-key file of an ed25519 key, base64-encoded as the compiled-in configuration holds it. */
function publicKeySetting(): string {
  const { publicKey } = generateKeyPairSync('ed25519');
  const raw = Buffer.from(String(publicKey.export({ format: 'jwk' }).x), 'base64url');
  const keyFile = `untrusted comment: minisign public key\n${Buffer.concat([Buffer.from('Ed'), randomBytes(8), raw]).toString('base64')}\n`;
  return Buffer.from(keyFile).toString('base64');
}

export async function startUpdateServer(): Promise<UpdateServer> {
  let offered: OfferedRelease | null = null;
  const seen: string[] = [];
  const server = createServer((req, res) => {
    seen.push(req.url ?? '');
    if (!offered || !(req.url ?? '').startsWith('/morvika/updates/')) {
      res.writeHead(204).end();
      return;
    }
    const feed = { version: offered.version, notes: offered.notes ?? null, url: `${url}/dosya`, signature: 'imzasiz' };
    res.writeHead(200, { 'content-type': 'application/json' }).end(JSON.stringify(feed));
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const url = `http://127.0.0.1:${(server.address() as { port: number }).port}`;

  const dir = mkdtempSync(join(tmpdir(), 'morvika-update-'));
  const program = join(dir, 'morvika');
  writeFileSync(program, '#!/bin/sh\necho eski\n', { mode: 0o755 });

  return {
    url,
    env: {
      MORVIKA_TEST_UPDATER_ENDPOINT: `${url}/morvika/updates/{{target}}/{{arch}}/{{current_version}}`,
      MORVIKA_TEST_UPDATER_PUBKEY: publicKeySetting(),
      MORVIKA_TEST_UPDATER_PROGRAM: program,
    },
    offer: (release) => void (offered = release),
    requests: () => [...seen],
    async close() {
      await new Promise<void>((resolve) => server.close(() => resolve()));
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
