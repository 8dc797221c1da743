// How the menu shows on this device (pictures, tile density, grid or list) and the product pictures
// downloaded while the page runs.
import { writable, type Readable } from 'svelte/store';
import { convertFileSrc, hasPageHost, listen } from '$lib/host';
import {
  IMAGE_PREFS_KEY,
  parseImagePrefs,
  parseViewMode,
  productImageSrc,
  VIEW_MODE_KEY,
  type ImagePrefs,
  type ViewMode,
} from '$lib/menu-picker';
import type { MenuItemView } from '$lib/menu';

function readKey(key: string): string | null {
  try {
    return globalThis.localStorage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function writeKey(key: string, value: string): void {
  try {
    globalThis.localStorage?.setItem(key, value);
  } catch {
    // Storage refused: the choice holds until the page reloads.
  }
}

/** A store kept in local storage: read once, written back at every change. */
function persisted<T>(key: string, parse: (text: string | null) => T, serialise: (value: T) => string) {
  const store = writable<T>(parse(readKey(key)));
  return {
    subscribe: store.subscribe,
    set(value: T) {
      store.set(value);
      writeKey(key, serialise(value));
    },
  };
}

export const imagePrefs = persisted<ImagePrefs>(IMAGE_PREFS_KEY, parseImagePrefs, (v) => JSON.stringify(v));
export const menuViewMode = persisted<ViewMode>(VIEW_MODE_KEY, parseViewMode, (v) => v);

const downloaded = writable<ReadonlyMap<number, string>>(new Map());
/** Product pictures that finished downloading since the page loaded, by menu item id. */
export const downloadedImages: Readable<ReadonlyMap<number, string>> = { subscribe: downloaded.subscribe };

let watching = false;

/** Listens for finished picture downloads; once per page, the first time a picture is wanted. */
export function watchMenuImages(): void {
  if (watching) return;
  watching = true;
  try {
    listen<{ id?: unknown; path?: unknown }>('menu:image-ready', (payload) => {
      const id = Number(payload?.id);
      if (!Number.isInteger(id) || typeof payload?.path !== 'string' || payload.path === '') return;
      const path = payload.path;
      downloaded.update((map) => new Map(map).set(id, path));
    });
  } catch {
    // Without events the pictures the menu already names still show.
  }
}

export function menuImageSrc(
  item: Pick<MenuItemView, 'id' | 'image_local' | 'image_url'>,
  cache: ReadonlyMap<number, string>,
): string | null {
  return productImageSrc(item, cache, hasPageHost() ? convertFileSrc : null);
}
