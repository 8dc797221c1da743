import { callGuarded } from './pos';

/** Opens an address (http, https, mailto, tel) with the desktop's handler. */
export function openUrl(url: string): Promise<void> {
  return callGuarded('plugin:opener|open_url', { url });
}

/** Opens a file of the application's own folders with the desktop's handler. */
export function openPath(path: string): Promise<void> {
  return callGuarded('plugin:opener|open_path', { path });
}
