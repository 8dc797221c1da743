import type { EventCallback, PageHost } from '$lib/host/types';

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

type Handler = (args: Record<string, unknown>) => unknown;

/**
 * A page object for tests: records every call and answers from per-command handlers. A handler that throws
 * makes the call reject with what it threw, like a command error; a command without a handler answers null.
 */
export class FakeHost implements PageHost {
  calls: Call[] = [];
  handlers = new Map<string, Handler>();
  listeners = new Map<string, Set<EventCallback>>();

  on(cmd: string, handler: Handler): this {
    this.handlers.set(cmd, handler);
    return this;
  }

  callsOf(cmd: string): Call[] {
    return this.calls.filter((c) => c.cmd === cmd);
  }

  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ cmd, args });
    const handler = this.handlers.get(cmd);
    try {
      return Promise.resolve(handler ? handler(args) : null);
    } catch (err) {
      return Promise.reject(err);
    }
  }

  listen(event: string, cb: EventCallback): void {
    if (!this.listeners.has(event)) this.listeners.set(event, new Set());
    this.listeners.get(event)!.add(cb);
  }

  unlisten(event: string, cb: EventCallback): void {
    this.listeners.get(event)?.delete(cb);
  }

  convertFileSrc(path: string): string {
    return `fake://${path}`;
  }

  emit(event: string, payload: unknown): void {
    for (const cb of this.listeners.get(event) ?? []) cb(payload);
  }
}

/** Installs a fresh fake as the injected page object. */
export function installFakeHost(): FakeHost {
  const host = new FakeHost();
  globalThis.__MORVIKA__ = host;
  return host;
}

/** A promise whose settling the test controls. */
export function deferred<T = unknown>() {
  let resolve!: (value: T) => void;
  let reject!: (err: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
