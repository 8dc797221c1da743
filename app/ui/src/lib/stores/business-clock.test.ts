import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { clearCachedCalls } from '$lib/api/cache';
import { formatClock } from '$lib/datetime';
import { DEFAULT_TIMEZONE, setTenantZone, tenantZone } from '$lib/tenant-zone.svelte';
import { installFakeHost, type FakeHost } from '$lib/testing/fake-host';
import { businessClock, businessDates, readBusinessClock } from './business-clock';

const answer = {
  timezone: 'America/New_York',
  today: '2026-12-14',
  yesterday: '2026-12-13',
  business_day: '2026-12-13',
};

describe("the system's clock", () => {
  let host: FakeHost;
  beforeEach(() => {
    host = installFakeHost();
    clearCachedCalls();
    businessClock.set(null);
  });
  afterEach(() => setTenantZone(DEFAULT_TIMEZONE));

  it('gives the pages its dates and every time shown its zone', async () => {
    host.on('pos_tenant_clock', () => answer);
    expect(await readBusinessClock()).toEqual(answer);
    expect(get(businessClock)).toEqual(answer);
    expect(tenantZone()).toBe('America/New_York');
    expect(formatClock('2026-12-14T21:30:00Z')).toBe('16:30');
    // Pages that load together share one read.
    await readBusinessClock();
    expect(host.callsOf('pos_tenant_clock')).toHaveLength(1);
  });

  it('keeps its last answer through a failed read', async () => {
    host.on('pos_tenant_clock', () => answer);
    await readBusinessClock();
    clearCachedCalls();
    host.on('pos_tenant_clock', () => {
      throw 'bağlantı yok';
    });
    expect(await readBusinessClock()).toEqual(answer);
  });

  it('takes no malformed answer', async () => {
    host.on('pos_tenant_clock', () => ({ ...answer, today: '14.12.2026' }));
    const clock = await readBusinessClock();
    expect(get(businessClock)).toBeNull();
    expect(tenantZone()).toBe(DEFAULT_TIMEZONE);
    // Before any answer: the browser's instant, read in the tenant's zone.
    expect(clock.timezone).toBe(DEFAULT_TIMEZONE);
    expect(clock.today).toMatch(/^\d{4}-\d{2}-\d{2}$/);
  });
});

describe('"Bugün" and "Dün" of a page', () => {
  // [case, calendar today, business day answered, "Bugün", "Dün"]
  const cases: [string, string, string, string, string][] = [
    ['no day open: the calendar date', '2026-12-15', '2026-12-15', '2026-12-15', '2026-12-14'],
    ['a day opened at 23:30 the evening before, at 00:30', '2026-12-15', '2026-12-14', '2026-12-14', '2026-12-13'],
    ['a day left open for three nights', '2026-12-15', '2026-12-12', '2026-12-12', '2026-12-11'],
    ['a New Year\'s Eve service past midnight', '2027-01-01', '2026-12-31', '2026-12-31', '2026-12-30'],
    ['the first of the month, no day open', '2027-03-01', '2027-03-01', '2027-03-01', '2027-02-28'],
    ['a business day that does not read: the calendar date', '2026-12-15', '14.12.2026', '2026-12-15', '2026-12-14'],
  ];
  it.each(cases)('%s', (_, today, business_day, bugun, dun) => {
    expect(businessDates({ today, business_day })).toEqual({ today: bugun, yesterday: dun });
  });
});
