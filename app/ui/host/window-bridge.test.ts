import { readFileSync } from 'node:fs';
import { runInNewContext } from 'node:vm';
import { describe, expect, it } from 'vitest';
import type { PageHost } from '../src/lib/host/types';

const SOURCE = readFileSync(new URL('./window-bridge.js', import.meta.url), 'utf8');

type Reply = (message: string) => Promise<unknown>;

/** Runs the user script in a fresh window with a script-message handler answering through `reply`. */
function loadBridge(reply?: Reply, key = 'c0ffee', cloud = '') {
  const posted: string[] = [];
  const window: Record<string, unknown> = {};
  if (reply) {
    window.webkit = {
      messageHandlers: {
        morvika: {
          postMessage: (message: string) => {
            posted.push(message);
            return reply(message);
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
    encodeURIComponent,
    console: { error: (e: unknown) => errors.push(e) },
  });
  const page = window.__MORVIKA__ as PageHost & { __emit(event: string, payload: unknown): void };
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

  it('posts the command, its arguments and the launch key, and answers the value', async () => {
    const { page, posted } = loadBridge(async () => '{"ok":true,"value":{"z":1,"a":[2]}}');
    const value = await page.invoke('pos_get_session', { sessionId: 4 });
    expect(JSON.parse(posted[0])).toEqual({ cmd: 'pos_get_session', args: { sessionId: 4 }, key: 'c0ffee' });
    expect(Object.keys(value as object)).toEqual(['z', 'a']);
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
    [async () => Promise.reject(new Error('handler gone')), 'handler gone'],
  ])('rejects with the error text (%#)', async (reply, text) => {
    const { page } = loadBridge(reply as Reply);
    await expect(page.invoke('pos_day_open', {})).rejects.toBe(text);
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
