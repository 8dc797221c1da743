import { createHttpHost } from './http';
import type { EventCallback, PageHost } from './types';

export type { EventCallback, PageHost } from './types';

export const NO_HOST_ERROR = 'Uygulama köprüsü bulunamadı — uygulamayı yeniden başlatın.';

let httpHost: PageHost | null = null;

const missingHost: PageHost = {
  invoke: () => Promise.reject(NO_HOST_ERROR),
  listen: () => {},
  unlisten: () => {},
  convertFileSrc: (path) => path,
};

/**
 * The page object in force: the one the window injected, else (a page served over HTTP by the test
 * bridge) calls to the server the page came from. Resolved on every use, so a host injected after this
 * module loaded is still found.
 */
export function host(): PageHost {
  const injected = globalThis.__MORVIKA__;
  if (injected) return injected;
  const loc = globalThis.location;
  if (loc && (loc.protocol === 'http:' || loc.protocol === 'https:')) {
    httpHost ??= createHttpHost(loc.origin);
    return httpHost;
  }
  return missingHost;
}

export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return host().invoke(cmd, args) as Promise<T>;
  } catch (err) {
    return Promise.reject(err);
  }
}

/** Subscribes to an event of the system; returns the function that ends the subscription. */
export function listen<T = unknown>(event: string, cb: (payload: T) => void): () => void {
  const target = host();
  const callback = cb as EventCallback;
  target.listen(event, callback);
  let active = true;
  return () => {
    if (!active) return;
    active = false;
    target.unlisten(event, callback);
  };
}

/** Whether a host serves this page; without one (a plain browser) local files cannot be read. */
export function hasPageHost(): boolean {
  return host() !== missingHost;
}

export function convertFileSrc(path: string): string {
  return host().convertFileSrc(path);
}
