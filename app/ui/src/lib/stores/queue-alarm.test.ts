import { get } from 'svelte/store';
import { beforeEach, describe, expect, it } from 'vitest';
import { createQueueAlarm, type QueueAlarm, type QueueEntry } from './queue-alarm';
import type { PosSettings } from './settings';

const NOW = Date.parse('2026-03-14T12:00:00Z');
const minutesAgo = (m: number) => new Date(NOW - m * 60_000).toISOString();
const entry = (id: number, waitedMinutes: number, patch: Partial<QueueEntry> = {}): QueueEntry => ({
  order_local_id: id,
  queue_no: 40 + id,
  customer_name: `Müşteri ${id}`,
  queue_status: 'beklemede',
  created_at: minutesAgo(waitedMinutes),
  ...patch,
});
const settings = (patch: Partial<PosSettings> = {}): PosSettings => ({
  notify_enabled: true,
  notify_minutes: 5,
  notify_sound: true,
  ...patch,
});

let toasts: string[];
let alarms: number;
let now: number;
let alarm: QueueAlarm;

beforeEach(() => {
  toasts = [];
  alarms = 0;
  now = NOW;
  alarm = createQueueAlarm({ toast: (type, msg) => toasts.push(`${type}: ${msg}`), playAlarm: () => alarms++, now: () => now });
});

describe('the waiting-queue alarm', () => {
  it.each([
    ['5 minutes, waited 4:59', 5, 4.99, false],
    ['5 minutes, waited 5:00', 5, 5, true],
    ['0 minutes waits one minute', 0, 0.99, false],
    ['0 minutes, one minute', 0, 1, true],
    ['a clock behind the order counts as no wait', 1, -3, false],
  ])('threshold: %s', (_what, minutes, waited, alerts) => {
    alarm.check([entry(1, waited)], settings({ notify_minutes: minutes }));
    expect(toasts.length).toBe(alerts ? 1 : 0);
  });

  it('the text shows the minutes as set, also where the alarm waits a minute', () => {
    alarm.check([entry(1, 2, { customer_name: null })], settings({ notify_minutes: 0 }));
    expect(toasts).toEqual(["err: Sıra #41 0 dk'dır bekliyor — İsimsiz"]);
    expect(get(alarm.store)).toEqual({ visible: true, count: 1, msg: '1 sipariş 0 dakikadır bekliyor.' });
  });

  it('one toast and one alarm per wait, however many looks follow; again only after leaving the queue', () => {
    const late = entry(1, 6, { customer_name: '<b>Ali</b>' });
    for (let i = 0; i < 3; i++) alarm.check([late], settings());
    expect(toasts).toEqual(["err: Sıra #41 5 dk'dır bekliyor — <b>Ali</b>"]);
    expect(alarms).toBe(1);

    alarm.check([{ ...late, queue_status: 'hazir' }], settings());
    expect(get(alarm.store)).toMatchObject({ visible: false, count: 0 });
    alarm.check([late], settings());
    expect(toasts).toHaveLength(2);
    expect(alarms).toBe(2);
  });

  it('a closed banner opens again only on a new alert; the count covers every late order', () => {
    alarm.check([entry(1, 7)], settings());
    alarm.hide();
    alarm.check([entry(1, 7), entry(2, 2)], settings());
    expect(get(alarm.store)).toEqual({ visible: false, count: 1, msg: '1 sipariş 5 dakikadır bekliyor.' });

    now += 3 * 60_000;
    alarm.check([entry(1, 10), entry(2, 5)], settings());
    expect(get(alarm.store)).toEqual({ visible: true, count: 2, msg: '2 sipariş 5 dakikadan uzun süredir bekliyor.' });
    expect(toasts).toHaveLength(2);
  });

  it('no sound without notify_sound; nothing at all without settings or with notifications off', () => {
    alarm.check([entry(1, 9)], settings({ notify_sound: false }));
    expect([toasts.length, alarms]).toEqual([1, 0]);
    alarm.check([entry(2, 9)], settings({ notify_enabled: false }));
    alarm.check([entry(3, 9)], null);
    expect(toasts).toHaveLength(1);
    expect(get(alarm.store).visible).toBe(false);
  });
});
