import { get } from 'svelte/store';
import { beforeEach, describe, expect, it } from 'vitest';
import { deferred, installFakeHost, type FakeHost } from '$lib/testing/fake-host';
import { capabilitiesStore, dayStore, loadCapabilities, loadSettings, refreshDay, settingsStore } from './sources';

const day = { id: 3, z_no: 7, opened_at: '2026-03-14T06:00:00.000000+00:00', opening_float: 500 };

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  dayStore.set({ current: null, loaded: false, error: null });
});

describe('refreshDay', () => {
  it('shares one read among callers and reads afresh after it', async () => {
    const answer = deferred();
    host.on('pos_day_current', () => answer.promise);
    const a = refreshDay();
    const b = refreshDay();
    answer.resolve(day);
    expect(await a).toEqual(day);
    expect(await b).toEqual(day);
    expect(host.callsOf('pos_day_current')).toHaveLength(1);
    await refreshDay();
    expect(host.callsOf('pos_day_current')).toHaveLength(2);
  });

  it('keeps the day it had when a read fails, with the friendly sentence', async () => {
    host.on('pos_day_current', () => day);
    await refreshDay();
    host.on('pos_day_current', () => {
      throw 'database is locked';
    });
    expect(await refreshDay()).toEqual(day);
    expect(get(dayStore)).toMatchObject({ current: day, loaded: true });
    expect(get(dayStore).error).toMatch(/^Yerel veritabanı hatası/);
  });
});

describe('settings and capabilities', () => {
  it('a failed settings read leaves none, so blind count and the threshold are off', async () => {
    host.on('pos_get_settings', () => ({ blind_count: true, cash_variance_threshold: 50 }));
    await loadSettings();
    expect(get(settingsStore).value).toMatchObject({ blind_count: true });
    host.on('pos_get_settings', () => {
      throw 'sqlite: disk I/O error';
    });
    expect(await loadSettings()).toBeNull();
    expect(get(settingsStore).value).toBeNull();
  });

  it('capabilities stay as they were when the read fails', async () => {
    host.on('pos_get_capabilities', () => ({ cap_reports: false, cap_stock: true }));
    await loadCapabilities();
    expect(get(capabilitiesStore)).toMatchObject({ cap_reports: false, cap_stock: true, loaded: true });
    host.on('pos_get_capabilities', () => {
      throw 'database is locked';
    });
    await loadCapabilities();
    expect(get(capabilitiesStore).cap_reports).toBe(false);
  });
});
