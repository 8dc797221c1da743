import type { Envelope, EventCallback, PageHost } from './types';

type FetchLike = (input: string, init: RequestInit) => Promise<{ status: number; text(): Promise<string> }>;

interface EventSourceLike {
  addEventListener(type: string, listener: (e: { data: string }) => void): void;
  removeEventListener(type: string, listener: (e: { data: string }) => void): void;
  close(): void;
}
type EventSourceCtor = new (url: string) => EventSourceLike;

export interface HttpHostDeps {
  fetch?: FetchLike;
  EventSource?: EventSourceCtor;
}

/**
 * Reads the answer envelope: the value, or the command's error text thrown as a string (what the window's
 * host rejects with too). Any other body is a transport failure, never a command result.
 */
export function unwrapEnvelope(status: number, body: string): unknown {
  let envelope: Envelope;
  try {
    envelope = JSON.parse(body) as Envelope;
  } catch {
    throw `Sistem yanıtı okunamadı (HTTP ${status})`;
  }
  if (envelope && typeof envelope === 'object' && envelope.ok === true) {
    return envelope.value === undefined ? null : envelope.value;
  }
  if (envelope && typeof envelope === 'object' && envelope.ok === false) {
    throw String(envelope.error);
  }
  throw `Sistem yanıtı okunamadı (HTTP ${status})`;
}

/**
 * The page object over the test bridge: `POST <base>/invoke/<command>` with the argument object as its JSON
 * body, answered by the envelope; events as server-sent events of `GET <base>/events`, the event name in
 * the `event:` field and the JSON payload in `data:`; local files under `<base>/asset/<encoded path>`; the
 * cloud address the bridge was started with from `GET <base>/cloud-server` ({"url": text or null}).
 */
export function createHttpHost(base: string, deps: HttpHostDeps = {}): PageHost {
  const doFetch: FetchLike = deps.fetch ?? ((input, init) => fetch(input, init));
  const EventSourceImpl = deps.EventSource ?? (globalThis.EventSource as unknown as EventSourceCtor);
  const root = base.replace(/\/+$/, '');

  let source: EventSourceLike | null = null;
  // One DOM listener per event name fans out to the page's callbacks.
  const channels = new Map<string, { callbacks: Set<EventCallback>; relay: (e: { data: string }) => void }>();

  function openSource(): EventSourceLike {
    if (!source) source = new EventSourceImpl(`${root}/events`);
    return source;
  }

  return {
    async invoke(cmd, args) {
      const response = await doFetch(`${root}/invoke/${encodeURIComponent(cmd)}`, {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify(args ?? {}),
      });
      return unwrapEnvelope(response.status, await response.text());
    },

    listen(event, cb) {
      let channel = channels.get(event);
      if (!channel) {
        const callbacks = new Set<EventCallback>();
        const relay = (e: { data: string }) => {
          let payload: unknown;
          try {
            payload = JSON.parse(e.data);
          } catch {
            payload = e.data;
          }
          for (const callback of [...callbacks]) {
            try {
              callback(payload);
            } catch (err) {
              console.error(err);
            }
          }
        };
        channel = { callbacks, relay };
        channels.set(event, channel);
        openSource().addEventListener(event, relay);
      }
      channel.callbacks.add(cb);
    },

    unlisten(event, cb) {
      const channel = channels.get(event);
      if (!channel) return;
      channel.callbacks.delete(cb);
      if (channel.callbacks.size > 0) return;
      channels.delete(event);
      source?.removeEventListener(event, channel.relay);
      if (channels.size === 0 && source) {
        source.close();
        source = null;
      }
    },

    convertFileSrc(path) {
      return `${root}/asset/${encodeURIComponent(path)}`;
    },

    async cloudServer() {
      const response = await doFetch(`${root}/cloud-server`, { method: 'GET' });
      if (response.status !== 200) return null;
      try {
        const { url } = JSON.parse(await response.text()) as { url?: unknown };
        return typeof url === 'string' && url ? url : null;
      } catch {
        return null;
      }
    },
  };
}
