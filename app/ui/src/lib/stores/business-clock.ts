// Today's and yesterday's business dates, the business day the open day files its sales under and the tenant's
// zone, as the system answers them (`pos_tenant_clock`). Pages take their dates from here, never from the
// browser's date: a till whose clock is left on UTC is a day behind the tenant from 21:00 UTC on in Istanbul.
import { get, writable } from 'svelte/store';
import { cachedCall } from '$lib/api/cache';
import { posApi } from '$lib/api/pos';
import { addDays, dayKeyOf, dayKeyParts } from '$lib/datetime';
import { setTenantZone, tenantZone } from '$lib/tenant-zone.svelte';

export interface BusinessClock {
  /** The tenant's IANA time zone. */
  timezone: string;
  /** "YYYY-MM-DD" in that zone. */
  today: string;
  yesterday: string;
  /** The date the open day was opened on (its sales are filed under it), else today. */
  business_day: string;
}

/** "Bugün" and "Dün" as a page offers them: the business day we are in, and the one before it. */
export interface BusinessDates {
  today: string;
  yesterday: string;
}

/**
 * The business day a page means by "Bugün". A day keeps filing its sales under the date it was opened on,
 * past midnight too, so while a day is open "Bugün" is that date: an owner looking at 00:30 during a service
 * opened at 23:30 sees that service, and "Dün" is the day before it. With no day open the system answers the
 * tenant's calendar date as the business day. What truly means the calendar (a reminder's date, whether a day
 * is still open from yesterday) takes `today` instead.
 */
export function businessDates(clock: Pick<BusinessClock, 'today' | 'business_day'>): BusinessDates {
  const today = dayKeyParts(clock.business_day) ? clock.business_day : clock.today;
  return { today, yesterday: addDays(today, -1) };
}

/** The last answer; null until the first. */
export const businessClock = writable<BusinessClock | null>(null);

/** Pages that load together share one read. */
export const CLOCK_CACHE_MS = 1000;

function readable(value: unknown): value is BusinessClock {
  if (!value || typeof value !== 'object') return false;
  const c = value as Record<string, unknown>;
  return (
    typeof c.timezone === 'string' &&
    [c.today, c.yesterday, c.business_day].every((k) => typeof k === 'string' && dayKeyParts(k) !== null)
  );
}

/** Only when the system has never answered: the browser's instant read in the tenant's (or the default) zone. */
function fallbackClock(): BusinessClock {
  const today = dayKeyOf(Date.now()) ?? '1970-01-01';
  return { timezone: tenantZone(), today, yesterday: addDays(today, -1), business_day: today };
}

/**
 * Asks the system for its clock and keeps the answer (and its zone for every time shown). A failed read gives
 * the last answer, and only before any answer the browser's instant in the tenant's zone.
 */
export async function readBusinessClock(): Promise<BusinessClock> {
  try {
    const answer = await cachedCall('pos_tenant_clock', () => posApi.tenantClock<BusinessClock>(), CLOCK_CACHE_MS);
    if (readable(answer)) {
      setTenantZone(answer.timezone);
      const last = get(businessClock);
      if (
        !last ||
        last.timezone !== answer.timezone ||
        last.today !== answer.today ||
        last.business_day !== answer.business_day
      ) {
        businessClock.set(answer);
      }
      return answer;
    }
  } catch {
    // The last answer stands.
  }
  return get(businessClock) ?? fallbackClock();
}
