import { callGuarded } from '$lib/api/pos';

/** Asks the desktop's file dialog for one CSV file; null when nothing was chosen. */
export async function chooseCsvFile(title: string): Promise<string | null> {
  const path = await callGuarded<string | string[] | null>('plugin:dialog|open', {
    options: { title, filters: [{ name: 'CSV', extensions: ['csv'] }], multiple: false, directory: false },
  });
  if (Array.isArray(path)) return path[0] ?? null;
  return typeof path === 'string' && path !== '' ? path : null;
}
