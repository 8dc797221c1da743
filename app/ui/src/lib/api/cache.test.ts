import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost, type FakeHost } from '$lib/testing/fake-host';
import { cachedCall, clearCachedCalls } from './cache';
import { agentApi, posApi } from './pos';

let host: FakeHost;

beforeEach(() => {
  vi.useFakeTimers();
  host = installFakeHost();
  clearCachedCalls();
});

afterEach(() => {
  vi.useRealTimers();
});

const readSettings = () => cachedCall('pos_get_settings', () => posApi.getSettings());

describe('cachedCall', () => {
  it('shares one pending call between readers within the window', async () => {
    host.on('pos_get_settings', () => ({ pos_mode: 'masa' }));
    const first = readSettings();
    const second = readSettings();
    expect(second).toBe(first);
    await expect(first).resolves.toEqual({ pos_mode: 'masa' });
    vi.advanceTimersByTime(1999);
    await readSettings();
    expect(host.callsOf('pos_get_settings')).toHaveLength(1);
  });

  it('calls again once the window has passed', async () => {
    await readSettings();
    vi.advanceTimersByTime(2000);
    await readSettings();
    expect(host.callsOf('pos_get_settings')).toHaveLength(2);
  });

  it('honours a shorter window', async () => {
    const hasConfig = () => cachedCall('has_config', () => agentApi.hasConfig(), 800);
    await hasConfig();
    vi.advanceTimersByTime(799);
    await hasConfig();
    vi.advanceTimersByTime(1);
    await hasConfig();
    expect(host.callsOf('has_config')).toHaveLength(2);
  });

  it('drops a failed call at once, so the next read reaches the system', async () => {
    let fail = true;
    host.on('pos_get_settings', () => {
      if (fail) throw 'sqlite: database is locked';
      return { pos_mode: 'tezgah' };
    });
    const a = readSettings();
    const b = readSettings();
    await expect(a).rejects.toBe('sqlite: database is locked');
    await expect(b).rejects.toBe('sqlite: database is locked');
    fail = false;
    await expect(readSettings()).resolves.toEqual({ pos_mode: 'tezgah' });
    expect(host.callsOf('pos_get_settings')).toHaveLength(2);
  });

  it('keeps a newer entry when an older failure settles late', async () => {
    let reject!: (e: unknown) => void;
    const slow = cachedCall('k', () => new Promise((_, rej) => (reject = rej)), 10);
    vi.advanceTimersByTime(10);
    const fresh = cachedCall('k', () => Promise.resolve('fresh'), 1000);
    reject('late failure');
    await expect(slow).rejects.toBe('late failure');
    expect(cachedCall('k', () => Promise.resolve('other'))).toBe(fresh);
  });

  it('turns a producer that throws into a rejection', async () => {
    await expect(
      cachedCall('boom', () => {
        throw new Error('no bridge');
      }),
    ).rejects.toThrow('no bridge');
  });
});
