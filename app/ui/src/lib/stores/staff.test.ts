import { get } from 'svelte/store';
import { beforeEach, describe, expect, it } from 'vitest';
import { deferred, installFakeHost, type FakeHost } from '$lib/testing/fake-host';
import {
  isScreenLocked,
  lockScreen,
  loadStaffState,
  loginWithPin,
  PIN_NETWORK_MESSAGE,
  PIN_SERVER_MESSAGE,
  PIN_THROTTLED_MESSAGE,
  PIN_WRONG_MESSAGE,
  staffSettled,
  staffStore,
} from './staff';
import { INITIAL_STAFF_STATE } from './staff-state';
import { posApi, SCREEN_LOCKED_ERROR } from '$lib/api/pos';

let host: FakeHost;
const AYSE = { id: 3, name: 'Ayşe Kaya', role: 'kasiyer' };

beforeEach(() => {
  host = installFakeHost();
  staffStore.set({ ...INITIAL_STAFF_STATE });
  staffSettled.set(false);
});

describe('loadStaffState', () => {
  it('reads both answers together and marks the state loaded', async () => {
    host.on('pos_pin_required', () => true).on('pos_staff_active', () => null);
    await loadStaffState();
    expect(get(staffStore)).toEqual({ active: null, pinRequired: true, loaded: true });
    expect(isScreenLocked()).toBe(true);
  });

  it('keeps the previous state when a read fails', async () => {
    staffStore.set({ active: AYSE, pinRequired: true, loaded: true });
    host
      .on('pos_pin_required', () => true)
      .on('pos_staff_active', () => {
        throw 'database is locked';
      });
    await loadStaffState();
    expect(get(staffStore)).toEqual({ active: AYSE, pinRequired: true, loaded: true });
  });

  it('settles once a read has ended, answered or failed, and not before', async () => {
    const pin = deferred();
    host.on('pos_pin_required', () => pin.promise).on('pos_staff_active', () => null);
    const first = loadStaffState();
    expect(get(staffSettled)).toBe(false);
    pin.reject('database is locked');
    await first;
    expect(get(staffSettled)).toBe(true);
    expect(get(staffStore).loaded).toBe(false);
  });

  it('runs one read at a time; a call during a read drops its answer and waits for one more read', async () => {
    const pin = deferred();
    let active: typeof AYSE | null = AYSE;
    host.on('pos_pin_required', () => pin.promise).on('pos_staff_active', () => active);
    staffStore.set({ active: null, pinRequired: true, loaded: true });
    const first = loadStaffState();
    // Locked meanwhile: the read on its way was asked before and still names the cashier.
    active = null;
    const second = loadStaffState();
    const third = loadStaffState();
    expect(host.callsOf('pos_pin_required')).toHaveLength(1);
    pin.resolve(true);
    await first;
    expect(get(staffStore).active, 'the overtaken answer never unlocks').toBeNull();
    expect(get(staffSettled)).toBe(false);
    host.on('pos_pin_required', () => true);
    await Promise.all([second, third]);
    expect(host.callsOf('pos_pin_required')).toHaveLength(2);
    expect(get(staffStore)).toEqual({ active: null, pinRequired: true, loaded: true });
    expect(get(staffSettled)).toBe(true);
  });
});

describe('loginWithPin', () => {
  it('stores the cashier and unlocks on success', async () => {
    staffStore.set({ active: null, pinRequired: true, loaded: true });
    host.on('pos_staff_login', () => AYSE);
    await expect(loginWithPin(3, '1234')).resolves.toEqual({ ok: true });
    expect(host.callsOf('pos_staff_login')[0].args).toEqual({ staffId: 3, pin: '1234' });
    expect(get(staffStore)).toEqual({ active: AYSE, pinRequired: true, loaded: true });
    expect(isScreenLocked()).toBe(false);
  });

  it.each([
    ['POS_ERR:WRONG_PIN:pin yanlış', 'wrong_pin', PIN_WRONG_MESSAGE],
    ['POS_ERR:WRONG_PIN|x', 'wrong_pin', PIN_WRONG_MESSAGE],
    [
      'POS_ERR:PIN_THROTTLED:çok fazla hatalı deneme — 60 sn kilitlendi',
      'throttled',
      'Çok fazla hatalı deneme — PIN girişi 1 dk kilitlendi. Süre dolunca tekrar deneyin.',
    ],
    ['POS_ERR:PIN_THROTTLED:çok fazla deneme', 'throttled', PIN_THROTTLED_MESSAGE],
    ['PIN HATALI', 'wrong_pin', PIN_WRONG_MESSAGE],
    ['yanlış pin', 'wrong_pin', PIN_WRONG_MESSAGE],
    ['Geçersiz PIN', 'wrong_pin', PIN_WRONG_MESSAGE],
    ['Çok fazla deneme', 'throttled', PIN_THROTTLED_MESSAGE],
    ['login throttled', 'throttled', PIN_THROTTLED_MESSAGE],
    ['20 sn bekleyin', 'throttled', PIN_THROTTLED_MESSAGE],
    ['Bağlantı koptu', 'network', PIN_NETWORK_MESSAGE],
    ['request timed out', 'network', PIN_NETWORK_MESSAGE],
    ['connection refused', 'network', PIN_NETWORK_MESSAGE],
    ['Ağ hatası', 'network', PIN_NETWORK_MESSAGE],
    ['HTTP 500', 'network', PIN_NETWORK_MESSAGE],
    ['POS_ERR:LOGIN_REQUIRED:bağlantı', 'network', PIN_NETWORK_MESSAGE],
    ['kasiyer bulunamadı', 'server', PIN_SERVER_MESSAGE],
  ])('%j → %s', async (error, reason, message) => {
    staffStore.set({ active: null, pinRequired: true, loaded: true });
    host.on('pos_staff_login', () => {
      throw error;
    });
    await expect(loginWithPin(3, '0000')).resolves.toEqual({ ok: false, reason, message });
    expect(isScreenLocked()).toBe(true);
  });
});

describe('lockScreen', () => {
  it('locks even when the lock command fails, then reloads the state', async () => {
    staffStore.set({ active: AYSE, pinRequired: true, loaded: true });
    host
      .on('pos_staff_lock', () => {
        throw 'connection refused';
      })
      .on('pos_pin_required', () => true)
      .on('pos_staff_active', () => null);
    await lockScreen();
    expect(isScreenLocked()).toBe(true);
    expect(host.calls.map((c) => c.cmd)).toEqual(['pos_staff_lock', 'pos_pin_required', 'pos_staff_active']);
  });

  it('locks at the call, before the system answers, and refuses the page commands from then on', async () => {
    staffStore.set({ active: AYSE, pinRequired: true, loaded: true });
    const lock = deferred();
    host.on('pos_staff_lock', () => lock.promise).on('pos_pin_required', () => true).on('pos_staff_active', () => null);
    const locking = lockScreen();
    expect(isScreenLocked()).toBe(true);
    await expect(posApi.upcomingReservations()).rejects.toBe(SCREEN_LOCKED_ERROR);
    expect(host.calls.map((c) => c.cmd)).toEqual(['pos_staff_lock']);
    lock.resolve(null);
    await locking;
    expect(get(staffStore)).toEqual({ active: null, pinRequired: true, loaded: true });
  });

  it('sends one lock for presses that come while one runs (a double tap, the idle timer)', async () => {
    staffStore.set({ active: AYSE, pinRequired: true, loaded: true });
    const lock = deferred();
    host.on('pos_staff_lock', () => lock.promise).on('pos_pin_required', () => true).on('pos_staff_active', () => null);
    const first = lockScreen();
    const second = lockScreen();
    expect(second).toBe(first);
    lock.resolve(null);
    await Promise.all([first, second]);
    expect(host.callsOf('pos_staff_lock')).toHaveLength(1);
    // Once it has run, the next lock is a lock of its own.
    staffStore.set({ active: AYSE, pinRequired: true, loaded: true });
    await lockScreen();
    expect(host.callsOf('pos_staff_lock')).toHaveLength(2);
  });

  it('a read asked while the lock waits for its answer (one that followed an earlier read) never unlocks', async () => {
    staffStore.set({ active: AYSE, pinRequired: true, loaded: true });
    const first = deferred();
    const lock = deferred();
    let active: typeof AYSE | null = AYSE;
    host
      .on('pos_pin_required', () => first.promise)
      .on('pos_staff_active', () => active)
      .on('pos_staff_lock', () => lock.promise);
    // A read on its way, and a second call that waits for one more read after it.
    const reads = Promise.all([loadStaffState(), loadStaffState()]);
    const locking = lockScreen();
    host.on('pos_pin_required', () => true);
    first.resolve(true);
    // The follow-up read is asked, and answered, before the system has locked: it still names the cashier.
    await reads;
    expect(host.callsOf('pos_pin_required')).toHaveLength(2);
    expect(isScreenLocked(), 'no read asked before the lock answered unlocks').toBe(true);
    active = null;
    lock.resolve(null);
    await locking;
    expect(host.callsOf('pos_pin_required')).toHaveLength(3);
    expect(get(staffStore)).toEqual({ active: null, pinRequired: true, loaded: true });
  });

  it('a read of the cashier state asked before the press never unlocks', async () => {
    staffStore.set({ active: AYSE, pinRequired: true, loaded: true });
    const pin = deferred();
    let active: typeof AYSE | null = AYSE;
    host
      .on('pos_pin_required', () => pin.promise)
      .on('pos_staff_active', () => active)
      .on('pos_staff_lock', () => {
        active = null;
        return null;
      });
    const read = loadStaffState();
    const locking = lockScreen();
    // The read on its way answers with the cashier who was logged in when it was asked.
    pin.resolve(true);
    await read;
    expect(isScreenLocked(), 'the answer asked before the lock is dropped').toBe(true);
    host.on('pos_pin_required', () => true);
    await locking;
    expect(get(staffStore)).toEqual({ active: null, pinRequired: true, loaded: true });
  });
});
