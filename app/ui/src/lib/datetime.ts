// Dates and times as the pages show them: on the tenant's wall clock (tenant-zone.svelte.ts), whatever zone
// the browser or the machine is set to. Business dates are "YYYY-MM-DD" keys; the system answers today's
// (stores/business-clock.ts), a page never takes it from the browser's date.
import { tenantZone } from './tenant-zone.svelte';

export interface WallTime {
  year: number;
  month: number;
  day: number;
  hour: number;
  minute: number;
  second: number;
}

const two = (n: number) => String(n).padStart(2, '0');

const formatters = new Map<string, Intl.DateTimeFormat>();

function partsFormatter(zone: string): Intl.DateTimeFormat {
  let f = formatters.get(zone);
  if (!f) {
    f = new Intl.DateTimeFormat('en-US', {
      timeZone: zone,
      hourCycle: 'h23',
      year: 'numeric',
      month: 'numeric',
      day: 'numeric',
      hour: 'numeric',
      minute: 'numeric',
      second: 'numeric',
    });
    formatters.set(zone, f);
  }
  return f;
}

/** The instant of a stored time (RFC 3339 text, milliseconds or a Date); null when it is none or does not read. */
export function instantOf(timestamp: string | number | Date | null | undefined): Date | null {
  if (timestamp === null || timestamp === undefined || timestamp === '') return null;
  const d = timestamp instanceof Date ? timestamp : new Date(timestamp);
  return Number.isNaN(d.getTime()) ? null : d;
}

/** What the wall clock of `zone` shows at the instant. */
export function wallTime(instant: Date, zone: string = tenantZone()): WallTime {
  const out: WallTime = { year: 0, month: 0, day: 0, hour: 0, minute: 0, second: 0 };
  for (const part of partsFormatter(zone).formatToParts(instant)) {
    if (part.type in out) out[part.type as keyof WallTime] = Number(part.value);
  }
  // Some engines still write midnight as 24 under h23.
  if (out.hour === 24) out.hour = 0;
  return out;
}

/** "dd.mm.yyyy hh:mm" on the tenant's clock; "-" when there is no time, the text itself when it does not read. */
export function formatDateTime(timestamp: string | number | Date | null | undefined): string {
  if (timestamp === null || timestamp === undefined || timestamp === '') return '-';
  const d = instantOf(timestamp);
  if (!d) return String(timestamp);
  const w = wallTime(d);
  return `${two(w.day)}.${two(w.month)}.${w.year} ${two(w.hour)}:${two(w.minute)}`;
}

/** "dd.mm.yyyy hh:mm:ss" on the tenant's clock, for a moment stamped on a picture or a print. */
export function formatDateTimeSeconds(instant: Date): string {
  const w = wallTime(instant);
  return `${two(w.day)}.${two(w.month)}.${w.year} ${two(w.hour)}:${two(w.minute)}:${two(w.second)}`;
}

/** "hh:mm" on the tenant's clock; `fallback` when there is no time or it does not read. */
export function formatClock(timestamp: string | number | Date | null | undefined, fallback = '--:--'): string {
  const d = instantOf(timestamp);
  if (!d) return fallback;
  const w = wallTime(d);
  return `${two(w.hour)}:${two(w.minute)}`;
}

/** The business date "YYYY-MM-DD" of a stored time, in the tenant's zone; null when it does not read. */
export function dayKeyOf(timestamp: string | number | Date | null | undefined, zone: string = tenantZone()): string | null {
  const d = instantOf(timestamp);
  if (!d) return null;
  const w = wallTime(d, zone);
  return `${w.year}-${two(w.month)}-${two(w.day)}`;
}

/** The parts of a day key; null for any other text. */
export function dayKeyParts(key: string): [number, number, number] | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(key);
  if (!m) return null;
  const parts: [number, number, number] = [Number(m[1]), Number(m[2]), Number(m[3])];
  const d = new Date(Date.UTC(parts[0], parts[1] - 1, parts[2]));
  return d.getUTCMonth() === parts[1] - 1 && d.getUTCDate() === parts[2] ? parts : null;
}

/** The key of the calendar day `days` after (or before) the key's. */
export function addDays(key: string, days: number): string {
  const parts = dayKeyParts(key);
  if (!parts) return key;
  const d = new Date(Date.UTC(parts[0], parts[1] - 1, parts[2] + days));
  return `${String(d.getUTCFullYear()).padStart(4, '0')}-${two(d.getUTCMonth() + 1)}-${two(d.getUTCDate())}`;
}

/** Whole calendar days from one key to another (negative when `to` comes first); NaN for a key that does not read. */
export function daysBetween(from: string, to: string): number {
  const a = dayKeyParts(from);
  const b = dayKeyParts(to);
  if (!a || !b) return Number.NaN;
  return Math.round((Date.UTC(b[0], b[1] - 1, b[2]) - Date.UTC(a[0], a[1] - 1, a[2])) / 86_400_000);
}

/** "14.03.2026" for "2026-03-14"; any other text comes back unchanged. */
export function formatDayKey(key: string): string {
  const parts = dayKeyParts(key);
  return parts ? `${two(parts[2])}.${two(parts[1])}.${parts[0]}` : key;
}

/** A stored time as a date-and-time field holds it ("2026-03-14T19:30", tenant's clock); "" when there is none. */
export function wallInputOf(timestamp: string | null | undefined): string {
  const d = instantOf(timestamp);
  if (!d) return '';
  const w = wallTime(d);
  return `${w.year}-${two(w.month)}-${two(w.day)}T${two(w.hour)}:${two(w.minute)}`;
}

/** The zone's offset from UTC at the instant, in milliseconds. */
function offsetAt(ms: number, zone: string): number {
  const whole = Math.floor(ms / 1000) * 1000;
  const w = wallTime(new Date(whole), zone);
  return Date.UTC(w.year, w.month - 1, w.day, w.hour, w.minute, w.second) - whole;
}

/**
 * The instant at which the tenant's clock shows a date-and-time field's value ("2026-03-14T19:30"); null when
 * empty or unreadable. Where the clock shows the time twice (clocks set back) the earlier one; a time the clock
 * skips (clocks set forward) is read with the offset before the skip.
 */
export function instantOfWallInput(local: string, zone: string = tenantZone()): Date | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})$/.exec(local);
  if (!m || !dayKeyParts(`${m[1]}-${m[2]}-${m[3]}`)) return null;
  const hour = Number(m[4]);
  const minute = Number(m[5]);
  if (hour > 23 || minute > 59) return null;
  const asUtc = Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3]), hour, minute);
  // The offset before and after the wall time: the earlier reading first, then the one that holds there.
  const before = offsetAt(asUtc - 86_400_000 / 2, zone);
  const after = offsetAt(asUtc + 86_400_000 / 2, zone);
  for (const offset of before >= after ? [before, after] : [after, before]) {
    const t = asUtc - offset;
    if (offsetAt(t, zone) === offset) return new Date(t);
  }
  return new Date(asUtc - before);
}
