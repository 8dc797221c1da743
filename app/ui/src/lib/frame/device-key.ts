/**
 * The device key (the token that pairs the till with its cloud account) as the print agent's status tells
 * it: while the key is stored but cannot be read (a locked keyring, a key store that does not answer), the
 * status is an error whose message starts with DEVICE_KEY_UNREADABLE, followed by ": " and the reason. The
 * till stays paired meanwhile; only what goes to the cloud waits.
 */
export const DEVICE_KEY_UNREADABLE = 'Cihaz anahtarı okunamadı';

/**
 * The start of the message while the stored key was granted for another address than config.json names (a file
 * edited by hand): nothing goes to the cloud until the device is paired again.
 */
export const PAIRING_NEEDED = 'Cihaz yeniden eşleştirilmeli';

/** What keeps the key from the cloud: unreadable for now, or granted for another server; and why. */
export interface DeviceKeyIssue {
  kind: 'unreadable' | 'pairing';
  reason: string;
}

function errorMessage(status: unknown): string | null {
  if (!status || typeof status !== 'object') return null;
  const state = (status as { state?: unknown }).state;
  if (!state || typeof state !== 'object') return null;
  const { state: kind, message } = state as { state?: unknown; message?: unknown };
  return kind === 'error' && typeof message === 'string' ? message : null;
}

function reasonAfter(message: string, start: string): string {
  return message.slice(start.length).replace(/^:\s*/, '').trim();
}

/** The reason the key could not be read, or null when the status says nothing of the kind. */
export function deviceKeyProblem(status: unknown): string | null {
  const message = errorMessage(status);
  if (message === null || !message.startsWith(DEVICE_KEY_UNREADABLE)) return null;
  return reasonAfter(message, DEVICE_KEY_UNREADABLE);
}

/** Either issue of the key the status tells, or null. */
export function deviceKeyIssue(status: unknown): DeviceKeyIssue | null {
  const unreadable = deviceKeyProblem(status);
  if (unreadable !== null) return { kind: 'unreadable', reason: unreadable };
  const message = errorMessage(status);
  if (message === null || !message.startsWith(PAIRING_NEEDED)) return null;
  return { kind: 'pairing', reason: reasonAfter(message, PAIRING_NEEDED) };
}
