import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { clearToasts, dismissToast, showToast, toasts } from './toasts';

const messages = () => get(toasts).map((t) => t.msg);

beforeEach(() => {
  vi.useFakeTimers();
  clearToasts();
});

afterEach(() => {
  clearToasts();
  vi.useRealTimers();
});

describe('toasts', () => {
  it.each([
    ['ok', 4000],
    ['err', 10000],
  ] as const)('a %s toast stays %i ms', (type, ms) => {
    showToast(type, 'Kaydedildi');
    vi.advanceTimersByTime(ms - 1);
    expect(messages()).toEqual(['Kaydedildi']);
    vi.advanceTimersByTime(1);
    expect(messages()).toEqual([]);
  });

  it('takes a given duration and numbers toasts upwards', () => {
    const a = showToast('ok', 'a', { durationMs: 500 });
    const b = showToast('ok', 'b');
    expect(b).toBe(a + 1);
    vi.advanceTimersByTime(500);
    expect(messages()).toEqual(['b']);
  });

  it('restarts the timer of a repeated toast instead of adding a line', () => {
    const id = showToast('err', 'Yazıcı yok');
    vi.advanceTimersByTime(9000);
    expect(showToast('err', 'Yazıcı yok')).toBe(id);
    expect(messages()).toEqual(['Yazıcı yok']);
    vi.advanceTimersByTime(9999);
    expect(messages()).toEqual(['Yazıcı yok']);
    vi.advanceTimersByTime(1);
    expect(messages()).toEqual([]);
  });

  it('treats the same text of another type as another toast', () => {
    showToast('ok', 'Tamam');
    showToast('err', 'Tamam');
    expect(get(toasts).map((t) => t.type)).toEqual(['ok', 'err']);
  });

  it('a repeat can make a toast sticky, which then stays', () => {
    showToast('err', 'Bağlantı yok');
    showToast('err', 'Bağlantı yok', { sticky: true });
    expect(get(toasts)[0].sticky).toBe(true);
    vi.advanceTimersByTime(60000);
    expect(messages()).toEqual(['Bağlantı yok']);
  });

  it('a sixth toast removes the oldest that is not sticky', () => {
    showToast('err', 'kalıcı', { sticky: true });
    for (const m of ['1', '2', '3', '4']) showToast('ok', m);
    showToast('ok', '5');
    expect(messages()).toEqual(['kalıcı', '2', '3', '4', '5']);
    // The removed toast's timer is gone with it: nothing fires for it later.
    vi.advanceTimersByTime(4000);
    expect(messages()).toEqual(['kalıcı']);
  });

  it('with every toast sticky the oldest one goes', () => {
    for (const m of ['1', '2', '3', '4', '5', '6']) showToast('err', m, { sticky: true });
    expect(messages()).toEqual(['2', '3', '4', '5', '6']);
  });

  it('dismissing removes the toast and its timer', () => {
    const id = showToast('ok', 'a');
    dismissToast(id);
    expect(messages()).toEqual([]);
    expect(vi.getTimerCount()).toBe(0);
  });
});
