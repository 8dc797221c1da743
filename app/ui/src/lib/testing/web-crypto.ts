// The webview, and Node.js from 19 on, have Web Crypto as the global `crypto`; Node.js 18 (Debian 12's) has it
// only as node:crypto's `webcrypto`. The unit tests run on Node.js, so they get the same global either way.
import { webcrypto } from 'node:crypto';

if (globalThis.crypto === undefined) {
  Object.defineProperty(globalThis, 'crypto', { value: webcrypto, configurable: true });
}
