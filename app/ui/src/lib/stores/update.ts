import { get, writable, type Readable } from 'svelte/store';
import { friendlyError } from '$lib/api/errors';
import { shellUpdater, type DownloadEvent, type UpdaterPort } from '$lib/api/updater';

export type UpdatePhase = 'idle' | 'checking' | 'available' | 'downloading' | 'installing' | 'ready' | 'error';

export interface UpdateState {
  phase: UpdatePhase;
  version: string | null;
  currentVersion: string | null;
  notes: string | null;
  /** Bytes received so far and the announced size (0 when the server named none). */
  downloaded: number;
  contentLength: number;
  /** "Sonra": the badge stays away until a later check finds an update again. */
  deferred: boolean;
  error: string | null;
}

export const INITIAL_UPDATE_STATE: UpdateState = {
  phase: 'idle',
  version: null,
  currentVersion: null,
  notes: null,
  downloaded: 0,
  contentLength: 0,
  deferred: false,
  error: null,
};

export const UPDATE_CHECK_MS = 3_600_000;

/** Whole percent of the download; 0 while the size is unknown, never above 100. */
export function progressPercent(s: Pick<UpdateState, 'downloaded' | 'contentLength'>): number {
  if (!(s.contentLength > 0)) return 0;
  return Math.min(100, Math.round((s.downloaded / s.contentLength) * 100));
}

/** The header badge shows while an update waits or runs, unless put off. */
export function showsUpdateBadge(s: UpdateState): boolean {
  return !s.deferred && ['available', 'downloading', 'installing', 'ready'].includes(s.phase);
}

export function updateInProgress(s: UpdateState): boolean {
  return s.phase === 'downloading' || s.phase === 'installing' || s.phase === 'ready';
}

export interface UpdateStore {
  store: Readable<UpdateState>;
  checkForUpdate(silent?: boolean): Promise<boolean>;
  installUpdate(): Promise<void>;
  deferUpdate(): void;
  /** The first call checks at once and then every interval; later calls do nothing. */
  startUpdateChecks(intervalMs?: number): void;
  stopUpdateChecks(): void;
}

export function createUpdateStore(port: UpdaterPort): UpdateStore {
  const store = writable<UpdateState>({ ...INITIAL_UPDATE_STATE });
  let found = false;
  let checking = false;
  let installing = false;
  let timer: ReturnType<typeof setInterval> | null = null;

  async function checkForUpdate(silent = true): Promise<boolean> {
    const phase = get(store).phase;
    if (checking || phase === 'downloading' || phase === 'installing') return phase === 'available';
    checking = true;
    store.update((s) => ({ ...s, error: null, phase: silent ? s.phase : 'checking' }));
    try {
      const update = await port.check();
      if (!update) {
        store.update((s) => ({ ...s, phase: 'idle' }));
        return false;
      }
      found = true;
      store.update((s) => ({
        ...s,
        version: update.version,
        currentVersion: update.currentVersion,
        notes: update.notes ?? null,
        deferred: false,
        downloaded: 0,
        contentLength: 0,
        phase: 'available',
      }));
      return true;
    } catch (err) {
      // A quiet check that fails says nothing over a found update; but with nothing found it must not leave the
      // page saying the application is up to date, which nobody could tell.
      store.update((s) =>
        !silent || s.phase === 'idle' || s.phase === 'error' ? { ...s, phase: 'error', error: friendlyError(err) } : s,
      );
      return false;
    } finally {
      checking = false;
    }
  }

  function onDownloadEvent(e: DownloadEvent): void {
    store.update((s) => {
      // Reports that arrive after the installation ended change nothing.
      if (s.phase !== 'downloading' && s.phase !== 'installing') return s;
      if (e.event === 'Started') return { ...s, contentLength: Number(e.data?.contentLength) || 0 };
      if (e.event === 'Progress') return { ...s, downloaded: s.downloaded + (Number(e.data?.chunkLength) || 0) };
      if (e.event === 'Finished') return { ...s, phase: 'installing' };
      return s;
    });
  }

  async function installUpdate(): Promise<void> {
    const phase = get(store).phase;
    if (!found || installing || phase === 'downloading' || phase === 'installing') return;
    installing = true;
    store.update((s) => ({ ...s, phase: 'downloading', downloaded: 0, contentLength: 0, error: null }));
    try {
      await port.downloadAndInstall(onDownloadEvent);
      store.update((s) => ({ ...s, phase: 'ready' }));
      await port.restart();
    } catch (err) {
      store.update((s) => ({ ...s, phase: 'error', error: friendlyError(err) }));
    } finally {
      installing = false;
    }
  }

  function deferUpdate(): void {
    store.update((s) => ({ ...s, deferred: true }));
  }

  function startUpdateChecks(intervalMs = UPDATE_CHECK_MS): void {
    if (timer !== null) return;
    void checkForUpdate(true);
    timer = setInterval(() => void checkForUpdate(true), intervalMs);
  }

  function stopUpdateChecks(): void {
    if (timer !== null) clearInterval(timer);
    timer = null;
  }

  return { store, checkForUpdate, installUpdate, deferUpdate, startUpdateChecks, stopUpdateChecks };
}

const shared = createUpdateStore(shellUpdater);

export const updateStore = shared.store;
export const { checkForUpdate, installUpdate, deferUpdate, startUpdateChecks, stopUpdateChecks } = shared;
