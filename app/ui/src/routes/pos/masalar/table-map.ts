// The rules of the table map: which state a card shows, how long a check has been open, the zone chips and
// what touching a table does.
import { formatClock } from '$lib/datetime';
import { guestsToSend } from '$lib/guests';
import { formatMoney } from '$lib/money';

/** One table as `pos_list_tables` answers it; amounts in lira. */
export interface TableRow {
  id: number;
  table_no: string;
  label?: string | null;
  capacity: number;
  status: string;
  sort_order: number;
  zone?: string | null;
  open_session_id?: number | null;
  open_total: number;
  open_since?: string | null;
  remote_open_total: number;
  prepaid_total: number;
}

/** A coming reservation as `pos_upcoming_reservations` answers it. */
export interface Reservation {
  tableId: number;
  startsAt: string;
  customerName: string;
  partySize: number;
}

/** The zone filter's key for the tables without a zone. */
export const NO_ZONE = '__none__';

export const DURATION_WARNING_MIN = 30;
export const DURATION_ERROR_MIN = 90;
export const DEFAULT_GUESTS = 2;

/** The map syncs and reads again this often while it is seen; its clock moves every minute. */
export const REFRESH_MS = 8000;
export const CLOCK_MS = 60_000;

/** A table with a check open here still reading "available" is shown occupied. */
export function shownStatus(table: TableRow): string {
  if (table.open_session_id != null && table.status === 'available') return 'occupied';
  return table.status;
}

/** Whole minutes since the check opened, or null when the time does not read. */
export function openMinutes(openSince: string | null | undefined, now: Date): number | null {
  if (!openSince) return null;
  const opened = new Date(openSince).getTime();
  if (Number.isNaN(opened)) return null;
  return Math.max(0, Math.floor((now.getTime() - opened) / 60_000));
}

/** 5 → "5dk", 75 → "1s 15dk", 120 → "2s". */
export function durationText(minutes: number): string {
  if (minutes < 60) return `${minutes}dk`;
  const hours = Math.floor(minutes / 60);
  const rest = minutes % 60;
  return rest === 0 ? `${hours}s` : `${hours}s ${rest}dk`;
}

export type DurationTone = 'normal' | 'warning' | 'error';

export function durationTone(minutes: number): DurationTone {
  if (minutes >= DURATION_ERROR_MIN) return 'error';
  if (minutes >= DURATION_WARNING_MIN) return 'warning';
  return 'normal';
}

const collator = new Intl.Collator('tr');

export interface ZoneChip {
  /** null is "Tümü", NO_ZONE the tables without a zone, else the zone's name. */
  key: string | null;
  label: string;
  /** Tables of the chip with a check open here. */
  openHere: number;
}

const zoneOf = (table: TableRow) => (table.zone && table.zone.trim() !== '' ? table.zone : null);

export function inZone(table: TableRow, filter: string | null): boolean {
  if (filter === null) return true;
  const zone = zoneOf(table);
  return filter === NO_ZONE ? zone === null : zone === filter;
}

/** "Tümü", the zones in Turkish alphabetical order, then "Bölgesiz"; none at all when no table has a zone. */
export function zoneChips(tables: readonly TableRow[]): ZoneChip[] {
  const zones = [...new Set(tables.map(zoneOf).filter((z): z is string => z !== null))].sort(collator.compare);
  if (zones.length === 0) return [];
  const keys: (string | null)[] = [null, ...zones];
  if (tables.some((t) => zoneOf(t) === null)) keys.push(NO_ZONE);
  return keys.map((key) => ({
    key,
    label: key === null ? 'Tümü' : key === NO_ZONE ? 'Bölgesiz' : key,
    openHere: tables.filter((t) => inZone(t, key) && t.open_session_id != null).length,
  }));
}

/** The cards of the chosen zone by `sort_order` (the list's own order among equals). */
export function tablesOfZone(tables: readonly TableRow[], filter: string | null): TableRow[] {
  return tables.filter((t) => inZone(t, filter)).sort((a, b) => a.sort_order - b.sort_order);
}

export type TouchAction =
  | { kind: 'check'; path: string }
  | { kind: 'elsewhere'; message: string }
  | { kind: 'day-closed'; message: string }
  | { kind: 'open'; guests: number };

export const DAY_CLOSED_OPEN = 'Gün kapalı — masa açmak için önce günü açın (Gün Sonu ekranı).';

/** What touching a card does, in the order of the rules. */
export function touchTable(table: TableRow, day: { loaded: boolean; open: boolean }): TouchAction {
  if (table.open_session_id != null) return { kind: 'check', path: `/pos/${table.open_session_id}` };
  const busy = table.status === 'occupied' || table.status === 'paying';
  // A table occupied only by orders from QR or a waiter's device can be opened here.
  const onlyRemote = table.status === 'occupied' && table.remote_open_total > 0;
  if (busy && !onlyRemote) {
    return {
      kind: 'elsewhere',
      message: `Masa ${table.table_no} başka bir terminalde/garsonda açık görünüyor — bu cihazdan açılamaz.`,
    };
  }
  if (day.loaded && !day.open) return { kind: 'day-closed', message: DAY_CLOSED_OPEN };
  return { kind: 'open', guests: table.capacity > 0 ? guestsToSend(table.capacity) : DEFAULT_GUESTS };
}

/** The list with one table holding the check just opened on it here, as the next read will show it. */
export function takeTable(tables: TableRow[], tableId: number, sessionId: number, now: Date): TableRow[] {
  return tables.map((t) =>
    t.id === tableId
      ? { ...t, status: 'occupied', open_session_id: sessionId, open_since: now.toISOString(), open_total: 0, prepaid_total: 0 }
      : t,
  );
}

export function reservationsByTable(list: unknown): Map<number, Reservation> {
  const map = new Map<number, Reservation>();
  if (!Array.isArray(list)) return map;
  for (const r of list as Reservation[]) {
    if (r && typeof r.tableId === 'number') map.set(r.tableId, r);
  }
  return map;
}

/** "19:30" on the tenant's clock; the text as given when it does not read. */
export function clockOf(stamp: string): string {
  return formatClock(stamp, stamp);
}

/** The opening dialog's notice for a reserved table. */
export function reservationNotice(r: Reservation): string {
  return `${r.customerName} (${r.partySize} kişi) · ${clockOf(r.startsAt)}`;
}

/** What the card shows as its amount. */
export function cardAmount(table: TableRow): { main: string; prepaid: string | null; remote: boolean } | null {
  if (table.open_session_id != null) {
    return {
      main: formatMoney(table.open_total),
      prepaid: table.prepaid_total > 0.001 ? `Kısmi ödendi · ${formatMoney(table.prepaid_total)}` : null,
      remote: false,
    };
  }
  if (table.remote_open_total > 0) return { main: formatMoney(table.remote_open_total), prepaid: null, remote: true };
  return null;
}
