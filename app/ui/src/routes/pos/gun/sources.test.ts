import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { cachedCall, clearCachedCalls } from '$lib/api/cache';
import { posApi } from '$lib/api/pos';
import { stopDayRetry } from '$lib/stores/day';
import { deferred, installFakeHost, type FakeHost } from '$lib/testing/fake-host';
import { dayStore, loadSettings, refreshDay, settingsStore } from './sources';

const day = { id: 3, z_no: 7, opened_at: '2026-03-14T06:00:00.000000+00:00', opening_float: 500 };

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  clearCachedCalls();
  dayStore.set({ current: null, loaded: false, error: null });
});
afterEach(() => stopDayRetry());

describe('refreshDay', () => {
  it('shares one read among callers and reads afresh after it, past an answer the frame just got', async () => {
    const answer = deferred();
    host.on('pos_day_current', () => answer.promise);
    const a = refreshDay();
    const b = refreshDay();
    answer.resolve(day);
    expect(await a).toEqual(day);
    expect(await b).toEqual(day);
    expect(host.callsOf('pos_day_current')).toHaveLength(1);

    // The frame's read a moment earlier is cached; the page still asks the system.
    clearCachedCalls();
    await cachedCall('pos_day_current', () => posApi.dayCurrent());
    host.on('pos_day_current', () => null);
    expect(await refreshDay()).toBeNull();
    expect(host.callsOf('pos_day_current')).toHaveLength(3);
    expect(get(dayStore)).toMatchObject({ current: null, loaded: true });
  });

  it('keeps the day it had when a read fails, with the friendly sentence', async () => {
    host.on('pos_day_current', () => day);
    await refreshDay();
    host.on('pos_day_current', () => {
      throw 'database is locked';
    });
    expect(await refreshDay()).toEqual(day);
    expect(get(dayStore).current).toEqual(day);
    expect(get(dayStore).error).toMatch(/^Yerel veritabanı hatası/);
  });
});

describe('settings', () => {
  it('are read afresh, and a failed read leaves none, so blind count and the threshold are off', async () => {
    host.on('pos_get_settings', () => ({ blind_count: true, cash_variance_threshold: 50 }));
    await loadSettings();
    await loadSettings();
    expect(host.callsOf('pos_get_settings')).toHaveLength(2);
    expect(get(settingsStore).value).toMatchObject({ blind_count: true });
    host.on('pos_get_settings', () => {
      throw 'sqlite: disk I/O error';
    });
    expect(await loadSettings()).toBeNull();
    expect(get(settingsStore).value).toBeNull();
  });
});
