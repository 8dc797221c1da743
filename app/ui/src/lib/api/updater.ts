import { invoke, listen } from '$lib/host';

/** An update the framework's updater offers. */
export interface FoundUpdate {
  version: string;
  currentVersion: string;
  notes: string | null;
}

/** What the framework reports while it downloads and installs an update. */
export type DownloadEvent =
  | { event: 'Started'; data?: { contentLength?: number | null } }
  | { event: 'Progress'; data?: { chunkLength?: number } }
  | { event: 'Finished' };

/** The updater and the restart, as the update store uses them. */
export interface UpdaterPort {
  check(): Promise<FoundUpdate | null>;
  downloadAndInstall(onEvent: (event: DownloadEvent) => void): Promise<void>;
  restart(): Promise<void>;
}

/** The event through which the shell reports the download's progress. */
export const UPDATER_PROGRESS_EVENT = 'updater:download-progress';

function text(value: unknown): string | null {
  return typeof value === 'string' ? value : null;
}

/** The shell's updater and process service. */
export const shellUpdater: UpdaterPort = {
  async check() {
    const answer = await invoke<Record<string, unknown> | null>('plugin:updater|check', {});
    if (!answer || typeof answer !== 'object') return null;
    return {
      version: text(answer.version) ?? '',
      currentVersion: text(answer.currentVersion) ?? '',
      notes: text(answer.notes) ?? text(answer.body),
    };
  },
  async downloadAndInstall(onEvent) {
    const stop = listen<DownloadEvent>(UPDATER_PROGRESS_EVENT, (payload) => {
      if (payload && typeof payload === 'object') onEvent(payload);
    });
    try {
      await invoke('plugin:updater|download_and_install', {});
    } finally {
      stop();
    }
  },
  async restart() {
    await invoke('plugin:process|restart', {});
  },
};

/** The application's own version as the framework reports it; null when it cannot. */
export async function appVersion(): Promise<string | null> {
  try {
    return text(await invoke('plugin:app|version', {}));
  } catch {
    return null;
  }
}
