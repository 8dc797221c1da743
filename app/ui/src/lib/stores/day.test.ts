import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { clearCachedCalls } from '$lib/api/cache';
import { installFakeHost, type FakeHost } from '$lib/testing/fake-host';
import { DEFAULT_TIMEZONE, setTenantZone } from '$lib/tenant-zone.svelte';
import { dayBadge, dayStore, DAY_RETRY_MS, isYesterdayOpen, loadDay, stopDayRetry, type DaySession } from './day';

const day = (opened_at: string, closed_at: string | null = null): DaySession => ({ id: 4, opened_at, closed_at });
const loaded = (current: DaySession | null) => ({ current, loaded: true, error: null });

describe('day badge', () => {
  afterEach(() => setTenantZone(DEFAULT_TIMEZONE));

  // The tenant in Istanbul (UTC+3), whatever zone the test runs in; today as the system's clock answers it.
  it.each([
    ['opened before midnight, still open after it', day('2026-03-13T20:30:00Z'), '2026-03-14', 'Dün Açık'],
    ['opened and seen the same day', day('2026-03-13T20:30:00Z'), '2026-03-13', 'Açık · 23:30'],
    ['opened just after midnight, seen that day', day('2026-03-13T21:05:00Z'), '2026-03-14', 'Açık · 00:05'],
    ['opened this morning', day('2026-03-14T05:05:00Z'), '2026-03-14', 'Açık · 08:05'],
    ['an unreadable opening time', day('dün akşam'), '2026-03-14', 'Açık · --:--'],
    ['today not known yet', day('2026-03-13T20:30:00Z'), null, 'Açık · 23:30'],
    ['no open day', null, '2026-03-14', 'Kapalı'],
  ])('%s', (_what, current, today, text) => {
    expect(dayBadge(loaded(current), today, true)?.text).toBe(text);
  });

  it("reads the opening time in the tenant's zone, not the browser's", () => {
    setTenantZone('America/New_York');
    // 03:30 UTC on the 14th is 23:30 on the 13th in New York (UTC-4 from 8 March 2026).
    const opened = day('2026-03-14T03:30:00Z');
    expect(dayBadge(loaded(opened), '2026-03-13', true)?.text).toBe('Açık · 23:30');
    expect(dayBadge(loaded(opened), '2026-03-14', true)?.text).toBe('Dün Açık');
  });

  it('links to the day page only with the reports capability, and carries its tooltips', () => {
    const today = '2026-03-14';
    expect(dayBadge(loaded(day('2026-03-13T20:30:00Z')), today, true)).toEqual({
      kind: 'yesterday',
      text: 'Dün Açık',
      title: 'Dünkü gün hâlâ açık — kapatın (gün-sonu kasa mutabakatı için)',
      href: '/pos/gun',
    });
    expect(dayBadge(loaded(day('2026-03-13T21:00:00Z')), today, false)).toMatchObject({
      title: 'Gün açık — açılış 00:00',
      href: '/pos',
    });
    expect(dayBadge(loaded(null), today, true)?.title).toBe('Gün kapalı — satış için günü açın');
    expect(dayBadge({ current: null, loaded: false, error: null }, today, true)).toBeNull();
  });

  it('a closed day is never yesterday open', () => {
    expect(isYesterdayOpen(day('2026-03-13T08:00:00Z', '2026-03-13T22:00:00Z'), '2026-03-14')).toBe(false);
  });
});

describe('loading the day', () => {
  let host: FakeHost;
  beforeEach(() => {
    vi.useFakeTimers();
    host = installFakeHost();
    clearCachedCalls();
    dayStore.set({ current: null, loaded: false, error: null });
  });
  afterEach(() => {
    stopDayRetry();
    vi.useRealTimers();
  });

  it('after a failure tries once more 5 s later, never with two retries pending', async () => {
    let failures = 2;
    host.on('pos_day_current', () => {
      if (failures-- > 0) throw 'POS_ERR:DAY_CLOSED:';
      return day('2026-03-14T05:00:00Z');
    });
    await loadDay();
    clearCachedCalls();
    await loadDay();
    expect(host.callsOf('pos_day_current')).toHaveLength(2);
    expect(get(dayStore)).toMatchObject({ loaded: false, error: 'Gün açık değil. Önce Gün ekranından günü açın.' });

    await vi.advanceTimersByTimeAsync(DAY_RETRY_MS - 1);
    expect(host.callsOf('pos_day_current')).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(host.callsOf('pos_day_current')).toHaveLength(3);
    expect(get(dayStore)).toMatchObject({ loaded: true, error: null, current: { id: 4 } });

    await vi.advanceTimersByTimeAsync(60_000);
    expect(host.callsOf('pos_day_current')).toHaveLength(3);
  });

  it('a success in between cancels the pending retry', async () => {
    let fail = true;
    host.on('pos_day_current', () => {
      if (fail) throw 'bağlantı yok';
      return null;
    });
    await loadDay();
    fail = false;
    clearCachedCalls();
    await loadDay();
    await vi.advanceTimersByTimeAsync(DAY_RETRY_MS * 2);
    expect(host.callsOf('pos_day_current')).toHaveLength(2);
    expect(get(dayStore)).toEqual({ current: null, loaded: true, error: null });
  });
});
