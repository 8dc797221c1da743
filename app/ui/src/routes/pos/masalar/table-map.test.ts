import { describe, expect, it } from 'vitest';
import {
  cardAmount,
  DAY_CLOSED_OPEN,
  durationText,
  durationTone,
  NO_ZONE,
  openMinutes,
  shownStatus,
  tablesOfZone,
  takeTable,
  touchTable,
  zoneChips,
  type TableRow,
} from './table-map';

const table = (over: Partial<TableRow> = {}): TableRow => ({
  id: 1,
  table_no: '5',
  label: null,
  capacity: 4,
  status: 'available',
  sort_order: 1,
  zone: null,
  open_session_id: null,
  open_total: 0,
  open_since: null,
  remote_open_total: 0,
  prepaid_total: 0,
  ...over,
});

describe('open duration', () => {
  it.each<[number, string, string]>([
    [5, '5dk', 'normal'],
    [29, '29dk', 'normal'],
    [30, '30dk', 'warning'],
    [75, '1s 15dk', 'warning'],
    [89, '1s 29dk', 'warning'],
    [90, '1s 30dk', 'error'],
    [120, '2s', 'error'],
  ])('%i minutes read "%s" (%s)', (minutes, text, tone) => {
    expect(durationText(minutes)).toBe(text);
    expect(durationTone(minutes)).toBe(tone);
  });

  it('counts whole minutes since opening; an unreadable time gives none', () => {
    const now = new Date('2026-03-14T12:00:00Z');
    expect(openMinutes('2026-03-14T10:45:30.000000+00:00', now)).toBe(74);
    expect(openMinutes('dün akşam', now)).toBeNull();
    expect(openMinutes(null, now)).toBeNull();
  });
});

describe('touching a table', () => {
  const open = { loaded: true, open: true };
  const closed = { loaded: true, open: false };
  it.each<[string, TableRow, { loaded: boolean; open: boolean }, ReturnType<typeof touchTable>]>([
    ['a check here opens its page', table({ open_session_id: 17, status: 'available' }), closed, { kind: 'check', path: '/pos/17' }],
    [
      'occupied elsewhere, no remote orders',
      table({ status: 'occupied' }),
      open,
      { kind: 'elsewhere', message: 'Masa 5 başka bir terminalde/garsonda açık görünüyor — bu cihazdan açılamaz.' },
    ],
    ['occupied only by remote orders opens here', table({ status: 'occupied', remote_open_total: 80 }), open, { kind: 'open', guests: 4 }],
    [
      'paying elsewhere, even with remote orders',
      table({ status: 'paying', remote_open_total: 80 }),
      open,
      { kind: 'elsewhere', message: 'Masa 5 başka bir terminalde/garsonda açık görünüyor — bu cihazdan açılamaz.' },
    ],
    ['a free table with the day closed', table(), closed, { kind: 'day-closed', message: DAY_CLOSED_OPEN }],
    ['a free table before the day store has loaded', table(), { loaded: false, open: false }, { kind: 'open', guests: 4 }],
    ['capacity 0 asks for 2 guests', table({ capacity: 0 }), open, { kind: 'open', guests: 2 }],
    ['a banquet table asks for the most one check seats', table({ capacity: 150 }), open, { kind: 'open', guests: 99 }],
  ])('%s', (_name, row, day, action) => {
    expect(touchTable(row, day)).toEqual(action);
  });
});

describe('a table just opened here', () => {
  it('shows its check on the card and leads to it, the other tables untouched', () => {
    const now = new Date('2026-03-14T12:00:00Z');
    const [taken, other] = takeTable([table(), table({ id: 2, table_no: '6' })], 1, 41, now);
    expect(shownStatus(taken)).toBe('occupied');
    expect(taken.open_since).toBe('2026-03-14T12:00:00.000Z');
    expect(openMinutes(taken.open_since, now)).toBe(0);
    expect(touchTable(taken, { loaded: true, open: true })).toEqual({ kind: 'check', path: '/pos/41' });
    expect(other).toEqual(table({ id: 2, table_no: '6' }));
  });
});

describe('zones', () => {
  const tables = [
    table({ id: 1, zone: 'Salon', sort_order: 4, open_session_id: 9 }),
    table({ id: 2, zone: 'Bahçe', sort_order: 3 }),
    table({ id: 3, zone: 'İç Avlu', sort_order: 2, open_session_id: 10 }),
    table({ id: 4, zone: 'Çatı', sort_order: 1 }),
    table({ id: 5, zone: null, sort_order: 6, open_session_id: 11 }),
    table({ id: 6, zone: '', sort_order: 5 }),
  ];

  it('are chipped in Turkish alphabetical order after "Tümü", "Bölgesiz" last, with their checks here', () => {
    expect(zoneChips(tables).map((c) => [c.label, c.openHere])).toEqual([
      ['Tümü', 3],
      ['Bahçe', 0],
      ['Çatı', 0],
      ['İç Avlu', 1],
      ['Salon', 1],
      ['Bölgesiz', 1],
    ]);
  });

  it('give no chips when no table has a zone, and no "Bölgesiz" when every table has one', () => {
    expect(zoneChips([table(), table({ id: 2 })])).toEqual([]);
    expect(zoneChips(tables.slice(0, 4)).map((c) => c.label)).toEqual(['Tümü', 'Bahçe', 'Çatı', 'İç Avlu', 'Salon']);
  });

  it('filter the cards and order them by sort order', () => {
    expect(tablesOfZone(tables, null).map((t) => t.id)).toEqual([4, 3, 2, 1, 6, 5]);
    expect(tablesOfZone(tables, NO_ZONE).map((t) => t.id)).toEqual([6, 5]);
    expect(tablesOfZone(tables, 'Salon').map((t) => t.id)).toEqual([1]);
  });
});

describe('cards', () => {
  it('show an available table with a check here as occupied', () => {
    expect(shownStatus(table({ open_session_id: 3 }))).toBe('occupied');
    expect(shownStatus(table({ status: 'paying', open_session_id: 3 }))).toBe('paying');
    expect(shownStatus(table())).toBe('available');
  });

  it('show the open total with what was paid, or the remote total', () => {
    expect(cardAmount(table({ open_session_id: 3, open_total: 250, prepaid_total: 100 }))).toEqual({
      main: '250,00 ₺',
      prepaid: 'Kısmi ödendi · 100,00 ₺',
      remote: false,
    });
    expect(cardAmount(table({ open_session_id: 3, open_total: 250, prepaid_total: 0.001 }))?.prepaid).toBeNull();
    expect(cardAmount(table({ remote_open_total: 80 }))).toEqual({ main: '80,00 ₺', prepaid: null, remote: true });
    expect(cardAmount(table())).toBeNull();
  });
});
