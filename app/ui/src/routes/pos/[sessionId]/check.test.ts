import { describe, expect, it } from 'vitest';
import {
  billStale,
  detailsOf,
  otherOpenChecks,
  paidBackInFull,
  transferTargets,
  detailsSteps,
  dupeKey,
  dupeToast,
  parseCheckId,
  partialDetailsToast,
  utcOfLocalInput,
  type CheckOrder,
  type CheckSession,
  type DetailsForm,
} from './check';

const order = (created_at: string, status = 'open'): CheckOrder => ({
  local_id: 1,
  local_order_ref: 'POS-0001',
  status,
  created_at,
  items: [],
});

const check = (over: Partial<CheckSession> = {}): CheckSession => ({
  local_id: 7,
  table_id: 3,
  table_no: '3',
  status: 'open',
  guest_count: 2,
  subtotal: 0,
  total: 0,
  remote_total: 0,
  opened_at: '2026-03-14T09:00:00.000000+00:00',
  server_closed_hint: false,
  orders: [],
  remote_orders: [],
  ...over,
});

describe('the address', () => {
  it.each<[string | undefined, number | null]>([
    ['42', 42],
    ['abc', null],
    ['4a', null],
    ['-3', null],
    ['0', null],
    ['', null],
    [undefined, null],
  ])('%s reads as %s', (param, id) => expect(parseCheckId(param)).toBe(id));
});

describe('the stale bill', () => {
  const printed = '2026-03-14T10:00:00.000000+00:00';
  it.each<[string, CheckSession, boolean, boolean]>([
    ['never printed', check({ orders: [order('2026-03-14T11:00:00.000000+00:00')] }), true, false],
    ['printed, nothing since', check({ bill_printed_at: printed, orders: [order('2026-03-14T09:30:00.000000+00:00')] }), false, false],
    ['an order after the bill', check({ bill_printed_at: printed, orders: [order('2026-03-14T10:05:00.000000+00:00')] }), false, true],
    ['only a voided order after it', check({ bill_printed_at: printed, orders: [order('2026-03-14T10:05:00.000000+00:00', 'void')] }), false, false],
    ['unsent lines in the cart', check({ bill_printed_at: printed }), true, true],
    ['a printing time that does not read', check({ bill_printed_at: 'bozuk' }), true, false],
  ])('%s', (_name, c, cartHasLines, stale) => expect(billStale(c, cartHasLines)).toBe(stale));
});

describe('the details dialog', () => {
  const before: DetailsForm = detailsOf(
    check({ note: 'Doğum günü', note_remind_at: '2026-03-14T16:30:00.000000+00:00', guest_count: 4, waiter_staff_id: 2 }),
  );

  it('starts from the check: the reminder in local time, at least one guest', () => {
    expect(before).toEqual({ note: 'Doğum günü', remind: '2026-03-14T19:30', guests: 4, waiterId: 2 });
    expect(detailsOf(check({ guest_count: 0 })).guests).toBe(1);
  });

  it.each<[string, Partial<DetailsForm>, ReturnType<typeof detailsSteps>]>([
    ['nothing changed', {}, []],
    ['only the waiter: one call', { waiterId: null }, [{ kind: 'waiter', staffId: null }]],
    ['a note of spaces is no note, and no reminder', { note: '   ' }, [{ kind: 'note', note: null, remindAt: null }]],
    ['the note trimmed', { note: '  Alerji: fıstık ' }, [{ kind: 'note', note: 'Alerji: fıstık', remindAt: '2026-03-14T16:30:00+00:00' }]],
    ['only the reminder', { remind: '2026-03-14T20:00' }, [{ kind: 'note', note: 'Doğum günü', remindAt: '2026-03-14T17:00:00+00:00' }]],
    ['the reminder cleared', { remind: '' }, [{ kind: 'note', note: 'Doğum günü', remindAt: null }]],
    ['guests below one are not sent', { guests: 0 }, []],
    [
      'everything, in its order',
      { note: 'Hesap ayrı', guests: 5, waiterId: 3 },
      [
        { kind: 'note', note: 'Hesap ayrı', remindAt: '2026-03-14T16:30:00+00:00' },
        { kind: 'guests', guestCount: 5 },
        { kind: 'waiter', staffId: 3 },
      ],
    ],
  ])('%s', (_name, change, steps) => expect(detailsSteps(before, { ...before, ...change })).toEqual(steps));

  it('sends the reminder as UTC without milliseconds', () => {
    expect(utcOfLocalInput('2026-01-05T08:07')).toBe('2026-01-05T05:07:00+00:00');
    expect(utcOfLocalInput('')).toBeNull();
  });

  it('names each failed step in the partial toast', () => {
    expect(
      partialDetailsToast([
        { kind: 'guests', sentence: 'kişi sayısı 1-99 arası olmalı' },
        { kind: 'waiter', sentence: 'garson bulunamadı' },
      ]),
    ).toBe('Kısmen güncellendi — kaydedilemeyenler: kişi sayısı: kişi sayısı 1-99 arası olmalı; garson: garson bulunamadı');
  });
});

describe('the duplicate warning', () => {
  it('compares names trimmed, in Turkish lower case', () => {
    expect(dupeKey('  AYRAN ')).toBe('ayran');
    expect(dupeKey('IĞDIR İçli')).toBe('ığdır içli');
  });

  it.each<[string, string]>([
    ['qr', 'QR'],
    ['garson', 'garson'],
    ['pos', 'başka kasa'],
    ['kiosk', 'QR'],
  ])('names the source %s as %s', (source, word) => {
    expect(dupeToast('Ayran', { order_no: 12, source, qty: 2, name: 'ayran' })).toBe(
      `"Ayran" bu masaya ${word} siparişinde (#12, 2 adet) zaten geldi — çift olabilir.`,
    );
  });
});

describe('the tables the move dialogs offer', () => {
  const table = (id: number, open_session_id: number | null) => ({
    id,
    table_no: String(id),
    capacity: 4,
    status: open_session_id ? 'occupied' : 'available',
    sort_order: id,
    open_session_id,
    open_total: 0,
    remote_open_total: 0,
    prepaid_total: 0,
  });
  const tables = [table(3, 7), table(4, null), table(5, 9), table(6, null)];

  it('a transfer goes to a table without a check here, never its own', () => {
    expect(transferTargets(tables, check()).map((t) => t.id)).toEqual([4, 6]);
  });

  it('a merge or a moved line takes another check open here', () => {
    expect(otherOpenChecks(tables, check()).map((t) => t.id)).toEqual([5]);
  });
});

describe('an order paid back in full', () => {
  it.each([
    ['nothing refunded', { total: 90, refunded_total: 0 }, false],
    ['partly refunded', { total: 90, refunded_total: 40 }, false],
    ['refunded in full', { total: 90, refunded_total: 90 }, true],
    ['refunded with its cash rounding', { total: 47.3, refunded_total: 47.5 }, true],
    ['no refund figure', { total: 90 }, false],
  ] as [string, { total: number; refunded_total?: number }, boolean][])('%s', (_, order, full) => {
    expect(paidBackInFull(order)).toBe(full);
  });
});
