import { host } from '$lib/host';

/** The built-in cloud server, unless the build names another (the CMake cache variable MORVIKA_UI_CLOUD_URL). */
const BUILT_IN_CLOUD_SERVER = 'https://api.durnavi.com';

/**
 * The cloud server a new device pairs with: sent as `host` when the device login starts. Deployments that
 * run their own server set it at build time.
 */
export const CLOUD_SERVER_URL: string = __MORVIKA_CLOUD_URL__ || BUILT_IN_CLOUD_SERVER;

/**
 * The address to pair with now: the one the program was started with (a local stand-in, for trying the
 * program), else the built-in one. A host that cannot tell counts as naming none.
 */
export async function cloudServerUrl(): Promise<string> {
  const target = host();
  let runtime: string | null = null;
  try {
    runtime = target.cloudServer ? await target.cloudServer() : null;
  } catch {
    runtime = null;
  }
  return runtime || CLOUD_SERVER_URL;
}
