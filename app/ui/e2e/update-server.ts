// A release server on 127.0.0.1 for the self-update: the feed the updater asks for and the release file it
// downloads, signed with a minisign key made for the test. The download is sent without a length and held
// after its first bytes until the test lets it finish, so the page can be seen while it is under way.
import { createHash, generateKeyPairSync, randomBytes, sign, type KeyObject } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export interface Release {
  version: string;
  notes: string;
  bytes: string;
  /** Signs other bytes than the release's, as a tampered file would be. */
  badSignature?: boolean;
}

export interface UpdateServer {
  /** The feed address as the updater is configured with it. */
  endpoint: string;
  /** The public key as the compiled-in configuration carries it. */
  pubkey: string;
  /** The file the updater replaces: the installed program of the test. */
  program: string;
  installed(): string;
  publish(release: Release): void;
  /** Lets a held download finish. */
  releaseDownload(): void;
  close(): Promise<void>;
}

export const INSTALLED = '#!/bin/sh\necho eski\n';

const b64 = (data: Buffer | string) => Buffer.from(data).toString('base64');

class SigningKey {
  private readonly id = randomBytes(8);
  private readonly key: KeyObject;
  readonly publicKeyFile: string;

  constructor() {
    const { publicKey, privateKey } = generateKeyPairSync('ed25519');
    this.key = privateKey;
    const raw = Buffer.from(publicKey.export({ format: 'jwk' }).x!, 'base64url');
    this.publicKeyFile = `untrusted comment: minisign public key\n${b64(Buffer.concat([Buffer.from('Ed'), this.id, raw]))}\n`;
  }

  /** A prehashed minisign signature file of `data`. */
  signatureFile(data: string): string {
    const digest = createHash('blake2b512').update(data).digest();
    const signature = sign(null, digest, this.key);
    const comment = 'timestamp:1767225600\tfile:morvika';
    const global = sign(null, Buffer.concat([signature, Buffer.from(comment)]), this.key);
    return (
      'untrusted comment: signature from minisign secret key\n' +
      `${b64(Buffer.concat([Buffer.from('ED'), this.id, signature]))}\n` +
      `trusted comment: ${comment}\n${b64(global)}\n`
    );
  }
}

export async function startUpdateServer(currentVersion: string): Promise<UpdateServer> {
  const key = new SigningKey();
  const dir = mkdtempSync(join(tmpdir(), 'morvika-update-'));
  const program = join(dir, 'morvika');
  writeFileSync(program, INSTALLED, { mode: 0o755 });

  let release: Release | null = null;
  let letGo: () => void = () => {};
  let gate = new Promise<void>((resolve) => (letGo = resolve));

  const server: Server = createServer((req, res) => {
    const port = (server.address() as AddressInfo).port;
    if (req.url === `/feed/${currentVersion}`) {
      if (!release) {
        res.writeHead(204).end();
        return;
      }
      const signed = release.badSignature ? `${release.bytes}#` : release.bytes;
      res.writeHead(200, { 'content-type': 'application/json' }).end(
        JSON.stringify({
          version: release.version,
          notes: release.notes,
          url: `http://127.0.0.1:${port}/release`,
          signature: b64(key.signatureFile(signed)),
        }),
      );
      return;
    }
    if (req.url === '/release' && release) {
      const bytes = release.bytes;
      // No content length: the page cannot know how far along it is.
      res.writeHead(200, { 'content-type': 'application/octet-stream' });
      res.write(bytes.slice(0, 4));
      void gate.then(() => res.end(bytes.slice(4)));
      return;
    }
    res.writeHead(404).end();
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const port = (server.address() as AddressInfo).port;

  return {
    endpoint: `http://127.0.0.1:${port}/feed/{{current_version}}`,
    pubkey: b64(key.publicKeyFile),
    program,
    installed: () => readFileSync(program, 'utf8'),
    publish(r) {
      release = r;
      gate = new Promise<void>((resolve) => (letGo = resolve));
    },
    releaseDownload: () => letGo(),
    async close() {
      letGo();
      server.closeAllConnections();
      await new Promise<void>((resolve) => server.close(() => resolve()));
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
