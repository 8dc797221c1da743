import { describe, expect, it } from 'vitest';
import {
  ageText,
  alignRemoteReady,
  buildBoard,
  clampPage,
  filterByStation,
  kitchenSettings,
  lateChip,
  newOrderChime,
  overdueChime,
  pageCount,
  readIds,
  settleOptimistic,
  splitLists,
  staleBanner,
  stations,
  tableOrderStatus,
  urgency,
  type SessionView,
  type StatusSources,
} from './kitchen';

const NOW = Date.parse('2026-03-14T12:00:00Z');
const minutesAgo = (m: number) => new Date(NOW - m * 60000).toISOString();

const sources = (over: Partial<StatusSources> = {}): StatusSources => ({
  optimistic: new Map(),
  ready: new Set(),
  prepping: new Set(),
  local: new Map(),
  remoteReady: new Set(),
  ...over,
});

const item = (name: string, station: string | null = 'kitchen', over = {}) => ({ qty: 1, name_snapshot: name, modifiers: [], line_note: null, station, course: 1, ...over });

const session: SessionView = {
  table_no: '4',
  table_label: 'Bahçe',
  guest_count: 3,
  orders: [
    { local_id: 11, server_id: 501, status: 'sent', local_order_ref: 'M-11', created_at: minutesAgo(3), customer_note: null, total: 120, items: [item('Adana', 'kitchen', { modifiers: [{ name: 'Acılı' }, { name: 'Soğansız' }] })] },
    { local_id: 12, server_id: null, status: 'synced', local_order_ref: 'M-12', created_at: minutesAgo(1), customer_note: 'Hızlı', total: 40, items: [item('Ayran', 'bar')] },
    { local_id: 13, server_id: 503, status: 'void', local_order_ref: 'M-13', created_at: minutesAgo(1), customer_note: null, total: 10, items: [item('Çay', 'bar')] },
  ],
  remote_orders: [
    { server_id: 900, status: 'confirmed', source: 'garson', order_no: 77, created_at: null, customer_note: null, total: 50, kds_prepared: true, items: [item('Künefe', 'dessert', { course: 2 }), item('Su', null, { status: 'voided' })] },
    { server_id: 901, status: 'cancelled', source: 'qr', order_no: 78, created_at: minutesAgo(2), customer_note: null, total: 5, kds_prepared: false, items: [item('Çay')] },
    { server_id: 902, status: 'confirmed', source: 'qr', order_no: 79, created_at: minutesAgo(2), customer_note: null, total: 5, kds_prepared: false, items: [item('Çay', null, { status: 'cancelled' })] },
    { server_id: 903, status: 'confirmed', source: 'pos', order_no: 80, created_at: minutesAgo(20), customer_note: null, total: 30, kds_prepared: false, items: [item('Lahmacun')] },
  ],
};

describe('the board', () => {
  const { cards, remoteFlags } = buildBoard([{ table: { id: 4, table_no: 'T4', open_session_id: 1 }, session }], NOW);

  it('takes sent table orders and live remote orders with their live items', () => {
    expect(cards.map((c) => [c.key, c.channel, c.reference, c.tableNo, c.items.map((i) => i.name)])).toEqual([
      ['local:11', 'masa', 'M-11', '4', ['Adana']],
      ['local:12', 'masa', 'M-12', '4', ['Ayran']],
      ['remote:900', 'garson', '#77', '4', ['Künefe']],
      ['remote:903', 'pos', '#80', '4', ['Lahmacun']],
    ]);
    expect(cards[0].items[0].modifiers).toBe('Acılı, Soğansız');
    expect(cards[2].items[0].course).toBe(1);
    expect(cards[2].createdAt).toBe(NOW);
    expect([...remoteFlags]).toEqual([
      [900, true],
      [903, false],
    ]);
  });

  it.each([
    ['a pressed change first', { optimistic: new Map([[501, 'prepping' as const]]), ready: new Set([501]) }, 'prepping'],
    ['then the ready set', { ready: new Set([501]), prepping: new Set([501]) }, 'ready'],
    ['then the prepping set', { prepping: new Set([501]) }, 'prepping'],
    ['else not started', {}, 'confirmed'],
  ])('status of a synced order: %s', (_label, over, status) => {
    expect(tableOrderStatus(cards[0], sources(over))).toBe(status);
  });

  it('an unsynced order takes what this screen keeps', () => {
    expect(tableOrderStatus(cards[1], sources({ local: new Map([[12, 'ready']]), ready: new Set([12]) }))).toBe('ready');
    expect(tableOrderStatus(cards[1], sources())).toBe('confirmed');
  });

  it('splits pending (oldest first) from ready (newest first)', () => {
    const lists = splitLists(cards, sources({ ready: new Set([501]), remoteReady: new Set([900]) }));
    expect(lists.pending.map((c) => c.key)).toEqual(['remote:903', 'local:12']);
    expect(lists.ready.map((c) => c.key)).toEqual(['remote:900', 'local:11']);
  });

  it('filters by station; an item without one is the kitchen’s', () => {
    expect(stations(cards)).toEqual(['bar', 'dessert', 'kitchen']);
    expect(filterByStation(cards, 'kitchen').map((c) => c.key)).toEqual(['local:11', 'remote:903']);
    expect(filterByStation(cards, 'bar').map((c) => c.key)).toEqual(['local:12']);
    expect(filterByStation(cards, 'all')).toHaveLength(4);
  });
});

describe('the cloud and this screen', () => {
  it('stops holding a change the cloud shows or its command accepted', () => {
    const held = new Map([
      [1, 'ready' as const],
      [2, 'prepping' as const],
      [3, 'ready' as const],
      [4, 'confirmed' as const],
    ]);
    expect([...settleOptimistic(held, new Set([4]), new Set([1]), new Set([3]))]).toEqual([
      [2, 'prepping'],
      [3, 'ready'],
    ]);
  });

  it('aligns the remote ready set with the flags, waiting for a mark just sent', () => {
    const r = alignRemoteReady(new Set([1, 5]), new Set([5, 6]), new Map([[1, false], [2, true], [5, false], [6, false]]));
    expect([...r.ready].sort()).toEqual([2, 5]);
    expect([...r.waiting]).toEqual([5]);
    expect(r.changed).toBe(true);
    const agreed = alignRemoteReady(new Set([5]), new Set([5]), new Map([[5, true]]));
    expect([[...agreed.waiting], agreed.changed]).toEqual([[], false]);
  });

  it('reads stored ids leniently', () => {
    expect([...readIds('[1,2,"x",3.5]')]).toEqual([1, 2, 3.5]);
    expect(readIds('{bozuk').size).toBe(0);
    expect(readIds(null).size).toBe(0);
    expect(readIds('{"a":1}').size).toBe(0);
  });
});

describe('age, urgency and chimes', () => {
  it.each([
    [{}, 5, 10, 1, 1, true],
    [{ kds_warn_minutes: 0, kds_urgent_minutes: 0 }, 1, 1, 1, 1, true],
    [{ kds_font_scale: 2, kds_volume: 0.4, kds_sound: false }, 5, 10, 1.6, 0.4, false],
    [{ kds_font_scale: 0.5 }, 5, 10, 0.8, 1, true],
  ])('settings %j', (settings, warn, urgent, scale, volume, sound) => {
    expect(kitchenSettings(settings)).toEqual({ warnMinutes: warn, urgentMinutes: urgent, fontScale: scale, volume, sound });
  });

  it.each([
    [0, 'az önce'],
    [59, '59 dk'],
    [60, '1 sa'],
    [125, '2 sa 5 dk'],
  ])('%d minutes read %s', (m, text) => {
    expect(ageText(m)).toBe(text);
  });

  it('grows urgent by the settings', () => {
    const k = kitchenSettings({});
    expect([4, 5, 9, 10].map((m) => urgency(m, k))).toEqual(['calm', 'warn', 'warn', 'urgent']);
    expect(lateChip('qr', 15)).toBe('GECİKMİŞ · 15 dk önce');
    expect(lateChip('qr', 14)).toBeNull();
    expect(lateChip('masa', 40)).toBeNull();
  });

  it('chimes for a new order, never on the first look, and every 30 s while one is urgent', () => {
    expect(newOrderChime(null, ['a'])).toBe(false);
    expect(newOrderChime(new Set(['a']), ['a'])).toBe(false);
    expect(newOrderChime(new Set(['a']), ['a', 'b'])).toBe(true);
    expect(overdueChime(30_000, 0, true, true)).toBe(true);
    expect(overdueChime(29_999, 0, true, true)).toBe(false);
    expect(overdueChime(60_000, 0, false, true)).toBe(false);
    expect(overdueChime(60_000, 0, true, false)).toBe(false);
  });

  it('pages nine at a time', () => {
    expect([0, 9, 10, 18, 19].map(pageCount)).toEqual([1, 1, 2, 2, 3]);
    expect(clampPage(1, 9)).toBe(0);
    expect(clampPage(2, 19)).toBe(2);
  });

  it('names the age of the board in the banner', () => {
    expect(staleBanner(NOW - 2 * 60000, NOW)).toBe(
      'Bağlantı sorunu — pano güncellenmiyor, veriler 2 dk önceki durumda. Yeni sipariş/onay sunucuya ulaşmıyor olabilir.',
    );
    expect(staleBanner(null, NOW)).toBe('Bağlantı sorunu — pano güncellenmiyor. Yeni sipariş/onay sunucuya ulaşmıyor olabilir.');
  });
});

