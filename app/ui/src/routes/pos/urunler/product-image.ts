// The product pictures of the menu editor: the local file of each product's downloaded image, kept up to
// date by the "menu:image-ready" event for the life of the page.
import { writable } from 'svelte/store';
import { convertFileSrc, listen } from '$lib/host';

export const imageCache = writable<ReadonlyMap<number, string>>(new Map());

let listening = false;

/** Registers the one listener, the first time it is needed; a failure to listen leaves the placeholders. */
export function startImageCache(): void {
  if (listening) return;
  listening = true;
  try {
    listen<{ id?: unknown; path?: unknown }>('menu:image-ready', (payload) => {
      const id = Number(payload?.id);
      const path = payload?.path;
      if (!Number.isInteger(id) || typeof path !== 'string' || path === '') return;
      imageCache.update((cache) => new Map(cache).set(id, path));
    });
  } catch {
    listening = false;
  }
}

/** The address of a product's picture: its freshly downloaded file, else the stored one; none without either. */
export function imageAddress(
  item: { id: number; image_local?: string | null },
  cache: ReadonlyMap<number, string>,
  toAddress: (path: string) => string = convertFileSrc,
): string | null {
  const path = cache.get(item.id) ?? item.image_local ?? null;
  return path ? toAddress(path) : null;
}
