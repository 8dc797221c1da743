interface CacheEntry {
  promise: Promise<unknown>;
  expiresAt: number;
}

const entries = new Map<string, CacheEntry>();

export const DEFAULT_CACHE_MS = 2000;

/**
 * Shares one call among the components that ask for the same answer within `ttlMs`, pending or settled.
 * A failure is never served from the cache: the rejected entry is dropped so the next caller asks again.
 */
export function cachedCall<T>(key: string, producer: () => Promise<T>, ttlMs: number = DEFAULT_CACHE_MS): Promise<T> {
  const now = Date.now();
  const hit = entries.get(key);
  if (hit && hit.expiresAt > now) return hit.promise as Promise<T>;

  let promise: Promise<T>;
  try {
    promise = producer();
  } catch (err) {
    promise = Promise.reject(err);
  }
  entries.set(key, { promise, expiresAt: now + ttlMs });
  promise.catch(() => {
    if (entries.get(key)?.promise === promise) entries.delete(key);
  });
  return promise;
}

/** Forgets every cached answer (tests start from an empty cache). */
export function clearCachedCalls(): void {
  entries.clear();
}

/** Forgets one cached answer, so that the next caller asks again (after a write that changed it). */
export function forgetCachedCall(key: string): void {
  entries.delete(key);
}
