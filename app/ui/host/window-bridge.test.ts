import { readFileSync } from 'node:fs';
import { runInNewContext } from 'node:vm';
import { describe, expect, it } from 'vitest';
import type { PageHost } from '../src/lib/host/types';

const SOURCE = readFileSync(new URL('./window-bridge.js', import.meta.url), 'utf8');

/** What the shell answers a posted message with: the envelope's text, or nothing (no answer at all). */
type Reply = (message: string) => Promise<string | undefined>;

type WindowPage = PageHost & {
  __emit(event: string, payload: unknown): void;
  __answer(page: string, id: number, text: string): void;
};

/**
 * Runs the user script in a fresh window whose script-message handler stands for the shell: each posted message
 * is answered, once `reply` settles, by calling the page object's `__answer` with the message's page and id, as
 * the shell's script does. `post` may make the post itself fail.
 */
function loadBridge(reply?: Reply, key = 'c0ffee', cloud = '', post?: () => Promise<unknown>) {
  const posted: string[] = [];
  const window: Record<string, unknown> = { crypto: globalThis.crypto };
  if (reply) {
    window.webkit = {
      messageHandlers: {
        morvika: {
          postMessage: (message: string) => {
            posted.push(message);
            const { page, id } = JSON.parse(message);
            void reply(message).then((text) => {
              if (text !== undefined) (window.__MORVIKA__ as WindowPage).__answer(page, id, text);
            });
            return post ? post() : Promise.resolve(undefined);
          },
        },
      },
    };
  }
  const errors: unknown[] = [];
  runInNewContext(SOURCE.replace('__MORVIKA_INVOKE_KEY__', key).replace('__MORVIKA_CLOUD_SERVER__', cloud), {
    window,
    Promise,
    JSON,
    Map,
    Set,
    Array,
    Object,
    String,
    Uint32Array,
    encodeURIComponent,
    console: { error: (e: unknown) => errors.push(e) },
  });
  const page = window.__MORVIKA__ as WindowPage;
  return { page, posted, errors, window };
}

describe('window bridge', () => {
  it('holds the key placeholder exactly once, for the shell to replace', () => {
    expect(SOURCE.split('__MORVIKA_INVOKE_KEY__')).toHaveLength(2);
  });

  it('holds the cloud address placeholder exactly once', () => {
    expect(SOURCE.split('__MORVIKA_CLOUD_SERVER__')).toHaveLength(2);
  });

  it.each([
    ['', null],
    ['http://127.0.0.1:4100', 'http://127.0.0.1:4100'],
  ])('names the cloud address the shell put in (%j)', async (cloud, expected) => {
    const { page } = loadBridge(undefined, 'c0ffee', cloud);
    expect(await page.cloudServer!()).toBe(expected);
  });

  it('posts the command, its arguments, the launch key, its page and a call id, and answers the value', async () => {
    const { page, posted } = loadBridge(async () => '{"ok":true,"value":{"z":1,"a":[2]}}');
    const value = await page.invoke('pos_get_session', { sessionId: 4 });
    const message = JSON.parse(posted[0]);
    expect(message).toEqual({ cmd: 'pos_get_session', args: { sessionId: 4 }, key: 'c0ffee', page: message.page, id: 1 });
    expect(message.page).toMatch(/^[0-9a-f]{32}$/);
    expect(Object.keys(value as object)).toEqual(['z', 'a']);
  });

  it('settles each call with the answer of its own id, in whatever order the answers come', async () => {
    const answers: Array<() => void> = [];
    const { page, posted } = loadBridge(
      (message) =>
        new Promise((resolve) => {
          const { args } = JSON.parse(message);
          answers.push(() => resolve(JSON.stringify({ ok: true, value: args.n })));
        }),
    );
    const calls = [1, 2, 3].map((n) => page.invoke('pos_get_session', { n }));
    expect(posted.map((m) => JSON.parse(m).id)).toEqual([1, 2, 3]);
    answers[2]();
    answers[0]();
    answers[1]();
    expect(await Promise.all(calls)).toEqual([1, 2, 3]);
  });

  it('ignores answers for another page, for no call of its own and for a call already answered', async () => {
    const { page, posted } = loadBridge(async () => undefined);
    const other = loadBridge(async () => undefined);
    const settled: unknown[] = [];
    void page.invoke('has_config', {}).then((v) => settled.push(v));
    await Promise.resolve();
    const { page: token, id } = JSON.parse(posted[0]);
    void other.page.invoke('has_config', {});
    const otherToken = JSON.parse(other.posted[0]).page;
    expect(otherToken).not.toBe(token);

    page.__answer(otherToken, id, '{"ok":true,"value":"başka sayfa"}');
    page.__answer(token, id + 1, '{"ok":true,"value":"başka çağrı"}');
    await new Promise((r) => setTimeout(r, 0));
    expect(settled).toEqual([]);

    page.__answer(token, id, '{"ok":true,"value":"kendi"}');
    page.__answer(token, id, '{"ok":true,"value":"ikinci"}');
    await new Promise((r) => setTimeout(r, 0));
    expect(settled).toEqual(['kendi']);
  });

  it.each([
    ['{"ok":true}', null],
    ['{"ok":true,"value":null}', null],
    ['{"ok":true,"value":false}', false],
  ])('answers %s with %j', async (reply, value) => {
    const { page } = loadBridge(async () => reply);
    await expect(page.invoke('pos_staff_lock', {})).resolves.toBe(value);
  });

  it.each([
    [async () => '{"ok":false,"error":"POS_ERR:DAY_CLOSED:Gün kapalı"}', 'POS_ERR:DAY_CLOSED:Gün kapalı'],
    [async () => 'not json', 'Sistem yanıtı okunamadı'],
    [async () => '{"value":1}', 'Sistem yanıtı okunamadı'],
  ])('rejects with the error text (%#)', async (reply, text) => {
    const { page } = loadBridge(reply as Reply);
    await expect(page.invoke('pos_day_open', {})).rejects.toBe(text);
  });

  it('rejects a call whose post fails, and one whose arguments cannot be written', async () => {
    const failing = loadBridge(async () => undefined, 'c0ffee', '', () => Promise.reject(new Error('handler gone')));
    await expect(failing.page.invoke('pos_day_open', {})).rejects.toBe('handler gone');

    const { page, posted } = loadBridge(async () => '{"ok":true}');
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    await expect(page.invoke('pos_day_open', cyclic)).rejects.toMatch(/cyclic|circular/i);
    expect(posted).toEqual([]);
  });

  it('rejects every call when the shell registered no handler', async () => {
    const { page } = loadBridge();
    await expect(page.invoke('has_config', {})).rejects.toMatch(/^Uygulama köprüsü bulunamadı/);
  });

  it('sends an empty object for missing arguments', async () => {
    const { page, posted } = loadBridge(async () => '{"ok":true,"value":true}');
    await page.invoke('has_config', undefined as unknown as Record<string, unknown>);
    expect(JSON.parse(posted[0]).args).toEqual({});
  });

  it('delivers events to their listeners until they stop listening', () => {
    const { page, errors } = loadBridge(async () => '{"ok":true}');
    const seen: unknown[] = [];
    const cb = (p: unknown) => seen.push(p);
    page.listen('agent:job-printed', cb);
    page.listen('agent:job-failed', () => {
      throw new Error('listener bug');
    });
    page.__emit('agent:job-printed', { id: 'j1', duration_ms: 12 });
    page.__emit('agent:job-failed', { id: 'j2', error: 'x' });
    page.__emit('menu:image-ready', {});
    page.unlisten('agent:job-printed', cb);
    page.__emit('agent:job-printed', { id: 'j3' });
    expect(seen).toEqual([{ id: 'j1', duration_ms: 12 }]);
    expect(errors).toHaveLength(1);
  });

  it('is fixed once installed', () => {
    const { page, window } = loadBridge(async () => '{"ok":true}');
    expect(Object.isFrozen(page)).toBe(true);
    expect(() => {
      'use strict';
      window.__MORVIKA__ = {};
    }).toThrow();
    expect(page.convertFileSrc('/home/k/.cache/urun-gorsel/a b.jpg')).toBe(
      'asset://localhost/%2Fhome%2Fk%2F.cache%2Furun-gorsel%2Fa%20b.jpg',
    );
  });
});
