/**
 * The device key (the token that pairs the till with its cloud account) as the print agent's status tells
 * it: while the key is stored but cannot be read (a locked keyring, a key store that does not answer), the
 * status is an error whose message starts with DEVICE_KEY_UNREADABLE, followed by ": " and the reason. The
 * till stays paired meanwhile; only what goes to the cloud waits.
 */
export const DEVICE_KEY_UNREADABLE = 'Cihaz anahtarı okunamadı';

/** The reason the key could not be read, or null when the status says nothing of the kind. */
export function deviceKeyProblem(status: unknown): string | null {
  if (!status || typeof status !== 'object') return null;
  const state = (status as { state?: unknown }).state;
  if (!state || typeof state !== 'object') return null;
  const { state: kind, message } = state as { state?: unknown; message?: unknown };
  if (kind !== 'error' || typeof message !== 'string' || !message.startsWith(DEVICE_KEY_UNREADABLE)) return null;
  const reason = message.slice(DEVICE_KEY_UNREADABLE.length).replace(/^:\s*/, '').trim();
  return reason;
}
