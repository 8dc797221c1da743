import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { FakeHost } from '$lib/testing/fake-host';
import { createHttpHost, unwrapEnvelope } from './http';
import { convertFileSrc, host, invoke, listen, NO_HOST_ERROR } from './index';

/** Server-sent events as the test bridge sends them, without a server. */
class FakeEventSource {
  static opened: FakeEventSource[] = [];
  listeners = new Map<string, Set<(e: { data: string }) => void>>();
  closed = false;
  constructor(public url: string) {
    FakeEventSource.opened.push(this);
  }
  addEventListener(type: string, cb: (e: { data: string }) => void) {
    if (!this.listeners.has(type)) this.listeners.set(type, new Set());
    this.listeners.get(type)!.add(cb);
  }
  removeEventListener(type: string, cb: (e: { data: string }) => void) {
    this.listeners.get(type)?.delete(cb);
  }
  close() {
    this.closed = true;
  }
  send(type: string, data: string) {
    for (const cb of this.listeners.get(type) ?? []) cb({ data });
  }
}

function fakeFetch(status: number, body: string) {
  const requests: { url: string; init: RequestInit }[] = [];
  const fetch = async (url: string, init: RequestInit) => {
    requests.push({ url, init });
    return { status, text: async () => body };
  };
  return { fetch, requests };
}

beforeEach(() => {
  FakeEventSource.opened = [];
});

describe('HTTP page object', () => {
  it('posts the arguments to /invoke/<command> and answers the value', async () => {
    const { fetch, requests } = fakeFetch(200, '{"ok":true,"value":[{"id":1}]}');
    const page = createHttpHost('http://127.0.0.1:4123/', { fetch });
    await expect(page.invoke('pos_list_tables', { x: 1 })).resolves.toEqual([{ id: 1 }]);
    expect(requests[0].url).toBe('http://127.0.0.1:4123/invoke/pos_list_tables');
    expect(requests[0].init.method).toBe('POST');
    expect(JSON.parse(String(requests[0].init.body))).toEqual({ x: 1 });
  });

  it.each([
    [200, '{"ok":false,"error":"POS_ERR:WRONG_PIN:yanlış"}', 'POS_ERR:WRONG_PIN:yanlış'],
    [404, '{"ok":false,"error":"command pos_nope not found"}', 'command pos_nope not found'],
    [502, '<html>Bad gateway</html>', 'Sistem yanıtı okunamadı (HTTP 502)'],
    [200, '[1,2]', 'Sistem yanıtı okunamadı (HTTP 200)'],
  ])('HTTP %i %s rejects with %j', async (status, body, text) => {
    const { fetch } = fakeFetch(status, body);
    await expect(createHttpHost('', { fetch }).invoke('pos_staff_login', {})).rejects.toBe(text);
  });

  it('reads an answer without a value as null', () => {
    expect(unwrapEnvelope(200, '{"ok":true}')).toBeNull();
  });

  it('opens one event stream for all events and closes it with the last listener', () => {
    const page = createHttpHost('http://127.0.0.1:4123', { EventSource: FakeEventSource });
    const printed: unknown[] = [];
    const status: unknown[] = [];
    const onPrinted = (p: unknown) => printed.push(p);
    const onStatus = (p: unknown) => status.push(p);
    page.listen('agent:job-printed', onPrinted);
    page.listen('agent:status-changed', onStatus);
    expect(FakeEventSource.opened.map((s) => s.url)).toEqual(['http://127.0.0.1:4123/events']);
    const stream = FakeEventSource.opened[0];

    stream.send('agent:job-printed', '{"id":"j1","duration_ms":40}');
    stream.send('agent:status-changed', 'not json');
    expect(printed).toEqual([{ id: 'j1', duration_ms: 40 }]);
    expect(status).toEqual(['not json']);

    page.unlisten('agent:job-printed', onPrinted);
    stream.send('agent:job-printed', '{"id":"j2"}');
    expect(printed).toHaveLength(1);
    expect(stream.closed).toBe(false);
    page.unlisten('agent:status-changed', onStatus);
    expect(stream.closed).toBe(true);

    page.listen('agent:job-printed', onPrinted);
    expect(FakeEventSource.opened).toHaveLength(2);
  });

  it.each([
    [200, '{"url":"http://127.0.0.1:4100"}', 'http://127.0.0.1:4100'],
    [200, '{"url":null}', null],
    [200, 'bozuk', null],
    [404, 'not found', null],
  ])('reads the cloud address the bridge names (%i %s)', async (status, body, url) => {
    const { fetch, requests } = fakeFetch(status, body);
    const page = createHttpHost('http://127.0.0.1:9/', { fetch, EventSource: FakeEventSource });
    expect(await page.cloudServer!()).toBe(url);
    expect(requests[0].url).toBe('http://127.0.0.1:9/cloud-server');
  });

  it('addresses local files below /asset/', () => {
    expect(createHttpHost('http://127.0.0.1:9').convertFileSrc('/tmp/a b.jpg')).toBe('http://127.0.0.1:9/asset/%2Ftmp%2Fa%20b.jpg');
  });
});

describe('page object resolution', () => {
  const g = globalThis as { location?: unknown; __MORVIKA__?: unknown };

  afterEach(() => {
    delete g.__MORVIKA__;
    delete g.location;
  });

  it('prefers the injected object, found even when injected late', async () => {
    delete g.__MORVIKA__;
    const fake = new FakeHost().on('has_config', () => true);
    g.__MORVIKA__ = fake;
    await expect(invoke('has_config')).resolves.toBe(true);
    const seen: unknown[] = [];
    const stop = listen('menu:image-ready', (p) => seen.push(p));
    fake.emit('menu:image-ready', { id: 3 });
    stop();
    stop();
    fake.emit('menu:image-ready', { id: 4 });
    expect(seen).toEqual([{ id: 3 }]);
    expect(convertFileSrc('/x')).toBe('fake:///x');
  });

  it('falls back to the server the page came from when served over HTTP', () => {
    g.location = { protocol: 'http:', origin: 'http://127.0.0.1:4123' };
    expect(host().convertFileSrc('/x')).toBe('http://127.0.0.1:4123/asset/%2Fx');
  });

  it('rejects every call without any host', async () => {
    g.location = { protocol: 'morvika:', origin: 'null' };
    await expect(invoke('has_config')).rejects.toBe(NO_HOST_ERROR);
  });
});
