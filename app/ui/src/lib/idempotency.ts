/** A fresh random key (UUID version 4). */
export function newIdempotencyKey(): string {
  const c = globalThis.crypto;
  if (typeof c?.randomUUID === 'function') return c.randomUUID();
  const bytes = new Uint8Array(16);
  c.getRandomValues(bytes);
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const hex = [...bytes].map((b) => b.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

/** JSON with object members sorted, so that equal content gives equal text whatever the member order. */
export function canonicalJson(value: unknown): string {
  return JSON.stringify(value, (_key, v: unknown) => {
    if (v === null || typeof v !== 'object' || Array.isArray(v)) return v;
    const sorted: Record<string, unknown> = {};
    for (const k of Object.keys(v as object).sort()) sorted[k] = (v as Record<string, unknown>)[k];
    return sorted;
  });
}

/**
 * Keeps the idempotency key of a write that a form may send again after a failure.
 *
 * A key is bound to the exact content it was drawn for: retrying the unchanged request reuses it (the
 * system answers the first record instead of writing twice), while any edited field draws another key,
 * so the edited request is written rather than answered with the record of the first attempt. Going back
 * to content already tried reuses that content's key. After a success call `settle()`: the next write
 * from the same form is a new one.
 */
export class IdempotencyKeeper {
  #keys = new Map<string, string>();
  readonly #draw: () => string;

  constructor(draw: () => string = newIdempotencyKey) {
    this.#draw = draw;
  }

  /** The key for a request carrying exactly `content` (every field the command receives but the key). */
  keyFor(content: unknown): string {
    const signature = canonicalJson(content);
    let key = this.#keys.get(signature);
    if (key === undefined) {
      key = this.#draw();
      this.#keys.set(signature, key);
    }
    return key;
  }

  /** The write went through: forget every held key. */
  settle(): void {
    this.#keys.clear();
  }
}
