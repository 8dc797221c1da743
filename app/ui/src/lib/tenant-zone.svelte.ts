// The tenant's time zone as the system answers it (`pos_tenant_clock`). Every business date and every time a
// page shows is read in it, never in the browser's own zone: a till whose clock is left on UTC shows what one
// set to the tenant's zone shows. Held as state, so that a time already on the screen is drawn again when the
// zone arrives or changes.

export const DEFAULT_TIMEZONE = 'Europe/Istanbul';

const zone = $state({ name: DEFAULT_TIMEZONE });

export function tenantZone(): string {
  return zone.name;
}

/** Whether the browser knows the zone by this name. */
export function isKnownZone(name: string): boolean {
  try {
    new Intl.DateTimeFormat('en-US', { timeZone: name });
    return true;
  } catch {
    return false;
  }
}

/** Takes the zone the system named; a name the browser does not know leaves the zone as it was. */
export function setTenantZone(name: unknown): void {
  if (typeof name !== 'string' || name === '' || name === zone.name || !isKnownZone(name)) return;
  zone.name = name;
}
