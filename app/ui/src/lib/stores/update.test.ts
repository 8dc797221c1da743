import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DownloadEvent, FoundUpdate, UpdaterPort } from '$lib/api/updater';
import { createUpdateStore, progressPercent, showsUpdateBadge, UPDATE_CHECK_MS, type UpdateStore } from './update';

const FOUND: FoundUpdate = { version: '0.9.3', currentVersion: '0.9.2', notes: '<b>Hızlı</b> fiş' };

class FakeUpdater implements UpdaterPort {
  offers: (FoundUpdate | null | Error)[] = [];
  events: DownloadEvent[] = [];
  installError: Error | null = null;
  checks = 0;
  restarts = 0;
  seen: number[] = [];
  constructor(private readonly store: () => UpdateStore) {}
  async check() {
    this.checks += 1;
    const next = this.offers.length > 0 ? this.offers.shift()! : null;
    if (next instanceof Error) throw next;
    return next;
  }
  async downloadAndInstall(onEvent: (e: DownloadEvent) => void) {
    for (const e of this.events) {
      onEvent(e);
      this.seen.push(progressPercent(get(this.store().store)));
    }
    if (this.installError) throw this.installError;
  }
  async restart() {
    this.restarts += 1;
  }
}

let port: FakeUpdater;
let updates: UpdateStore;
const state = () => get(updates.store);

beforeEach(() => {
  vi.useFakeTimers();
  port = new FakeUpdater(() => updates);
  updates = createUpdateStore(port);
});
afterEach(() => {
  updates.stopUpdateChecks();
  vi.useRealTimers();
});

describe('update progress', () => {
  it.each([
    [0, 0, 0],
    [5000, 0, 0],
    [1, 3, 33],
    [2, 3, 67],
    [3, 3, 100],
    [4500, 3000, 100],
  ])('%d of %d bytes is %d %%', (downloaded, contentLength, percent) => {
    expect(progressPercent({ downloaded, contentLength })).toBe(percent);
  });
});

describe('the update store', () => {
  it('a found update shows the badge; a silent failed check changes nothing, a check by hand reports it', async () => {
    port.offers = [FOUND, new Error('ağ yok'), new Error('ağ yok')];
    expect(await updates.checkForUpdate()).toBe(true);
    expect(state()).toMatchObject({ phase: 'available', version: '0.9.3', currentVersion: '0.9.2', notes: FOUND.notes });
    expect(showsUpdateBadge(state())).toBe(true);
    expect(await updates.checkForUpdate(true)).toBe(false);
    expect(state()).toMatchObject({ phase: 'available', error: null });
    expect(await updates.checkForUpdate(false)).toBe(false);
    expect(state()).toMatchObject({ phase: 'error', error: 'ağ yok' });
  });

  it('a silent failed check with nothing found says that the check failed, never that all is up to date', async () => {
    port.offers = [new Error('ağ yok'), null];
    expect(await updates.checkForUpdate(true)).toBe(false);
    expect(state()).toMatchObject({ phase: 'error', error: 'ağ yok' });
    expect(await updates.checkForUpdate(true)).toBe(false);
    expect(state()).toMatchObject({ phase: 'idle', error: null });
  });

  it('a download without a length stays at 0 % until it is done, then installs and restarts', async () => {
    port.offers = [FOUND];
    await updates.checkForUpdate();
    port.events = [
      { event: 'Started', data: { contentLength: null } },
      { event: 'Progress', data: { chunkLength: 4000 } },
      { event: 'Progress', data: { chunkLength: 4000 } },
      { event: 'Finished' },
    ];
    await updates.installUpdate();
    expect(port.seen).toEqual([0, 0, 0, 0]);
    expect(state()).toMatchObject({ phase: 'ready', downloaded: 8000, contentLength: 0 });
    expect(port.restarts).toBe(1);
  });

  it('a refused installation is an error and no restart', async () => {
    port.offers = [FOUND];
    await updates.checkForUpdate();
    port.events = [{ event: 'Started', data: { contentLength: 10 } }, { event: 'Progress', data: { chunkLength: 5 } }];
    port.installError = new Error('imza doğrulanamadı');
    await updates.installUpdate();
    expect(port.seen).toEqual([0, 50]);
    expect(state()).toMatchObject({ phase: 'error', error: 'imza doğrulanamadı' });
    expect(port.restarts).toBe(0);
  });

  it('nothing to install without a found update', async () => {
    await updates.installUpdate();
    expect(state().phase).toBe('idle');
    expect(port.restarts).toBe(0);
  });

  it('"Sonra" hides the badge until a later hourly check finds the update again', async () => {
    port.offers = [FOUND, null, FOUND];
    updates.startUpdateChecks();
    updates.startUpdateChecks();
    await vi.advanceTimersByTimeAsync(0);
    expect(port.checks).toBe(1);
    updates.deferUpdate();
    expect(showsUpdateBadge(state())).toBe(false);

    await vi.advanceTimersByTimeAsync(UPDATE_CHECK_MS);
    expect([port.checks, state().phase, showsUpdateBadge(state())]).toEqual([2, 'idle', false]);
    await vi.advanceTimersByTimeAsync(UPDATE_CHECK_MS);
    expect([port.checks, showsUpdateBadge(state())]).toEqual([3, true]);
  });
});
