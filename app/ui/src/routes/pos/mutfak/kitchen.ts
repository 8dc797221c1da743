// The rules of the kitchen display: the board's cards made from the open checks and the orders placed
// elsewhere, the status each card shows (what the cloud says, a change just pressed, or one kept on this
// screen for an order the cloud does not know yet), the station filter, paging, ageing and the chimes.
import { formatMoney } from '$lib/money';

export type Channel = 'masa' | 'garson' | 'pos' | 'qr';
export type KitchenStatus = 'confirmed' | 'prepping' | 'ready';

export interface BoardItem {
  qty: number;
  name: string;
  /** The modifier names joined by ", ". */
  modifiers: string;
  note: string | null;
  station: string | null;
  course: number;
}

export interface BoardCard {
  key: string;
  channel: Channel;
  serverId: number | null;
  localId: number | null;
  tableNo: string;
  tableLabel: string | null;
  guests: number;
  reference: string;
  /** Milliseconds since the epoch. */
  createdAt: number;
  customerNote: string | null;
  total: number;
  items: BoardItem[];
}

// ---- what the commands answer, as far as the board reads it ----------------------------------------------------

export interface TableRow {
  id: number;
  table_no: string;
  open_session_id: number | null;
}

type Modifier = string | { name?: unknown } | null;

export interface SessionOrder {
  local_id: number;
  server_id: number | null;
  status: string;
  local_order_ref: string;
  created_at: string;
  customer_note: string | null;
  total: number;
  items: { qty: number; name_snapshot: string; modifiers?: Modifier[] | null; line_note?: string | null; station?: string | null; course?: number | null; status?: string | null }[];
}

export interface RemoteOrderView {
  server_id: number;
  status: string;
  source: string;
  order_no: number;
  created_at: string | null;
  customer_note: string | null;
  total: number;
  kds_prepared: boolean;
  items: SessionOrder['items'];
}

export interface SessionView {
  table_no: string | null;
  table_label: string | null;
  guest_count: number;
  orders: SessionOrder[];
  remote_orders: RemoteOrderView[];
}

// ---- building the board ------------------------------------------------------------------------------------------

const SENT_STATES = new Set(['sent', 'synced']);
const REMOTE_HIDDEN = new Set(['cancelled', 'voided', 'awaiting_approval', 'pending_payment']);
const ITEM_GONE = new Set(['voided', 'cancelled']);

function modifierNames(modifiers: Modifier[] | null | undefined): string {
  return (modifiers ?? [])
    .map((m) => (typeof m === 'string' ? m : m && typeof m.name === 'string' ? m.name : ''))
    .filter((n) => n !== '')
    .join(', ');
}

function boardItem(i: SessionOrder['items'][number], remote: boolean): BoardItem {
  return {
    qty: i.qty,
    name: i.name_snapshot,
    modifiers: modifierNames(i.modifiers),
    note: i.line_note ? i.line_note : null,
    station: i.station ? i.station : null,
    course: remote ? 1 : (i.course ?? 1),
  };
}

export function remoteChannel(source: string): Channel {
  if (source === 'garson') return 'garson';
  if (source === 'pos') return 'pos';
  return 'qr';
}

export interface BuiltBoard {
  cards: BoardCard[];
  /** The cloud's ready flag of each remote order on the board. */
  remoteFlags: Map<number, boolean>;
}

export function buildBoard(checks: readonly { table: TableRow; session: SessionView }[], now: number): BuiltBoard {
  const cards: BoardCard[] = [];
  const remoteFlags = new Map<number, boolean>();
  for (const { table, session } of checks) {
    const tableNo = session.table_no || table.table_no;
    const place = { tableNo, tableLabel: session.table_label || null, guests: session.guest_count };
    for (const o of session.orders) {
      if (!SENT_STATES.has(o.status)) continue;
      const created = Date.parse(o.created_at);
      cards.push({
        key: `local:${o.local_id}`,
        channel: 'masa',
        serverId: o.server_id ?? null,
        localId: o.local_id,
        ...place,
        reference: o.local_order_ref,
        createdAt: Number.isNaN(created) ? now : created,
        customerNote: o.customer_note || null,
        total: o.total,
        items: o.items.filter((i) => !ITEM_GONE.has(i.status ?? '')).map((i) => boardItem(i, false)),
      });
    }
    for (const r of session.remote_orders) {
      if (REMOTE_HIDDEN.has(r.status)) continue;
      const items = r.items.filter((i) => !ITEM_GONE.has(i.status ?? ''));
      if (items.length === 0) continue;
      const created = r.created_at ? Date.parse(r.created_at) : Number.NaN;
      cards.push({
        key: `remote:${r.server_id}`,
        channel: remoteChannel(r.source),
        serverId: r.server_id,
        localId: null,
        ...place,
        reference: `#${r.order_no}`,
        createdAt: Number.isNaN(created) ? now : created,
        customerNote: r.customer_note || null,
        total: r.total,
        items: items.map((i) => boardItem(i, true)),
      });
      remoteFlags.set(r.server_id, r.kds_prepared === true);
    }
  }
  return { cards, remoteFlags };
}

// ---- status ----------------------------------------------------------------------------------------------------------

export interface StatusSources {
  /** Changes pressed on this screen and not yet seen in the cloud's answer, by server id. */
  optimistic: ReadonlyMap<number, KitchenStatus>;
  ready: ReadonlySet<number>;
  prepping: ReadonlySet<number>;
  /** Statuses of orders the cloud does not know yet, kept on this screen by local id. */
  local: ReadonlyMap<number, KitchenStatus>;
  remoteReady: ReadonlySet<number>;
}

/** A pressed change first, then the cloud's sets, then what this screen keeps for an unsynced order. */
export function tableOrderStatus(card: Pick<BoardCard, 'serverId' | 'localId'>, s: StatusSources): KitchenStatus {
  if (card.serverId !== null) {
    const pressed = s.optimistic.get(card.serverId);
    if (pressed) return pressed;
    if (s.ready.has(card.serverId)) return 'ready';
    if (s.prepping.has(card.serverId)) return 'prepping';
  } else if (card.localId !== null) {
    const kept = s.local.get(card.localId);
    if (kept) return kept;
  }
  return 'confirmed';
}

export function isReady(card: BoardCard, s: StatusSources): boolean {
  if (card.channel === 'masa') return tableOrderStatus(card, s) === 'ready';
  return card.serverId !== null && s.remoteReady.has(card.serverId);
}

/** Pressed changes the cloud now shows, or that their command accepted, are no longer held. */
export function settleOptimistic(
  optimistic: ReadonlyMap<number, KitchenStatus>,
  accepted: ReadonlySet<number>,
  ready: ReadonlySet<number>,
  prepping: ReadonlySet<number>,
): Map<number, KitchenStatus> {
  const kept = new Map<number, KitchenStatus>();
  for (const [id, status] of optimistic) {
    const shown = (status === 'ready' && ready.has(id)) || (status === 'prepping' && prepping.has(id));
    if (!shown && !accepted.has(id)) kept.set(id, status);
  }
  return kept;
}

/**
 * The remote ready set brought in line with the cloud's flags. An order whose mark was just sent keeps the
 * set's value until its flag agrees; then it is no longer waited for.
 */
export function alignRemoteReady(
  ready: ReadonlySet<number>,
  waiting: ReadonlySet<number>,
  flags: ReadonlyMap<number, boolean>,
): { ready: Set<number>; waiting: Set<number>; changed: boolean } {
  const next = new Set(ready);
  const stillWaiting = new Set(waiting);
  for (const [id, flag] of flags) {
    if (stillWaiting.has(id)) {
      if (flag === ready.has(id)) stillWaiting.delete(id);
      continue;
    }
    if (flag) next.add(id);
    else next.delete(id);
  }
  const changed = next.size !== ready.size || [...next].some((id) => !ready.has(id));
  return { ready: next, waiting: stillWaiting, changed };
}

// ---- station filter, lists and pages --------------------------------------------------------------------------

export const STATION_LABELS: Readonly<Record<string, string>> = { kitchen: 'Mutfak', bar: 'Bar', dessert: 'Tatlı' };

export function stationLabel(station: string): string {
  return STATION_LABELS[station] ?? station;
}

export function channelLabel(channel: Channel): string {
  if (channel === 'qr') return 'QR Müşteri';
  if (channel === 'garson') return 'Garson';
  if (channel === 'pos') return 'Diğer Kasa';
  return 'Masa';
}

export function stations(cards: readonly BoardCard[]): string[] {
  return [...new Set(cards.flatMap((c) => c.items.map((i) => i.station ?? '')).filter((s) => s !== ''))].sort();
}

/** With a station chosen, each card keeps that station's items (no station counts as the kitchen's). */
export function filterByStation(cards: readonly BoardCard[], station: string): BoardCard[] {
  if (station === 'all') return [...cards];
  return cards
    .map((c) => ({ ...c, items: c.items.filter((i) => (i.station ?? 'kitchen') === station) }))
    .filter((c) => c.items.length > 0);
}

export function splitLists(cards: readonly BoardCard[], s: StatusSources): { pending: BoardCard[]; ready: BoardCard[] } {
  const pending = cards.filter((c) => !isReady(c, s)).sort((a, b) => a.createdAt - b.createdAt);
  const ready = cards.filter((c) => isReady(c, s)).sort((a, b) => b.createdAt - a.createdAt);
  return { pending, ready };
}

export const PAGE_SIZE = 9;

export function pageCount(pending: number): number {
  return Math.max(1, Math.ceil(pending / PAGE_SIZE));
}

export function clampPage(page: number, pending: number): number {
  return Math.min(Math.max(0, page), pageCount(pending) - 1);
}

// ---- age and urgency ------------------------------------------------------------------------------------------------

export interface KitchenSettings {
  sound: boolean;
  volume: number;
  warnMinutes: number;
  urgentMinutes: number;
  fontScale: number;
}

function numberOr(value: unknown, fallback: number): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : fallback;
}

export function kitchenSettings(settings: Record<string, unknown> | null | undefined): KitchenSettings {
  const s = settings ?? {};
  return {
    sound: s.kds_sound !== false,
    volume: numberOr(s.kds_volume, 1),
    warnMinutes: Math.max(1, numberOr(s.kds_warn_minutes, 5)),
    urgentMinutes: Math.max(1, numberOr(s.kds_urgent_minutes, 10)),
    fontScale: Math.min(1.6, Math.max(0.8, numberOr(s.kds_font_scale, 1))),
  };
}

export function ageMinutes(createdAt: number, now: number): number {
  return Math.max(0, Math.floor((now - createdAt) / 60000));
}

/** "az önce", "59 dk", "1 sa", "2 sa 5 dk". */
export function ageText(minutes: number): string {
  if (minutes < 1) return 'az önce';
  if (minutes < 60) return `${minutes} dk`;
  const h = Math.floor(minutes / 60);
  const m = minutes % 60;
  return m === 0 ? `${h} sa` : `${h} sa ${m} dk`;
}

export type Urgency = 'urgent' | 'warn' | 'calm';

export function urgency(minutes: number, k: Pick<KitchenSettings, 'warnMinutes' | 'urgentMinutes'>): Urgency {
  if (minutes >= k.urgentMinutes) return 'urgent';
  if (minutes >= k.warnMinutes) return 'warn';
  return 'calm';
}

/** Orders from the guest's phone or a waiter's that are this old may have reached the cloud late. */
export const LATE_MINUTES = 15;

export function lateChip(channel: Channel, minutes: number): string | null {
  return (channel === 'qr' || channel === 'garson') && minutes >= LATE_MINUTES ? `GECİKMİŞ · ${minutes} dk önce` : null;
}

// ---- chimes ----------------------------------------------------------------------------------------------------------

export const OVERDUE_CHIME_MS = 30_000;

/** A chime for a new pending order; the first look at the board only learns what is there. */
export function newOrderChime(previous: ReadonlySet<string> | null, keys: readonly string[]): boolean {
  if (previous === null) return false;
  return keys.some((k) => !previous.has(k));
}

export function overdueChime(now: number, lastChime: number, anyUrgent: boolean, sound: boolean): boolean {
  return sound && anyUrgent && now - lastChime >= OVERDUE_CHIME_MS;
}

// ---- kept in local storage ------------------------------------------------------------------------------------------

export const STORE_KEYS = {
  ready: 'pos.kds.serverAcked.v1',
  prepping: 'pos.kds.serverPrepping.v1',
  remoteReady: 'pos.kds.remoteAcked.v1',
  station: 'pos.kds.stationFilter.v1',
} as const;

/** A stored list of ids; anything unreadable is empty. */
export function readIds(text: string | null | undefined): Set<number> {
  try {
    const value: unknown = JSON.parse(text ?? '[]');
    if (!Array.isArray(value)) return new Set();
    return new Set(value.filter((v): v is number => typeof v === 'number' && Number.isFinite(v)));
  } catch {
    return new Set();
  }
}

export function writeIds(ids: ReadonlySet<number>): string {
  return JSON.stringify([...ids]);
}

// ---- texts ----------------------------------------------------------------------------------------------------------

export function staleBanner(lastOk: number | null, now: number): string {
  const age = lastOk === null ? '' : `, veriler ${ageText(ageMinutes(lastOk, now))} önceki durumda`;
  return `Bağlantı sorunu — pano güncellenmiyor${age}. Yeni sipariş/onay sunucuya ulaşmıyor olabilir.`;
}

export function readyLine(card: BoardCard): string {
  return `· ${card.items.length} kalem · ${formatMoney(card.total)}`;
}
