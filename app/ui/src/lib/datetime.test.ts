import { afterEach, describe, expect, it } from 'vitest';
import {
  addDays,
  dayKeyOf,
  daysBetween,
  formatClock,
  formatDateTime,
  formatDateTimeSeconds,
  formatDayKey,
  instantOfWallInput,
  wallInputOf,
} from './datetime';
import { DEFAULT_TIMEZONE, setTenantZone, tenantZone } from './tenant-zone.svelte';

afterEach(() => setTenantZone(DEFAULT_TIMEZONE));

describe("times on the tenant's clock", () => {
  // 21:30 UTC on 14 December: still the 14th in London and New York, already the 15th in Istanbul.
  const evening = '2026-12-14T21:30:00+00:00';

  it.each([
    ['Europe/Istanbul', '15.12.2026 00:30', '2026-12-15'],
    ['Europe/London', '14.12.2026 21:30', '2026-12-14'],
    ['America/New_York', '14.12.2026 16:30', '2026-12-14'],
    ['Asia/Kathmandu', '15.12.2026 03:15', '2026-12-15'],
  ])('%s', (zone, shown, day) => {
    setTenantZone(zone);
    expect(formatDateTime(evening)).toBe(shown);
    expect(formatClock(evening)).toBe(shown.slice(11));
    expect(dayKeyOf(evening)).toBe(day);
  });

  it('does not follow the zone the browser runs in', () => {
    // The suite runs in another zone than the tenant's (vite.config.ts): Istanbul is what shows.
    expect(Intl.DateTimeFormat().resolvedOptions().timeZone).not.toBe(tenantZone());
    expect(formatDateTime('2026-03-13T21:05:00Z')).toBe('14.03.2026 00:05');
    expect(formatDateTimeSeconds(new Date('2026-03-13T21:05:09Z'))).toBe('14.03.2026 00:05:09');
  });

  it('keeps what does not read', () => {
    expect(formatDateTime('')).toBe('-');
    expect(formatDateTime(null)).toBe('-');
    expect(formatDateTime('dün')).toBe('dün');
    expect(formatClock('dün')).toBe('--:--');
    expect(formatClock(undefined, '—')).toBe('—');
    expect(dayKeyOf('dün')).toBeNull();
  });

  it('a zone the browser does not know leaves the zone as it was', () => {
    setTenantZone('Mars/Olympus');
    expect(tenantZone()).toBe(DEFAULT_TIMEZONE);
    setTenantZone('Turkey');
    expect(formatClock('2026-03-13T21:05:00Z')).toBe('00:05');
  });
});

describe('day keys', () => {
  it.each([
    ['2026-03-01', -1, '2026-02-28'],
    ['2024-03-01', -1, '2024-02-29'],
    ['2025-12-31', 1, '2026-01-01'],
    ['2026-03-14', -6, '2026-03-08'],
  ])('%s %+d', (key, days, shifted) => {
    expect(addDays(key, days)).toBe(shifted);
  });

  it('counts calendar days and shows the Turkish form', () => {
    expect(daysBetween('2025-12-13', '2026-03-14')).toBe(91);
    // Across the clock change of a zone that has one: still whole days.
    expect(daysBetween('2026-03-28', '2026-03-30')).toBe(2);
    expect(daysBetween('2026-03-15', '2026-03-14')).toBe(-1);
    expect(daysBetween('dün', '2026-03-14')).toBeNaN();
    expect(formatDayKey('2026-03-14')).toBe('14.03.2026');
    expect(formatDayKey('2026-02-30')).toBe('2026-02-30');
  });
});

describe('a date-and-time field on the tenant’s clock', () => {
  it('sends what the tenant’s clock shows, as UTC', () => {
    expect(instantOfWallInput('2026-01-05T08:07')?.toISOString()).toBe('2026-01-05T05:07:00.000Z');
    expect(wallInputOf('2026-01-05T05:07:00+00:00')).toBe('2026-01-05T08:07');
    expect(instantOfWallInput('')).toBeNull();
    expect(instantOfWallInput('2026-02-30T10:00')).toBeNull();
    expect(instantOfWallInput('2026-01-05T24:00')).toBeNull();
    expect(wallInputOf(null)).toBe('');
  });

  it.each([
    // Berlin sets its clocks forward at 01:00 UTC on 29 March 2026 and back at 01:00 UTC on 25 October.
    ['before the change', '2026-03-29T01:30', '2026-03-29T00:30:00.000Z'],
    ['a time the clock skips', '2026-03-29T02:30', '2026-03-29T01:30:00.000Z'],
    ['after the change', '2026-03-29T03:30', '2026-03-29T01:30:00.000Z'],
    ['a time shown twice: the earlier', '2026-10-25T02:30', '2026-10-25T00:30:00.000Z'],
    ['after the time shown twice', '2026-10-25T03:30', '2026-10-25T02:30:00.000Z'],
  ])('Berlin, %s', (_what, local, utc) => {
    expect(instantOfWallInput(local, 'Europe/Berlin')?.toISOString()).toBe(utc);
  });
});
