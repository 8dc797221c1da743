import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeDocument } from '$lib/testing/fake-document';
import { createVisibleScheduler, type RefreshTask } from './scheduler';

let doc: FakeDocument;
let runs: Record<string, number>;
const task = (name: string, intervalMs: number, fail = false): RefreshTask => ({
  name,
  intervalMs,
  run: () => {
    runs[name] = (runs[name] ?? 0) + 1;
    if (fail) return Promise.reject(new Error('okunamadı'));
  },
});

beforeEach(() => {
  vi.useFakeTimers();
  doc = new FakeDocument();
  runs = {};
});
afterEach(() => vi.useRealTimers());

describe('the visible-only scheduler', () => {
  it('starts without running, then runs each task at its own interval', () => {
    const s = createVisibleScheduler([task('gun', 20_000), task('sira', 15_000, true)], doc);
    s.start();
    expect(runs).toEqual({});
    vi.advanceTimersByTime(60_000);
    expect(runs).toEqual({ gun: 3, sira: 4 });
    s.stop();
  });

  it('hidden, nothing runs; shown again, each runs once at once and its timer starts over', () => {
    const s = createVisibleScheduler([task('gun', 20_000), task('stok', 30_000)], doc);
    s.start();
    vi.advanceTimersByTime(10_000);
    doc.set('hidden');
    vi.advanceTimersByTime(120_000);
    expect(runs).toEqual({});
    doc.set('visible');
    expect(runs).toEqual({ gun: 1, stok: 1 });
    vi.advanceTimersByTime(19_999);
    expect(runs).toEqual({ gun: 1, stok: 1 });
    vi.advanceTimersByTime(1);
    expect(runs).toEqual({ gun: 2, stok: 1 });
    doc.set('visible');
    expect(runs).toEqual({ gun: 2, stok: 1 });
    s.stop();
  });

  it('a document hidden from the start waits for the first showing; stop ends timers and listener', () => {
    doc.visibilityState = 'hidden';
    const s = createVisibleScheduler([task('gun', 20_000)], doc);
    s.start();
    vi.advanceTimersByTime(40_000);
    expect(runs).toEqual({});
    doc.set('visible');
    expect(runs).toEqual({ gun: 1 });
    s.stop();
    expect(doc.listeners.size).toBe(0);
    vi.advanceTimersByTime(60_000);
    expect(runs).toEqual({ gun: 1 });
  });
});
