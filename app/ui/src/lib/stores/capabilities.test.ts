import { get } from 'svelte/store';
import { beforeEach, describe, expect, it } from 'vitest';
import { installFakeHost, type FakeHost } from '$lib/testing/fake-host';
import { ALL_CAPABILITIES, capabilitiesStore, loadCapabilities } from './capabilities';

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  capabilitiesStore.set({ ...ALL_CAPABILITIES });
});

describe('device capabilities', () => {
  it('all on until loaded; a load takes the boolean flags, a failed one keeps them; one load at a time', async () => {
    host.on('pos_get_capabilities', () => ({ cap_stock: false, cap_reports: 'evet', cap_discount: false, extra: false }));
    await Promise.all([loadCapabilities(), loadCapabilities()]);
    expect(host.callsOf('pos_get_capabilities')).toHaveLength(1);
    expect(get(capabilitiesStore)).toEqual({ ...ALL_CAPABILITIES, cap_stock: false, cap_discount: false });

    host.on('pos_get_capabilities', () => {
      throw 'komut bulunamadı';
    });
    await loadCapabilities();
    expect(get(capabilitiesStore)).toEqual({ ...ALL_CAPABILITIES, cap_stock: false, cap_discount: false });
  });
});
