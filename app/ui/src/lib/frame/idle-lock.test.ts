import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createIdleLock, type IdleLock } from './idle-lock';

let target: EventTarget;
let fired: number;
let lock: IdleLock;
const MIN = 60_000;

beforeEach(() => {
  vi.useFakeTimers();
  target = new EventTarget();
  fired = 0;
  lock = createIdleLock(target, () => fired++);
});
afterEach(() => {
  lock.stop();
  vi.useRealTimers();
});

describe('the inactivity lock', () => {
  it('fires after the limit; any press, key or touch starts it over', () => {
    lock.configure({ limitMinutes: 5, pinRequired: true, cashierId: 1 });
    vi.advanceTimersByTime(5 * MIN - 1000);
    for (const type of ['pointerdown', 'keydown', 'touchstart']) {
      target.dispatchEvent(new Event(type));
      vi.advanceTimersByTime(5 * MIN - 1000);
    }
    expect(fired).toBe(0);
    vi.advanceTimersByTime(1000);
    expect(fired).toBe(1);
  });

  it.each([
    ['a limit of 0', { limitMinutes: 0, pinRequired: true, cashierId: 1 }],
    ['a negative limit', { limitMinutes: -5, pinRequired: true, cashierId: 1 }],
    ['no PIN required', { limitMinutes: 5, pinRequired: false, cashierId: null }],
  ])('no timer with %s', (_what, settings) => {
    lock.configure(settings);
    target.dispatchEvent(new Event('keydown'));
    vi.advanceTimersByTime(60 * MIN);
    expect(fired).toBe(0);
  });

  it('a new cashier or limit starts it over; the same settings again do not', () => {
    lock.configure({ limitMinutes: 5, pinRequired: true, cashierId: 1 });
    vi.advanceTimersByTime(4 * MIN);
    lock.configure({ limitMinutes: 5, pinRequired: true, cashierId: 1 });
    vi.advanceTimersByTime(MIN);
    expect(fired).toBe(1);
    lock.configure({ limitMinutes: 5, pinRequired: true, cashierId: 2 });
    vi.advanceTimersByTime(4 * MIN);
    lock.configure({ limitMinutes: 2, pinRequired: true, cashierId: 2 });
    vi.advanceTimersByTime(2 * MIN - 1);
    expect(fired).toBe(1);
    vi.advanceTimersByTime(1);
    expect(fired).toBe(2);
  });

  it('stop ends the timer and the listeners', () => {
    lock.configure({ limitMinutes: 1, pinRequired: true, cashierId: 1 });
    lock.stop();
    vi.advanceTimersByTime(10 * MIN);
    expect(fired).toBe(0);
  });
});
