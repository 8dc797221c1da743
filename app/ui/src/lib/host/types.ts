/**
 * The one object through which the page reaches the system. The host provides it: the application window
 * injects it as `window.__MORVIKA__` before any page script runs; the test bridge needs no injection,
 * because the page falls back to HTTP calls against the server it was loaded from.
 */
export interface PageHost {
  /**
   * Runs a command by name with one object of camelCase arguments. Resolves with the command's JSON
   * answer (null when it answers nothing); rejects with the command's error text.
   */
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  /** Calls `cb` with the payload of every event of that name until `unlisten` with the same pair. */
  listen(event: string, cb: EventCallback): void;
  unlisten(event: string, cb: EventCallback): void;
  /** Address under which the page may load a local file (product images). */
  convertFileSrc(path: string): string;
  /**
   * The cloud address the program was started with in place of the interface's built-in one (a loopback
   * address, for trying the program against a local stand-in), or null. A host without it has none.
   */
  cloudServer?(): Promise<string | null>;
}

export type EventCallback = (payload: unknown) => void;

/** The answer envelope that both hosts' transports carry. */
export type Envelope = { ok: true; value?: unknown } | { ok: false; error: string };

declare global {
  // eslint-disable-next-line no-var
  var __MORVIKA__: PageHost | undefined;
}
